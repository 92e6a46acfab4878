#include "console/output.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "console/screen.h"

// Code page 437 frame pieces.
constexpr char frametopleft = '\xDA', frametopright = '\xBF', framebottomleft = '\xC0',
               framebottomright = '\xD9', framehorizontal = '\xC4', framevertical = '\xB3';
constexpr uint8_t upperhalf = 0xDF;

void gotoxy(uint8_t x, uint8_t y)
{
    console.cursorx = x;
    console.cursory = y;
}

// The screen never scrolls by itself: past the last row the cursor stays
// below the screen and what is written there is lost.
void newline()
{
    console.cursorx = 0;
    if (console.cursory < screenrows)
        console.cursory++;
}

void writetext(std::string_view text)
{
    for (char c : text) {
        if (console.cursorx < screencols && console.cursory < screenrows)
            console.textscreen[console.cursory * screencols + console.cursorx] = uint16_t(console.textattr << 8 | uint8_t(c));
        if (++console.cursorx >= screencols)
            newline();
    }
}

void writeline(std::string_view text)
{
    writetext(text);
    newline();
}

void writeat(uint8_t x, uint8_t y, std::string_view text)
{
    gotoxy(x, y);
    writetext(text);
}

void clearscreen()
{
    std::fill(std::begin(console.textscreen), std::end(console.textscreen), uint16_t(console.textattr << 8));
    gotoxy(0, 0);
}

void cleartoeol()
{
    if (console.cursorx < screencols && console.cursory < screenrows)
        std::fill(console.textscreen + console.cursory * screencols + console.cursorx, console.textscreen + (console.cursory + 1) * screencols,
                  uint16_t(console.textattr << 8));
}

// The cells of rows row..row+count-1 that lie on the screen.
static uint16_t *rowstart(uint8_t row)
{
    return console.textscreen + std::min<int>(row, screenrows) * screencols;
}

static uint16_t *rowend(uint8_t row, uint8_t count)
{
    return console.textscreen + std::min(row + count, screenrows) * screencols;
}

void fillrows(uint8_t row, uint8_t count, uint8_t attr)
{
    std::fill(rowstart(row), std::max(rowstart(row), rowend(row, count)), uint16_t(attr << 8));
}

void clearbackground(uint8_t row, uint8_t count)
{
    for (uint16_t *cell = rowstart(row); cell < rowend(row, count); cell++)
        *cell &= 0x0FFF;
}

// One overlapping move; the block's last row stays and so shows twice.
void scrollrowsup(uint8_t row, uint8_t count)
{
    if (row < 1 || row >= screenrows)
        return;
    uint16_t *from = rowstart(row), *to = rowend(row, count);
    memmove(from - screencols, from, size_t(to - from) * sizeof *from);
}

void shiftrowleft(uint8_t row)
{
    if (row >= screenrows)
        return;
    uint16_t *cells = console.textscreen + row * screencols;
    for (int x = 0; x < screencols - 1; x++)
        cells[x] = uint16_t(console.textattr << 8 | (cells[x + 1] & 0xFF));
}

void makeroom(uint8_t count)
{
    const int rows = std::min<int>(count, screenrows);
    const int over = std::min(console.cursory + rows - screenrows, screenrows);
    if (over <= 0)
        return;
    for (int i = 0; i < over; i++) {
        scrollrowsup(1, screenrows - 1);
        fillrows(screenrows - 1, 1, console.textattr);
    }
    console.cursory = uint8_t(screenrows - rows);
}

// Even rows set the upper half (the foreground of the upper-half block),
// odd rows the lower half (its background); the other half keeps its
// colour, whatever character the cell held.
void plotpixel(uint8_t x, uint8_t y, uint8_t colour)
{
    if (x >= screencols || y >= 2 * screenrows)
        return;
    uint16_t &cell = console.textscreen[(y / 2) * screencols + x];
    const uint16_t attr = cell & 0xFF00;
    cell = y & 1 ? uint16_t((attr & 0x0F00) | (colour & 15) << 12 | upperhalf)
                 : uint16_t((attr & 0xF000) | (colour & 15) << 8 | upperhalf);
}

// A text wider than the screen allows (78 characters inside the frame) is
// shortened in the middle, so that both its beginning (where the recorder
// keeps its progress digits) and its end (the file names) stay readable,
// and the box then runs from column 0 to column 79.
uint8_t messagebox(std::string_view text, uint8_t attr, bool wait)
{
    constexpr size_t widest = screencols - 2;
    std::string shown(text);
    if (shown.size() > widest) {
        const size_t head = (widest - 3) / 2, tail = widest - 3 - head;
        shown = std::string(text.substr(0, head)) + "..." + std::string(text.substr(text.size() - tail));
    }
    const uint8_t n = uint8_t(shown.size());
    const uint8_t col = uint8_t(39 - n / 2);

    clearscreen();
    console.textattr = attr;
    const std::string line(n, framehorizontal);
    writeat(col, 24, std::string(1, frametopleft) + line + frametopright);
    writeat(col, 25, std::string(1, framevertical) + shown + framevertical);
    writeat(col, 26, std::string(1, framebottomleft) + line + framebottomright);
    console.textattr = 7;
    refreshscreen();
    if (wait)
        waitkey();
    return col;
}

std::string numtostr(int32_t n)
{
    return std::to_string(n);
}

std::string upcasestr(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}
