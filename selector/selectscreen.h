// The file selector's screen and keys: a centred list of the working
// directory's subdirectories and song files under a title line, a bar on
// the selected entry, and the keys that move it, enter directories and
// choose a song to play (Return) or to record (S).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

extern uint8_t listrows;    // list rows of the window (rows 2 ..)
extern uint16_t seltop;     // entry on the first list row
extern uint8_t selcursor;   // selected row of the window
extern uint8_t selresult;   // 0 running, 13 chosen, 27 Escape
extern bool recordflag;     // chosen with S
extern std::string choicename;  // the chosen file's name without extension

constexpr uint8_t chosen = 13, escaped = 27;

// Runs until a song file is chosen (true) or Escape (false); filename and
// choicename are set from the selected entry either way.
bool selectfile(std::string &filename);

void drawselector();
void drawentry(uint8_t row, const std::string &caption, bool isdir);

// One key of the selector.
void selectorkey(SDLKey sym, SDLMod mod);
