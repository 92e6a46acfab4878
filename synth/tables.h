// The engine's lookup tables and settings. Everything that would need
// floating point or a division while sound is made is computed here once.
//
// Phase conventions: a voice's phase is a 32-bit accumulator, one cycle is
// 2^24, bits 16..23 are the phase byte and bits 20..31 the noise position.
// Wave bytes are biased: signed value + 128, so 128 is silence.
#pragma once

#include <cstdint>
#include <random>

#include "synth/engine.h"

extern uint32_t pitchtable[4096];       // [hertz] phase increment per sample
extern uint8_t noisetable[4096];        // [noise position] random byte
extern uint16_t shapetable[256][256];   // [width][phase byte] offset into a wave slot
extern uint8_t sinetable[512];          // one period over 511 steps, biased
extern uint8_t wavetable[2][512];       // the two user waveforms, biased

// The generator that filled the noise table. It is seeded once and keeps
// running: the waveform editor's random bytes are its next outputs.
extern std::mt19937 noisegen;

void initengine();

// The rate everything is played and recorded at: 48000 Hz, with the pitch
// table for it.
void setplayrate();
void buildshapetable();
void buildnoisetable(uint32_t seed);
void buildpitchtable();
void buildsinetable();

// The generator's next output scaled to a byte.
uint8_t randombyte();

// Phase increment for the pitch fields: octave o spans 2^(o+4) Hz upwards,
// fine moves linearly through it.
inline uint32_t pitchstep(uint8_t fine, uint8_t octave)
{
    return pitchtable[((256u + fine) * 8u) >> (7u - octave)];
}
