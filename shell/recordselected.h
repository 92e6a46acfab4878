// Recording the song chosen with S in the file selector into a WAV file
// next to it, with the progress in a message box.
#pragma once

#include <cstdint>

// While it records, the progress box is shown again at most once every
// progressinterval milliseconds of its clock, and always after the last
// block, so that the last picture before "Recording Done" is the final
// percentage: presenting the window costs many times what rendering and
// writing a block do, and a picture a block (thousands a second) is more
// than a screen shows. The keys that came are taken with each picture too,
// since even looking at the queue costs more than a block. The clock is
// read before the first block, after every block but the last, and just
// after every picture; its wrap-around is harmless.
constexpr uint32_t progressinterval = 50;

struct recordprogressrec {
    uint32_t (*clock)();  // milliseconds: SDL's, or a test's own
    uint32_t pictures;    // pictures the latest recording showed after its blocks
};

extern recordprogressrec recordprogress;

// Key presses while it records, but Escape, which stops it, are left for
// the selector, in order.
// Leaves playstate.looping true after a completed recording and false
// after a rejected song or one whose recording a WAV file cannot hold,
// which ends the selector loop.
void recordselected();

// The percentage shown after a block that left the position at frame.
uint8_t recordpercent(uint32_t frame, uint32_t framecount);
