// Drawing into the text screen: a cursor with a current attribute, text,
// clearing, whole-row operations, half-block pixels and a framed message
// box. Only the message box refreshes the display by itself.
//
// Texts are code page 437 bytes, each drawn as its glyph (no control
// characters). Anything that would fall outside the 80x50 screen is left
// out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

void gotoxy(uint8_t x, uint8_t y);
void writetext(std::string_view text);  // wraps from column 79 to the next row
void writeline(std::string_view text);
void writeat(uint8_t x, uint8_t y, std::string_view text);
void newline();
void clearscreen();
void cleartoeol();

void fillrows(uint8_t row, uint8_t count, uint8_t attr);
void clearbackground(uint8_t row, uint8_t count);  // background colour 0 in every cell
void scrollrowsup(uint8_t row, uint8_t count);     // rows row.. onto row-1..
void shiftrowleft(uint8_t row);                    // taking textattr as attribute

// Makes sure rows cursory..cursory+count-1 lie on the screen: where they
// would run past the bottom, the whole screen moves up as a terminal
// scrolls, the rows coming in at the bottom cleared, and the cursor moves
// up with the text, keeping its column. At most a screenful is made.
void makeroom(uint8_t count);

// One pixel of the 80x100 half-block grid: the upper or lower half of the
// cell at (x, y div 2) shown as an upper-half block.
void plotpixel(uint8_t x, uint8_t y, uint8_t colour);

// A centred one-line framed box on rows 24..26 of a cleared screen, then a
// refresh and, if asked, a wait for a key. Returns the column of its left
// frame; the text begins one column further right.
uint8_t messagebox(std::string_view text, uint8_t attr, bool wait);

std::string numtostr(int32_t n);
std::string upcasestr(std::string_view text);
