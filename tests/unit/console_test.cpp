// The console's cells and pixels: output primitives, the message box and
// the renderer, on the real data the screen is drawn from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/fontsource.h"
#include "console/output.h"
#include "console/screen.h"

namespace {

struct consoletest : testing::Test {
    void SetUp() override
    {
        console = consolerec{};
        initconsole();
    }
};

uint16_t cell(int x, int y)
{
    return console.textscreen[y * 80 + x];
}

// Frame pieces are single code page 437 bytes.
std::string pieces(std::initializer_list<std::string_view> parts)
{
    std::string s;
    for (std::string_view p : parts)
        s.append(p);
    return s;
}

std::string row(int y, int from, int count)
{
    std::string s;
    for (int x = from; x < from + count; x++)
        s += char(cell(x, y) & 0xFF);
    return s;
}

}  // namespace

TEST_F(consoletest, writetextwrapsandleavesthecursorbehind)
{
    const std::string text(85, 'x');
    writeat(0, 10, text);
    EXPECT_EQ(row(10, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(row(11, 0, 5), "xxxxx");
    EXPECT_EQ(cell(5, 11), 0);
    EXPECT_EQ(console.cursorx, 5);
    EXPECT_EQ(console.cursory, 11);
    EXPECT_EQ(cell(0, 10), 0x0F00 | 'x');

    // A whole row from column 0 ends on the next row; the line end moves on once more.
    gotoxy(0, 0);
    writeline(std::string(80, '='));
    EXPECT_EQ(console.cursorx, 0);
    EXPECT_EQ(console.cursory, 2);
}

TEST_F(consoletest, writingpastthelastcellisleftout)
{
    writeat(75, 49, "0123456789");
    EXPECT_EQ(row(49, 75, 5), "01234");
    EXPECT_EQ(cell(0, 0), 0) << "nothing wrapped round to the top";
    writeat(0, 60, "lost");
    newline();
    writetext("lost too");
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(cell(x, 0), 0);
    fillrows(48, 10, 0x70);
    EXPECT_EQ(cell(79, 49), 0x7000);
    scrollrowsup(49, 10);
    shiftrowleft(55);
    plotpixel(80, 0, 4);
    plotpixel(0, 100, 4);
}

TEST_F(consoletest, clearing)
{
    writeat(0, 3, "abc");
    console.textattr = 0x1E;
    gotoxy(79, 3);
    cleartoeol();
    EXPECT_EQ(cell(79, 3), 0x1E00);
    EXPECT_EQ(cell(78, 3), 0);
    EXPECT_EQ(console.cursorx, 79);
    gotoxy(1, 3);
    cleartoeol();
    EXPECT_EQ(row(3, 0, 1), "a");
    EXPECT_EQ(cell(1, 3), 0x1E00);

    clearscreen();
    EXPECT_EQ(console.cursorx, 0);
    EXPECT_EQ(console.cursory, 0);
    for (uint16_t c : console.textscreen)
        ASSERT_EQ(c, 0x1E00);
}

TEST_F(consoletest, rowoperations)
{
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 80; x++)
            console.textscreen[y * 80 + x] = uint16_t(0xAB00 | y);

    scrollrowsup(19, 30);
    EXPECT_EQ(cell(0, 17), 0xAB00 | 17);
    EXPECT_EQ(cell(0, 18), 0xAB00 | 19);
    EXPECT_EQ(cell(79, 47), 0xAB00 | 48);
    EXPECT_EQ(cell(0, 48), 0xAB00 | 48) << "the last row of the block shows twice";
    EXPECT_EQ(cell(0, 49), 0xAB00 | 49);

    clearbackground(10, 2);
    EXPECT_EQ(cell(5, 10), 0x0B00 | 10);
    EXPECT_EQ(cell(5, 11), 0x0B00 | 11);
    EXPECT_EQ(cell(5, 12), 0xAB00 | 12);

    fillrows(20, 3, 0x47);
    EXPECT_EQ(cell(0, 20), 0x4700);
    EXPECT_EQ(cell(79, 22), 0x4700);
    EXPECT_EQ(cell(0, 23), 0xAB00 | 24);

    console.textattr = 0x1F;
    writeat(0, 30, "XYZ");
    console.textscreen[30 * 80 + 79] = 0x2E00 | 'Q';
    console.textattr = 0x07;
    shiftrowleft(30);
    EXPECT_EQ(cell(0, 30), 0x0700 | 'Y');
    EXPECT_EQ(cell(1, 30), 0x0700 | 'Z');
    EXPECT_EQ(cell(78, 30), 0x0700 | 'Q');
    EXPECT_EQ(cell(79, 30), 0x2E00 | 'Q');
}

// Room below the cursor: nothing moves while the rows fit; at the foot of
// the screen, or below it, the screen moves up by just the missing rows,
// those coming in cleared in the current attribute, and the cursor goes up
// with the text in its column.
TEST_F(consoletest, makeroomscrollsjustenough)
{
    auto numberrows = [] {
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 80; x++)
                console.textscreen[y * 80 + x] = uint16_t(0xAB00 | y);
    };
    numberrows();
    console.textattr = 0x1E;
    gotoxy(7, 48);
    makeroom(2);
    EXPECT_EQ(console.cursorx, 7);
    EXPECT_EQ(console.cursory, 48);
    EXPECT_EQ(cell(0, 0), 0xAB00 | 0) << "two rows fit: nothing moved";
    EXPECT_EQ(cell(79, 49), 0xAB00 | 49);

    // On the last row, one past it and far below; asked for more rows than
    // the screen has, it moves by a screenful at most.
    struct {
        uint8_t from, count, moved, cursor;
    } cases[] = {{49, 2, 1, 48}, {50, 2, 2, 48}, {49, 3, 2, 47}, {47, 5, 2, 45}, {10, 60, 10, 0}, {200, 2, 50, 48}};
    for (auto &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.from) + ", " + std::to_string(c.count) + " rows");
        numberrows();
        gotoxy(7, c.from);
        makeroom(c.count);
        EXPECT_EQ(console.cursorx, 7);
        EXPECT_EQ(console.cursory, c.cursor);
        for (int y = 0; y < 50 - c.moved; y++)
            ASSERT_EQ(cell(y % 80, y), 0xAB00 | (y + c.moved)) << "row " << y;
        for (int y = 50 - c.moved; y < 50; y++)
            for (int x = 0; x < 80; x++)
                ASSERT_EQ(cell(x, y), 0x1E00) << x << "," << y;
    }
}

