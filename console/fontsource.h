// Where each glyph of fontdata came from, written by console/makefont.py
// beside the table: a system console font and the code point the glyph was
// looked up by in that font's Unicode table, or drawn by the converter. It
// lets the tests check that no glyph is a look-alike lent by a font's table
// to another character.
#pragma once

#include <cstdint>

struct tfontsource {
    const char *font;    // the console font's file name; nullptr where drawn
    uint32_t codepoint;  // the Unicode code point looked up; 0 where drawn
};

extern const tfontsource fontsource[256];  // code page 437 order
