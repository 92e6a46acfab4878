// Recording the song chosen with S in the file selector into a WAV file
// next to it, with the progress in a message box.
#pragma once

#include <cstdint>

// Key presses while it records, but Escape, which stops it, are left for
// the selector, in order.
// Leaves playstate.looping true after a completed recording and false
// after a rejected song or one whose recording a WAV file cannot hold,
// which ends the selector loop.
void recordselected();

// The percentage shown after a block that left the position at frame.
uint8_t recordpercent(uint32_t frame, uint32_t framecount);
