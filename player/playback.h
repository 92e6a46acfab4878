// Playing one song live: loading, the audio device with the engine as its
// callback, the 50 ms loop of passes, and the end by Escape or by the end
// of a song that does not loop.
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

// The length in ms playsong asks the sound server for through
// PULSE_LATENCY_MSEC, from the user's value of it (null when unset): that
// value where the PulseAudio client library takes it (decimal digits, or
// hex digits after "0x") and it lies from 1 to 2000, the range that plays;
// otherwise, as when it is unset, 150.
uint32_t serverlatency(const char *user);
