// The selector's keys and screen on its state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "player/tune.h"
#include "selector/dirlist.h"
#include "selector/selectscreen.h"

namespace {

// Sends keys to the selector and draws it, then reads the outcome from two globals: selector for
// position and choice, console.textscreen for the cells. Each test starts from a fresh selector
// with 47 list rows and calls fill() before any key or drawing, since the entry count sets how far
// the bar and window can go. The selected entry is the window's top plus the bar's row, and some
// tests set these two directly to start in mid-list.
struct selectortest : testing::Test {
    void SetUp() override
    {
        selector = selectorrec{};
        // Allocated after the reset above, which would otherwise replace the array.
        selector.dirlist = std::make_unique<dirrec[]>(dircapacity);
        selector.listrows = 47;
    }
    void TearDown() override { selector = selectorrec{}; }

    static void fill(int count)
    {
        // count must not exceed dircapacity: the loop writes that many entries without a check.
        selector.dircount = uint16_t(count);
        for (int i = 0; i < count; i++) {
            std::string name = "e";
            name += std::to_string(i);
            // Entries 0 and 1 are directories, with captions "<e0>" and "<e1>"; from 2 on they are
            // files whose caption is the bare name.
            selector.dirlist[i] = {i < 2, name, i < 2 ? std::string("<").append(name).append(">") : name};
        }
    }
    static int selected() { return selector.seltop + selector.selcursor; }
    static void press(SDLKey key, int times = 1)
    {
        for (int i = 0; i < times; i++)
            selectorkey(key, KMOD_NONE);
    }
};

std::string row(int y, int x, int count)
{
    std::string s;
    // The low byte of a cell is the character and the high byte its colour, so 0x0FDB yields \xDB.
    for (int i = 0; i < count; i++)
        s += char(console.textscreen[y * 80 + x + i] & 0xFF);
    return s;
}

}  // namespace

TEST_F(selectortest, shortlist)
{
    fill(10);
    // Nine presses reach the last entry; the other three must change nothing.
    press(SDLK_DOWN, 12);
    EXPECT_EQ(selector.selcursor, 9) << "Down stops on the tenth entry";
    EXPECT_EQ(selector.seltop, 0);
    press(SDLK_HOME);
    press(SDLK_PAGEDOWN);
    EXPECT_EQ(selected(), 0) << "Page Down does nothing";
    press(SDLK_END);
    EXPECT_EQ(selector.selcursor, 9);
    EXPECT_EQ(selector.seltop, 0);
    press(SDLK_UP, 20);
    EXPECT_EQ(selected(), 0);
}

// 100 entries in 47 rows: Page Down moves the bar to rows 12, 24 and 36,
// then the window to 12, 24, 36 and 48, then nothing.
TEST_F(selectortest, longlist)
{
    fill(100);
    // The bar stops at 36 because 48 would pass the last row, 46. The window stops at 48 because
    // 60 would pass its last position, 100 - 47 = 53.
    const struct {
        int cursor, top;
    } steps[] = {{12, 0}, {24, 0}, {36, 0}, {36, 12}, {36, 24}, {36, 36}, {36, 48}, {36, 48}};
    for (auto &s : steps) {
        press(SDLK_PAGEDOWN);
        EXPECT_EQ(selector.selcursor, s.cursor);
        EXPECT_EQ(selector.seltop, s.top);
    }
    EXPECT_EQ(selected(), 84);
    // 36 + 10 = 46, the bottom row, so the window has not had to move yet.
    press(SDLK_DOWN, 10);
    EXPECT_EQ(selector.selcursor, 46);
    EXPECT_EQ(selector.seltop, 48);
    // Five presses bring the window from 48 to 53; the other five have no effect.
    press(SDLK_DOWN, 10);
    EXPECT_EQ(selector.seltop, 53) << "Down scrolls to the end";
    press(SDLK_HOME);
    press(SDLK_END);
    EXPECT_EQ(selected(), 99);
    EXPECT_EQ(selector.seltop, 53);

    // Both values are below the page step of 12, so neither the bar nor the window has room for a
    // whole page.
    selector.seltop = 7;
    selector.selcursor = 5;
    press(SDLK_PAGEUP);
    EXPECT_EQ(selector.selcursor, 5) << "Page Up does nothing from row 5 with the window at 7";
    EXPECT_EQ(selector.seltop, 7);
    press(SDLK_UP);
    EXPECT_EQ(selector.selcursor, 4);
    // With room for both, the bar goes first, from 12 to 0, and only the next press moves the
    // window, 30 - 12 = 18.
    selector.seltop = 30;
    selector.selcursor = 12;
    press(SDLK_PAGEUP);
    EXPECT_EQ(selector.selcursor, 0);
    press(SDLK_PAGEUP);
    EXPECT_EQ(selector.seltop, 18);
}

