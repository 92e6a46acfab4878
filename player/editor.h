// The waveform editor on rows 14..16 of the play screen: the four partials
// of one half of the edited definition in each of two blocks, and the edits
// the keys make to that definition (player.editslot). The caller rebuilds
// the wave slot after an edit.
#pragma once

#include <cstdint>
#include <string>

#include "player/player.h"
#include "synth/wavebuild.h"

std::string partialtext(const partialrec &p);  // "1.0 +08 SIN MAX "
std::string partialhex(const partialrec &p);   // "001 008 000 000 "

void draweditor();

// Field 0..7 of the edited half one up or down, or by 64 (which flips only
// the invert bit of a gain); bytes wrap.
void stepfield(int field, bool down, bool big);
void randomhalf(int half);  // the generator's next eight bytes
void clearhalf(int half);
void swaphalves();
