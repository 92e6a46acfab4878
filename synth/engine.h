// The engine's settings and the user's choices that it follows, and what it
// leaves for the display: one record of an instance (instance.h), beside
// the play position and the oscillators (sequencer.h), the loaded song
// (song/song.h) and the wave slots. The audio thread reads the switches and writes the
// counter and the scope while a song plays; those accesses go through
// synth/crossthread.h.
#pragma once

#include <cstdint>

// One partial of a user waveform definition (wavebuild.h builds the slots).
struct partialrec {
    uint8_t mult;  // bits 0-3: (m + 1) / 2 periods across the half
    uint8_t amp;   // bits 0-5 gain in sixteenths, bit 6 inverts
    uint8_t kind;  // bits 0-1: SIN, COS, SAW, SQR
    uint8_t env;   // bits 0-1: MAX, RUP, RDN, TRI
};

constexpr int scopesize = 65536;

struct enginerec {
    uint16_t samplerate = 44100;  // Hz; every run mode sets 48000 before anything sounds
    uint8_t mixlast = 0;          // last voice the mixer runs, set by loadsong

    // The user's, kept until the program ends.
    bool syncring = true;      // SID songs honour their sync and ring bits
    bool pulsefold = false;    // pulse voices fold and double their width
    bool mutes[8] = {};        // per voice
    partialrec wavedefs[2][4] = {};  // definition w builds wave slot w: partials 0, 1 half 0; 2, 3 half 1

    uint32_t elapsed = 0;           // played time in 1/300000 s, saturating just under 100 minutes
    uint32_t scopecount = 2048;     // samples the latest buffer held
    int16_t scopebuf[scopesize] = {};  // its left channel
};
