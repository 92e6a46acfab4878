// The play screen: a fixed frame drawn once per playback, and the pass
// that redraws the upper screen, refreshes the display, keeps the lower
// area and takes one key, every 50 ms while a song plays.
//
// Rows: 0 title line, 1 "Playing" line and position, 3..5 the title band
// between light blue halves, 6..8+lastvoice the voice rows between white
// halves, 14..16 the waveform editor, 17..49 the lower area.
#pragma once

#include "player/player.h"

// The program's title line: one screen row of code page 437, the top row of
// the play screen, which the help prints too.
constexpr int titlewidth = 80;
extern const char titleline[titlewidth + 1];

void setupscreen();
void playpass();
