// The oscillator bank and mixer: fills buffers of interleaved 16-bit stereo
// samples, decoding a new frame whenever the frame countdown runs out.
#pragma once

#include <cstdint>

#include "synth/engine.h"

constexpr int mixstretch = 512;  // samples per pass over the voices

// What a voice did sample by sample in one pass, for the voices it drives.
struct mixhistory {
    uint8_t wrapped[mixstretch + 1];
    uint8_t output[mixstretch + 1];
};

// The mixer's scratch in an instance, kept off the stack of a player's
// audio thread, which is small; only the thread that renders the instance
// touches it. A voice's shares of both channels for every filter state are
// kept in its share table until its volume or attenuation changes (the
// key); the histories hold a pass's wrap flags and outputs of the voices
// mixed, the fixed histories the one flag and byte of a source above the
// last voice mixed, which does not move.
//
// The wave rows join the two lookups of a sample into one: row w of slot
// k holds, for every shaping input c, the byte of wave slot k that the
// shape table's entry for width w and input c points to. They are made
// from the mixer's own copy of the slots (slotcopy), which it takes anew
// at the start of every call of renderaudio and of mixsamples; a row is
// built the first time a voice needs it and a slot's rows are dropped
// (rowbuilt cleared) whenever its copy changes. So whoever writes a wave
// slot, buildwave or anyone else, is heard from the next call on: a slot
// rebuilt while a buffer renders starts sounding with the next buffer.
// The shape table never changes after buildtables.
struct mixscratch {
    int64_t sharetables[8][256];
    uint32_t sharekeys[8];
    mixhistory histories[8], fixedhistories[8];
    int64_t sums[mixstretch];  // all 0 between calls: a call clears what it summed
    uint8_t slotcopy[2][512];
    uint8_t rowbuilt[2][256];
    uint8_t rows[2][256][256];
    // A voice's wave rows times its gain, with what each was made from.
    struct scaledrow {
        uint16_t entries[256];
        const uint8_t *from;
        int32_t gain;
        uint32_t epoch;
    };
    scaledrow scaledrows[8][2];
    uint32_t slotepoch;  // counts the changes of slotcopy
};

struct instancerec;

// The audio callback: len bytes, len div 4 stereo samples, at most 65536,
// of the instance userdata points to.
void renderaudio(void *userdata, uint8_t *stream, int len);

// The same samples where nothing shows them (a recording, a host's
// stream): count stereo samples, 1 to 65536, and the scope left as it was.
void renderunseen(instancerec &t, uint8_t *out, int count);

// Advances voices 0..mixlast by count samples (1..65536) into out, 4 bytes
// each, without looking at frame boundaries; the left words also go to
// scope unless it is null.
void mixsamples(instancerec &t, uint8_t *out, int count, int16_t *scope);

// The same, strictly sample by sample and voice by voice in ascending order:
// the order that defines the sound, which mixsamples keeps where voices
// drive each other in a circle and otherwise only reproduces faster.
void mixinorder(instancerec &t, uint8_t *out, int count, int16_t *scope);
