// The lower area of the play screen (rows 17..49): a scrolling history of
// each voice's notes with level bars, or an oscilloscope of the last audio
// buffer with the edited waveform over it, painted into pixelbuf.
#pragma once

#include <cstdint>

extern bool graphview;        // history view; the oscilloscope otherwise
extern uint32_t scrollframe;  // shownframe at the last scroll or reset
extern uint8_t scrollstep;    // frames that must pass between two scrolls
extern uint16_t scopescale;   // divisor of the oscilloscope's samples

void historycolumn(int v);  // right after voice v's row, in the history view
void lowerupkeep();         // after the refresh of a pass
void toggleview();
void resetlower();
