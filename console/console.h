// The console's state: the cells of the 80x50 text screen, the picture they
// are drawn into and the window it is shown in, the cursor and attribute
// text is written with, and the last event taken from SDL's queue. The main
// thread's alone; the audio thread never touches it.
//
// A cell is attribute * 256 + character; the attribute's low nibble is the
// foreground colour, its high nibble the background (bit 7 is the top bit
// of the background: no blinking, bright backgrounds instead).
#pragma once

#include <SDL.h>

#include <cstdint>

constexpr int screencols = 80;
constexpr int screenrows = 50;
constexpr int pixelwidth = screencols * 8;
constexpr int pixelheight = screenrows * 8;

using tconsoletype = uint16_t[screencols * screenrows];

struct consolerec {
    tconsoletype textscreen;                     // what every output operation writes
    tconsoletype lastscreen;                     // the cells as last rendered
    uint8_t pixelbuf[pixelwidth * pixelheight];  // palette indexes, row by row; kept between refreshes
    SDL_Color palette[256];                      // rrrgggbb, built by initconsole
    SDL_Surface *videosurface;                   // the window's surface; null until a mode is set
    bool fullscreen;
    uint32_t renderedcells;  // cells the last refresh turned into pixels
    uint8_t cursorx;          // column of the next character, 0..79
    uint8_t cursory;          // its row, 0..49, or 50 once text ran off the bottom
    uint8_t textattr = 0x0F;  // attribute of written characters and cleared cells: white on black
    SDL_Event lastevent;     // the event most recently taken from the queue, of whatever type
};

extern consolerec console;
