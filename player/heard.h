// What of the sound the play screen shows: the engine's state where the
// listener is, and the samples the oscilloscope shows. The sound server
// holds a good fraction of a second of what the engine rendered, so while
// a device plays, the audio thread notes the state at the start of every
// frame it renders and the left channel of everything it hands out, and
// the screen reads them back where the listener is; without a device (the
// tests of the screens) the screen reads the engine as it stands. Shared
// under synth/crossthread.h: the audio thread writes the notes, the main
// thread reads them; the rest is the main thread's.
#pragma once

#include <cstdint>

#include "song/song.h"

// The device is asked for buffers of this many samples (42.7 ms), and the
// screen is drawn every passinterval ms.
constexpr uint32_t devicesamples = 2048;
constexpr uint32_t passinterval = 50;

struct heardrec {
    uint32_t frame;         // the next frame to fetch, as playstate.frame
    uint32_t elapsed;       // played time, as engine.elapsed
    voicerec regs[8];       // the voices' registers as fetched
    uint8_t volume[8];      // the oscillators as decoded: after muting,
    uint8_t pulsewidth[8];  // pulse folding...
    uint8_t cutoff[8];      // ...and the filter
};

extern heardrec heard;

// At the start of a playback, before the device opens: nothing handed out,
// nothing noted, the screen reading the engine.
void resethearing();

// The main thread, once the device is open and before it plays: what the
// server will hold, the state at the start noted as heard until the first
// frame is, and the screen following the sound from here on (the web
// page's screen shows what was rendered last: its sound runs behind by
// what the browser queues). stophearing when the device has closed.
void starthearing();
void stophearing();

// The audio thread. deviceasks notes a request of the device and returns
// the samples handed out before it; noteview notes the state at the start
// of a frame that begins to sound at sample from (silent: before the
// first, no note and no bar); handedto notes the n samples of stream,
// handed out from sample from on.
uint32_t deviceasks();
void noteview(uint32_t from, bool silent = false);
void handedto(const uint8_t *stream, uint32_t n, uint32_t from);

// Samples handed out since play started, and the most the server may hold.
uint32_t handedsamples();
uint32_t serversamples();

// Brings heard to what is heard in the middle of the pass that is about to
// be shown.
void hearnow();

// The left channel of the stretch the oscilloscope shows, count samples:
// what will be heard while the picture painted now is up (the one the
// next pass shows); the engine's scope without a device.
const int16_t *heardscope(uint32_t &count);