TEST_F(selectortest, choosingandleaving)
{
    fill(5);
    selector.selcursor = 3;
    selectorkey(SDLK_RETURN, KMOD_LCTRL);
    EXPECT_EQ(selector.selresult, chosen);
    EXPECT_FALSE(selector.recordflag);
    // Cleared by hand, or the next check would pass on the result of the previous key.
    selector.selresult = 0;
    selectorkey(SDLK_s, KMOD_LSHIFT);
    EXPECT_EQ(selector.selresult, chosen);
    EXPECT_TRUE(selector.recordflag);
    selector.selresult = 0;
    selectorkey(SDLK_s, KMOD_RALT);
    EXPECT_EQ(selector.selresult, chosen) << "only Return tells Alt apart";
    EXPECT_TRUE(selector.recordflag);
    selector.selresult = 0;
    selectorkey(SDLK_UP, KMOD_LALT);
    EXPECT_EQ(selector.selcursor, 2);
    selectorkey(SDLK_KP_ENTER, KMOD_NONE);
    EXPECT_EQ(selector.selresult, 0) << "the keypad's Enter does nothing";
    selectorkey(SDLK_ESCAPE, KMOD_NONE);
    EXPECT_EQ(selector.selresult, escaped);
}

// No entry: nothing below the title, and only Escape (and the toggle) do
// anything.
TEST_F(selectortest, emptylist)
{
    fill(0);
    // With no entries the last index would be -1, so keys that jump or step towards the end must
    // leave both positions at 0.
    for (SDLKey key : {SDLK_RETURN, SDLK_s, SDLK_DOWN, SDLK_END, SDLK_PAGEDOWN, SDLK_UP, SDLK_PAGEUP, SDLK_HOME}) {
        selectorkey(key, KMOD_NONE);
        EXPECT_EQ(selector.selresult, 0) << key;
        EXPECT_EQ(selector.seltop, 0) << key;
        EXPECT_EQ(selector.selcursor, 0) << key;
    }
    console.textattr = 0x07;
    drawselector();
    // Cell 80 starts row 1 and 4000 is 50 rows of 80, so this covers everything below the title.
    for (int i = 80; i < 4000; i++)
        ASSERT_EQ(console.textscreen[i], 0x0700) << "cell " << i;
    selectorkey(SDLK_ESCAPE, KMOD_NONE);
    EXPECT_EQ(selector.selresult, escaped);
}

TEST_F(selectortest, screen)
{
    fill(4);
    selector.dirlist[3].caption = "tune.sng";
    selector.selcursor = 1;
    console.textattr = 0x07;
    drawselector();
    EXPECT_EQ(row(0, 0, 3), "\xDB\xDB ");
    EXPECT_EQ(row(0, 3, 42), "Vettin's Kestrel-Dirwalker v0.1b b20021206");
    EXPECT_EQ(console.textscreen[0] >> 8, 0x0F);
    // Entry i is drawn on row i + 2. A caption of 4 characters starts at 39 - 2 = 37, and the 8 of
    // "tune.sng" at 39 - 4 = 35.
    EXPECT_EQ(row(2, 37, 4), "<e0>") << "centred: column 39 - length div 2";
    EXPECT_EQ(console.textscreen[2 * 80 + 37] >> 8, 0x08) << "a directory in dark grey";
    EXPECT_EQ(row(3, 37, 4), "<e1>");
    // The bar colours the full width, blank cells included, not just the caption.
    for (int x = 0; x < 80; x++)
        ASSERT_EQ(console.textscreen[3 * 80 + x] >> 8, 0x1C) << "the bar on a directory, column " << x;
    EXPECT_EQ(row(5, 35, 8), "tune.sng");
    EXPECT_EQ(console.textscreen[5 * 80 + 35] >> 8, 0x07) << "a song file in light grey";
    EXPECT_EQ(console.textscreen[6 * 80 + 40], 0x0700);

    selector.selcursor = 3;
    drawselector();
    for (int x = 0; x < 80; x++)
        ASSERT_EQ(console.textscreen[5 * 80 + x] >> 8, 0x9C) << "the bar on a song file, column " << x;
}
