// The lower area of the play screen (rows 17..49): a scrolling history of
// each voice's notes with level bars, or an oscilloscope of the last audio
// buffer with the edited waveform over it, painted into pixelbuf.
#pragma once

#include <cstdint>

#include "player/player.h"

void historycolumn(int v);  // right after voice v's row, in the history view
void lowerupkeep();         // after the refresh of a pass
void toggleview();
void resetlower();
