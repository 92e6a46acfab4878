// Playing one song live: loading, the audio device with the engine as its
// callback, the 50 ms loop of passes, and the end by Escape or by the end
// of a song that does not loop; and what of the sound the screen shows.
#pragma once

#include <cstdint>
#include <string>

#include "song/song.h"

// Plays songinfo.filename with playstate.looping as the caller set it.
// Returns what readsong said of the file: 0 unless it could not be read.
int playsong();

// The player's state at the start of a playback of the song just loaded.
void startplayer();

// The file name as the "Playing" line shows it: at most 28 characters
// after "...".
std::string shortname(const std::string &filename);

// What the play screen shows of the sound: the engine's state where the
// listener is. The sound server holds a good fraction of a second of what
// the engine rendered, so while a device plays, the state is the one the
// audio thread noted at the start of the frame being heard; without a
// device it is the engine's state as it stands. The main thread's.
struct heardrec {
    uint32_t frame;       // the next frame to fetch, as playstate.frame
    uint32_t elapsed;     // played time, as engine.elapsed
    voicerec regs[8];     // the voices' registers as fetched
    uint8_t volume[8];    // the oscillators as decoded: after muting,
    uint8_t pulsewidth[8];  // pulse folding...
    uint8_t cutoff[8];    // ...and the filter
};

extern heardrec heard;

// Brings heard to what is heard in the middle of the pass that is about to
// be shown.
void hearnow();

// The left channel of the stretch the oscilloscope shows, count samples:
// what will be heard while the picture painted now is up (the one the
// next pass shows); the engine's scope without a device.
const int16_t *heardscope(uint32_t &count);
