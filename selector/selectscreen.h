// The file selector's screen and keys: a centred list of the working
// directory's subdirectories and song files under a title line, a bar on
// the selected entry, and the keys that move it, enter directories and
// choose a song to play (Return) or to record (S).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "selector/selector.h"

constexpr uint8_t chosen = 13, escaped = 27;

// Runs until a song file is chosen (true) or Escape (false); filename and
// choicename are set from the selected entry either way.
bool selectfile(std::string &filename);

void drawselector();
void drawentry(uint8_t row, const std::string &caption, bool isdir);

// One key of the selector.
void selectorkey(SDLKey sym, SDLMod mod);
