// The file selector's screen and keys: a centred list of the working
// directory's subdirectories and song files under a title line, a bar on
// the selected entry, and the keys that move it, enter directories and
// choose a song to play (Return) or to record (S).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "console/keyboard.h"
#include "selector/selector.h"

constexpr uint8_t chosen = 13, escaped = 27;

// Runs until a song file is chosen (true) or Escape (false); filename and
// choicename are set from the selected entry either way.
bool selectfile(std::string &filename);

void drawselector();
void drawentry(uint8_t row, const std::string &caption, bool isdir);

// The selector's keys, one table: the keys act through it alone, and the
// README's and the manual page's key lists are held to it
// (tests/documentedkeys.py). No action tells modifiers apart.

// Searched in order: the first row of the key whose modifiers are held
// acts, so Alt+Return comes before Return.
constexpr int selectorkeycount = 10;
extern const keyrec selectorkeys[selectorkeycount];

// One key of the selector.
void selectorkey(SDLKey sym, SDLMod mod);
