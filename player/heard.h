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

struct instancerec;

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

// The notes heard is read from, and the main thread's reckoning of where
// the listener is in them. The audio thread writes its items as it hands
// out buffers, and the main thread reads them (synth/crossthread.h); the
// main thread's are its alone. 1024 frames cover 20 s at 50 frames a
// second; the samples of the left channel 2.7 s.
constexpr uint32_t viewslots = 1024, leftslots = 131072;

// The oscilloscope shows a buffer's worth, as long as the device's buffers
// are.
constexpr uint32_t scopesamples = devicesamples;

struct viewrec {
    uint32_t from;  // handedout at the frame's first sample
    heardrec state;
};

struct hearingrec {
    // The audio thread's. Samples the device has had since play started,
    // silence after the end included. Playback's sentsamples counts only
    // the song's samples, the way a recording does: the two are the same
    // count until a song ends by itself, where sentsamples stops at the end
    // of the recording's last block and handedout runs on through the
    // silence the device is handed while the server plays out. It wraps,
    // and the places below are compared by their difference.
    uint32_t handedout;
    // The latest request of the device: when it came (SDL ticks, ms) in
    // the high half, handedout before it in the low half, so that one
    // access reads both.
    uint64_t lastrequest;
    viewrec views[viewslots];        // the state at the start of each frame rendered, by the sample it sounds from
    uint32_t viewcount;              // views written since play started
    int16_t leftchannel[leftslots];  // the left channel of every sample handed out, at handedout's place

    // The main thread's.
    int16_t shownscope[scopesamples];  // the oscilloscope's copy
    uint32_t deviceahead;              // how far ahead of the listener the device is when it asks
    uint32_t serverholds;              // the most the server may hold
    uint32_t lastheard;                // the place last shown
    uint32_t scopefrom;                // the first sample of the oscilloscope's stretch
    uint32_t lastpass;                 // SDL ticks at the latest pass
    bool deviceopen;                   // a device plays: the oscilloscope shows what it was handed
    bool listening;                    // and the screen follows what is heard
};

extern hearingrec hearing;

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
// the samples handed out before it; noteview notes t's state at the start
// of a frame that begins to sound at sample from (silent: before the
// first, no note and no bar); handedto notes the n samples of stream,
// handed out from sample from on.
uint32_t deviceasks();
void noteview(const instancerec &t, uint32_t from, bool silent = false);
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
