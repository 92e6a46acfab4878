// The player's keys and the waveform editor on rows 14..16: the four
// partials of one half of the edited definition in each of two blocks.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "player/player.h"
#include "synth/wavebuild.h"

std::string partialtext(const partialrec &p);  // "1.0 +08 SIN MAX "
std::string partialhex(const partialrec &p);   // "001 008 000 000 "

void draweditor();

// One key of the play screen, then the edited slot is rebuilt.
void playerkey(SDLKey sym, SDLMod mod);
