// The player's state, the main thread's alone: what the user chose on the
// play screen, kept from one playback to the next, and what one playback
// lays out and counts as it goes, set again at its start.
#pragma once

#include <cstdint>

struct playerrec {
    // Kept until the program ends.
    bool graphview = true;  // the lower area shows the history; the oscilloscope otherwise
    uint8_t editslot = 0;   // the definition (and wave slot) edited and shown
    uint8_t edithalf = 0;   // the half of it the digit keys change

    // Laid out by setupscreen from the voice count.
    bool widecols;     // one to four voices
    uint8_t colwidth;  // columns per voice in the lower area
    uint8_t barleft;   // first bar column within a voice's columns
    uint8_t barstep;   // columns from one bar to the next

    // Counted through one playback.
    uint32_t shownframe;       // the position this pass shows, read once per pass
    uint16_t scrolltick;       // passes since the title band last moved
    uint32_t scrollpos;        // the title character that entered last, from 1; runs 79 past
                               // the title's length, which can be 65535, so 16 bits would wrap
    uint8_t scrollstep = 1;    // frames that must pass between two history scrolls
    uint32_t scrollframe;      // shownframe at the last scroll or reset of the history
    uint16_t scopescale = 1;   // divisor of the oscilloscope's samples
};

extern playerrec player;