TEST_F(consoletest, plotpixelsetsonehalf)
{
    console.textattr = 0x1E;
    writeat(5, 3, "A");
    plotpixel(5, 7, 4);
    EXPECT_EQ(cell(5, 3), 0x4EDF) << "lower half red, the text's colour above";
    plotpixel(5, 6, 2);
    EXPECT_EQ(cell(5, 3), 0x42DF);
    plotpixel(0, 0, 15);
    EXPECT_EQ(cell(0, 0), 0x0FDF);
}

TEST_F(consoletest, messageboxframesitstextinthemiddle)
{
    console.textattr = 0x4A;
    EXPECT_EQ(messagebox("0123456789", 0x2F, false), 34);
    const std::string line(10, '\xC4');
    EXPECT_EQ(row(24, 34, 12), pieces({"\xDA", line, "\xBF"}));
    EXPECT_EQ(row(25, 34, 12), "\xB3" "0123456789" "\xB3");
    EXPECT_EQ(row(26, 34, 12), pieces({"\xC0", line, "\xD9"}));
    EXPECT_EQ(cell(34, 24) >> 8, 0x2F);
    EXPECT_EQ(cell(45, 26) >> 8, 0x2F);
    EXPECT_EQ(cell(33, 25), 0x4A00) << "the screen is cleared in the attribute of the call";
    EXPECT_EQ(cell(46, 25), 0x4A00);
    EXPECT_EQ(console.textattr, 7);

    EXPECT_EQ(messagebox("", 0x2F, false), 39);
    EXPECT_EQ(row(24, 39, 2), "\xDA\xBF");
    EXPECT_EQ(row(25, 39, 2), "\xB3\xB3");
    EXPECT_EQ(row(26, 39, 2), "\xC0\xD9");
}

