// One song, one instance: everything the engine needs to play a song lives
// in one record that every operation of the engine takes, so that any
// number of songs play at once, each in its own instance, on as many
// threads. The records inside stay the plain records of their owners, the
// loaded song (song/song.h), the voice registers, the oscillators and the
// play position (synth/sequencer.h), the settings and the scope
// (synth/engine.h), the mixer's scratch (synth/mixer.h); the instance owns
// them. What the engine keeps apart from instances is tables that are
// computed once and only read afterwards (synth/tables.h).
//
// An instance is used by one thread at a time, with one exception: while a
// player's device is open its audio thread renders and the main thread
// shows and edits, under synth/crossthread.h.
#pragma once

#include <cstdint>
#include <random>

#include "song/song.h"
#include "synth/engine.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"

struct instancerec {
    songrec song;
    voicerec voiceregs[8];     // what fetchframe writes and decodeframe decodes
    oscrec oscillators[8];
    playrec playstate;
    enginerec engine;
    // The two user waveforms, biased, built from engine.wavedefs. Anyone may
    // write them at any time; the mixer takes its copy at the start of each
    // call, so a write is heard from the next call on (mixscratch).
    uint8_t wavetable[2][512];
    uint32_t pitchtable[4096];  // [hertz] phase increment per sample at engine.samplerate
    // Random bytes for the waveform editor: the generator that filled the
    // noise table, going on from where that left it.
    std::mt19937 random;
    mixscratch mix;
};

// A new instance as every run mode starts one: the tables built (once for
// the process), the pitch table at the initial rate of 44100 Hz, the voices
// silent, the waveforms empty.
void initinstance(instancerec &t);

// An instance ready to play, as every run mode wants it: a new instance
// (initinstance), then the play rate with its pitch table (setplayrate,
// synth/tables.h), then the default waveforms and pulse folding
// (loaddefaultwaves, synth/wavebuild.h), in that order. The player takes
// the same three steps one by one, because its start-up puts the console
// and the selector between them (shell/startup.h).
void readyinstance(instancerec &t);
