// The frame sequencer: it takes a song into the instance, and once per
// frame it fetches the next frame into the voice registers, moves the play
// position on, counts the played time and turns each voice's registers
// into the settings of its oscillator.
#pragma once

#include <cstdint>

#include "song/song.h"
#include "synth/engine.h"

// One oscillator. decodeframe sets the fields down to noise once per frame;
// the mixer owns the running state from lowpass on (and both shifts are set
// per frame too). The running state carries over from frame to frame and
// from song to song.
struct oscrec {
    uint32_t step;        // phase increment per sample
    uint8_t pulsewidth;   // taken over into width at the next wrap
    uint8_t volume;
    uint8_t cutoff;       // low-pass coefficient, 255 = open
    uint8_t syncsource;   // voice whose wrap resets this phase, 255 none
    uint8_t ringsource;   // voice whose output ring-modulates this one, 255 none
    uint8_t wave;         // wave slot 0 or 1
    bool noise;           // shape the noise table instead of the phase byte
    uint8_t lowpass;      // filter state, biased
    uint8_t leftshift;    // 0..16
    uint8_t rightshift;   // 0..16
    uint8_t width;        // pulse width of the running cycle
    uint8_t lastphase;    // phase byte of the previous sample
    uint8_t output;       // wave byte of the last sample, after ring modulation
    bool wrapped;         // the phase wrapped in this sample
    uint32_t phase;
};

struct playrec {
    uint32_t frame;            // next frame to fetch
    bool looping;              // at the end go on at the loop frame...
    bool ended;                // ...or set this
    uint32_t samplesperframe;  // samplerate div framerate
    uint16_t countdown;        // samples left before the next frame is decoded
};

constexpr uint8_t nosource = 255;
constexpr uint32_t elapsedunits = 300000;   // per second
constexpr uint32_t elapsedlimit = 1799999999;

struct instancerec;

// Checks t.song as readsong left it (parsesong) and takes what the checks
// passed into the engine: the voices the mixer runs (mixlast) once their
// count passed, the frame length (samplesperframe) once the frame rate
// passed too, so that a song refused before either leaves the engine as it
// was. The outcome is parsesong's.
songoutcome loadsong(instancerec &t, const songreading &reading = {});

void decodeframe(instancerec &t);

// The level decodeframe gives voice v for the registers it holds and the
// mutes as they are now. A mute changes this and nothing else of a voice.
uint8_t decodedvolume(const instancerec &t, int v);

// Samples from one frame to the next. The countdown is 16 bits wide, so a
// frame of 0 samples (a frame rate above the sample rate) lasts 65536.
inline uint32_t framelength(const playrec &p)
{
    const uint32_t n = uint16_t(p.samplesperframe);
    return n ? n : 65536;
}

// Every voice's registers and oscillator, and the frame countdown, as they
// are at program start, so that what a recording holds depends on its song
// and on what the user set (waveforms, mutes, switches) and on nothing that
// an earlier song left behind.
void resetvoices(instancerec &t);

// The engine as at program start (apart from the user's waveforms, mutes
// and switches) and the loaded song at its first frame, to end after its
// last: where every recording starts.
void startrecording(instancerec &t);