// A text too wide for the screen keeps its beginning and its end; the
// frame runs from column 0 to column 79 and the returned column is still
// the left frame's.
TEST_F(consoletest, longmessageboxstaysonthescreen)
{
    std::string text = "000%|Recording " + std::string(70, 'n') + ".sng to " + std::string(20, 'w') + ".wav";
    const int col = messagebox(text, 0x2F, false);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row(24, 0, 1), "\xDA");
    EXPECT_EQ(row(24, 79, 1), "\xBF");
    EXPECT_EQ(row(25, 0, 1), "\xB3");
    EXPECT_EQ(row(25, 79, 1), "\xB3");
    EXPECT_EQ(row(25, col + 1, 15), "000%|Recording ");
    EXPECT_EQ(row(25, 75, 4), ".wav");
    EXPECT_NE(row(25, 1, 78).find("..."), std::string::npos);
    EXPECT_EQ(cell(0, 27), 0x0F00) << "nothing below the frame";

    // 79 characters are one too many as well.
    EXPECT_EQ(messagebox(std::string(79, 'x'), 0x2F, false), 0);
    EXPECT_EQ(row(25, 0, 80), pieces({"\xB3", std::string(37, 'x'), "...", std::string(38, 'x'), "\xB3"}));
}

TEST_F(consoletest, utilities)
{
    EXPECT_EQ(numtostr(-12), "-12");
    EXPECT_EQ(numtostr(0), "0");
    EXPECT_EQ(numtostr(2147483647), "2147483647");
    EXPECT_EQ(upcasestr("a.sng"), "A.SNG");
    EXPECT_EQ(upcasestr("\x81z{`\xE9"), "\x81Z{`\xE9");
}

TEST_F(consoletest, palette)
{
    EXPECT_EQ(console.palette[182].r, 182);
    EXPECT_EQ(console.palette[182].g, 182);
    EXPECT_EQ(console.palette[182].b, 170);
    EXPECT_EQ(console.palette[109].r, 109);
    EXPECT_EQ(console.palette[109].g, 109);
    EXPECT_EQ(console.palette[109].b, 85);
    EXPECT_EQ(console.palette[0x6E].r, 109);  // bits 011 011 10
    EXPECT_EQ(console.palette[0x6E].g, 109);
    EXPECT_EQ(console.palette[0x6E].b, 170);
    EXPECT_EQ(console.palette[0xD5].r, 218);  // bits 110 101 01
    EXPECT_EQ(console.palette[0xD5].g, 182);
    EXPECT_EQ(console.palette[0xD5].b, 85);
    const uint8_t expected[16] = {0, 2, 16, 18, 128, 130, 144, 182, 109, 3, 28, 31, 224, 227, 252, 255};
    EXPECT_EQ(memcmp(textcolours, expected, 16), 0);
}

