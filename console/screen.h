// The 80x50 colour text screen: cells of character and attribute, drawn
// with an 8x8 font into a 640x400 picture of palette indexes and shown in
// an 8-bit SDL window or full screen.
//
// A cell is attribute * 256 + character; the attribute's low nibble is the
// foreground colour, its high nibble the background (bit 7 is the top bit
// of the background: no blinking, bright backgrounds instead).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

constexpr int screencols = 80;
constexpr int screenrows = 50;
constexpr int pixelwidth = screencols * 8;
constexpr int pixelheight = screenrows * 8;

using tconsoletype = uint16_t[screencols * screenrows];
using tfontdata = uint8_t[256][8];  // per glyph 8 rows, top first, bit 7 leftmost

extern tconsoletype textscreen;  // what every output operation writes
extern tconsoletype lastscreen;  // the cells as last rendered
extern const tfontdata fontdata; // code page 437 order
extern SDL_Color palette[256];   // rrrgggbb
extern const uint8_t textcolours[16];  // palette index of each text colour
extern uint8_t pixelbuf[pixelwidth * pixelheight];  // kept between refreshes
extern SDL_Surface *videosurface;
extern bool fullscreen;
extern uint32_t renderedcells;  // cells the last refresh turned into pixels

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
