// The 80x50 colour text screen (console/console.h holds its cells and
// picture), drawn with an 8x8 font into a 640x400 picture of palette
// indexes and shown in an 8-bit SDL window or full screen.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

using tfontdata = uint8_t[256][8];  // per glyph 8 rows, top first, bit 7 leftmost

extern const tfontdata fontdata;       // code page 437 order
extern const uint8_t textcolours[16];  // palette index of each text colour

// The window's icon, the desktop entry's (made at build time from
// data/quortun.png): palette indexes, row by row, and their colours.
constexpr int windowiconsize = 48;
extern const uint8_t windowicon[windowiconsize * windowiconsize];
extern const SDL_Color windowiconcolours[];
extern const int windowiconcolourcount;

// Builds the palette; no SDL call.
void initconsole();

// Opens the 640x400 8-bit mode, windowed or full screen (toggle first
// switches between them), and gives it the palette.
void setvideomode(bool toggle);

// Renders the cells that changed since the last refresh into pixelbuf, then
// shows the whole of pixelbuf.
void refreshscreen();

// Names the window for the taskbar and the window switcher: the program,
// and before it the song while one plays (empty: none).
void namewindow(const std::string &song);