TEST(font, tellingglyphs)
{
    struct {
        uint8_t code;
        uint8_t rows[8];
    } cases[] = {
        {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x20, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFF, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x41, {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}},
        {0xB0, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
        {0xB1, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
        {0xB2, {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}},
        {0xB3, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}},
        {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {0xDA, {0x00, 0x00, 0x00, 0x00, 0x0F, 0x08, 0x08, 0x08}},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xDC, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xDD, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
        {0xDE, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
        {0xDF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (auto &c : cases)
        EXPECT_EQ(memcmp(fontdata[c.code], c.rows, 8), 0) << std::hex << int(c.code);
}

// Every single-line box piece meets its neighbours on row 4 and column 4:
// an arm reaching an edge of the cell ends in the pixel of that line on
// the edge, and no piece leaves an edge anywhere else.
TEST(font, singlelineboxesjoin)
{
    // Arms up, down, left, right of each single-line piece.
    struct {
        uint8_t code;
        bool up, down, left, right;
    } pieces[] = {
        {0xB3, 1, 1, 0, 0}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xDA, 0, 1, 0, 1},
        {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xD9, 1, 0, 1, 0}, {0xC3, 1, 1, 0, 1},
        {0xB4, 1, 1, 1, 0}, {0xC2, 0, 1, 1, 1}, {0xC1, 1, 0, 1, 1},
    };
    for (auto &p : pieces) {
        const uint8_t *g = fontdata[p.code];
        EXPECT_EQ(g[0], p.up ? 0x08 : 0x00) << std::hex << int(p.code);
        EXPECT_EQ(g[7], p.down ? 0x08 : 0x00) << std::hex << int(p.code);
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ((g[k] & 0x80) != 0, p.left && k == 4) << std::hex << int(p.code) << " row " << k;
            EXPECT_EQ((g[k] & 0x01) != 0, p.right && k == 4) << std::hex << int(p.code) << " row " << k;
        }
    }
}

namespace {

// The Unicode code point of every code page 437 character but the blank
// 0x00, written out here rather than taken from the converter: the
// pictures of 0x01-0x1F and 0x7F, ASCII, then letters, signs and pieces.
const uint32_t cp437points[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

bool blankcode(int code)
{
    return code == 0x00 || code == 0x20 || code == 0xFF;
}

}  // namespace

// Every character but the three blanks has a picture of its own, so no
// character on the screen can be taken for another.
TEST(font, nocharacterlookslikeanother)
{
    int compared = 0;
    for (int a = 0; a < 256; a++) {
        for (int b = a + 1; b < 256; b++) {
            if (!blankcode(a) && !blankcode(b)) {
                EXPECT_NE(memcmp(fontdata[a], fontdata[b], 8), 0) << std::hex << a << " and " << b;
                compared++;
            }
        }
    }
    EXPECT_EQ(compared, 253 * 252 / 2);
}

// A glyph taken from a system font was looked up by its own character's
// code point, never by a look-alike's; the rest are drawn.
TEST(font, glyphsarelookedupbytheirowncharacter)
{
    int taken = 0;
    for (int code = 0; code < 256; code++) {
        const tfontsource &source = fontsource[code];
        if (!source.font) {
            EXPECT_EQ(source.codepoint, 0u) << std::hex << code;
            continue;
        }
        taken++;
        EXPECT_EQ(source.codepoint, cp437points[code]) << std::hex << code << " from " << source.font;
        EXPECT_NE(strstr(source.font, "VGA8.psf"), nullptr) << std::hex << code << " from " << source.font;
    }
    EXPECT_GE(taken, 180);  // most glyphs come from a font, not a few by chance
    for (int code : {0x00, 0x20, 0xFF, 0x41, 0xB0, 0xC4, 0xDB})
        EXPECT_EQ(fontsource[code].font, nullptr) << std::hex << code;
    // A sample of those that must come from a font.
    for (int code : {0x01, 0x18, 0x30, 0x61, 0x7F, 0x80, 0x9B, 0xE1, 0xE6, 0xFB})
        EXPECT_NE(fontsource[code].font, nullptr) << std::hex << code;
}

// The fourteen characters the main font shows as others: each now is
// either drawn or looked up by its own code point in another font, and
// has neither its former picture nor that of the character it was
// taken for.
TEST(font, lookalikesaremended)
{
    struct {
        uint8_t code;
        uint32_t point;
        uint8_t former[8];
        uint8_t sameas;  // the character with that picture, 0 if none on the screen
    } cases[] = {
        {0xE0, 0x03B1, {0x78, 0xCC, 0xCC, 0xD8, 0xCC, 0xC6, 0xCC, 0x00}, 0xE1},  // alpha as sharp s
        {0xE2, 0x0393, {0x18, 0x18, 0x18, 0x18, 0x1F, 0x18, 0x18, 0x18}, 0},     // Gamma
        {0xE3, 0x03C0, {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}, 0xF0},  // pi as identical to
        {0xE4, 0x03A3, {0x36, 0x36, 0x36, 0x36, 0x3F, 0x00, 0x00, 0x00}, 0},     // Sigma
        {0xE5, 0x03C3, {0x0C, 0x18, 0x30, 0x18, 0x0C, 0x00, 0x7E, 0x00}, 0},     // sigma
        {0xE7, 0x03C4, {0x0E, 0x1B, 0x1B, 0x18, 0x18, 0x18, 0x18, 0x18}, 0},     // tau
        {0xE8, 0x03A6, {0x00, 0x00, 0x00, 0x00, 0x3F, 0x36, 0x36, 0x36}, 0},     // Phi
        {0xE9, 0x0398, {0x36, 0x36, 0x37, 0x30, 0x3F, 0x00, 0x00, 0x00}, 0},     // Theta
        {0xEA, 0x03A9, {0x18, 0x18, 0x18, 0x18, 0xF8, 0x00, 0x00, 0x00}, 0},     // Omega
        {0xEB, 0x03B4, {0xFE, 0xC6, 0x60, 0x30, 0x60, 0xC6, 0xFE, 0x00}, 0},     // delta
        {0xED, 0x03C6, {0x00, 0x18, 0x00, 0x7E, 0x00, 0x18, 0x00, 0x00}, 0xF6},  // phi as division
        {0xEE, 0x03B5, {0x00, 0x00, 0x7E, 0xD8, 0xD8, 0xD8, 0x70, 0x00}, 0},     // epsilon
        {0x1E, 0x25B2, {0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x00}, 0x18},  // up triangle as arrow
        {0x1F, 0x25BC, {0x18, 0x18, 0x18, 0x18, 0x7E, 0x3C, 0x18, 0x00}, 0x19},  // down triangle as arrow
    };
    for (auto &c : cases) {
        EXPECT_NE(memcmp(fontdata[c.code], c.former, 8), 0) << std::hex << int(c.code);
        if (c.sameas) {
            EXPECT_NE(memcmp(fontdata[c.code], fontdata[c.sameas], 8), 0) << std::hex << int(c.code);
        }
        const tfontsource &source = fontsource[c.code];
        if (source.font) {
            EXPECT_EQ(source.codepoint, c.point) << std::hex << int(c.code);
            EXPECT_STRNE(source.font, "Uni2-VGA8.psf.gz") << std::hex << int(c.code);
        }
    }
    // The arrows the triangles were taken for keep their pictures.
    const uint8_t up[8] = {0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x00};
    const uint8_t down[8] = {0x18, 0x18, 0x18, 0x18, 0x7E, 0x3C, 0x18, 0x00};
    EXPECT_EQ(memcmp(fontdata[0x18], up, 8), 0);
    EXPECT_EQ(memcmp(fontdata[0x19], down, 8), 0);
}

// The renderer draws only changed cells into pixelbuf and shows all of it.
struct renderer : consoletest {
    void SetUp() override
    {
        consoletest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        setvideomode(false);
        ASSERT_NE(console.videosurface, nullptr);
    }
    void TearDown() override
    {
        SDL_Quit();
        console.videosurface = nullptr;
    }
    static uint8_t pixel(int px, int py) { return console.pixelbuf[py * 640 + px]; }
    static bool surfaceshowspixelbuf()
    {
        SDL_LockSurface(console.videosurface);
        bool same = true;
        for (int y = 0; y < 400 && same; y++)
            same = !memcmp(static_cast<uint8_t *>(console.videosurface->pixels) + y * console.videosurface->pitch,
                           console.pixelbuf + y * 640, 640);
        SDL_UnlockSurface(console.videosurface);
        return same;
    }
};

TEST_F(renderer, drawsglyphsinthetextcolours)
{
    console.textscreen[2 * 80 + 3] = 0x9C00 | 'A';  // light red on light blue
    refreshscreen();
    // Row 0 of A is 0x18: pixels 3 and 4 of the cell in the foreground.
    const int px = 3 * 8, py = 2 * 8;
    EXPECT_EQ(pixel(px + 2, py), 3) << "background light blue";
    EXPECT_EQ(pixel(px + 3, py), 224) << "foreground light red";
    EXPECT_EQ(pixel(px + 4, py), 224);
    EXPECT_EQ(pixel(px + 5, py), 3);
    EXPECT_EQ(pixel(px, py + 7), 3) << "the empty last row";
    EXPECT_TRUE(surfaceshowspixelbuf());
    EXPECT_EQ(memcmp(console.lastscreen, console.textscreen, sizeof console.textscreen), 0);
}

TEST_F(renderer, paintedpixelsstayuntiltheircellchanges)
{
    writeat(0, 0, "ab");
    refreshscreen();
    console.pixelbuf[0] = 252;          // over cell (0, 0)
    console.pixelbuf[8 + 640] = 252;    // over cell (1, 0)
    for (int i = 0; i < 3; i++)
        refreshscreen();
    EXPECT_EQ(pixel(0, 0), 252);
    EXPECT_EQ(pixel(8, 1), 252);
    EXPECT_TRUE(surfaceshowspixelbuf());

    // Only a change of the foreground, with nothing of it showing, still
    // renders the cell again.
    console.textscreen[1] = 0x0E00 | 'b';
    refreshscreen();
    EXPECT_EQ(pixel(0, 0), 252);
    EXPECT_EQ(pixel(8, 1), 0) << "cell (1, 0) rendered again";
}

TEST_F(renderer, anewmodeshowsthesamepicturewithoutrendering)
{
    writeat(10, 10, "picture");
    refreshscreen();
    console.pixelbuf[123] = 28;  // painted, no cell changed
    setvideomode(true);
    EXPECT_TRUE(console.fullscreen);
    ASSERT_NE(console.videosurface, nullptr);
    refreshscreen();
    EXPECT_TRUE(surfaceshowspixelbuf());
    EXPECT_EQ(pixel(123, 0), 28);
    setvideomode(true);
    EXPECT_FALSE(console.fullscreen);
    refreshscreen();
    EXPECT_TRUE(surfaceshowspixelbuf());
}
