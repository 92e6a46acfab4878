// The program's window on a virtual X display: the picture it shows, pixel
// by pixel, and what the keys do.
#include <gtest/gtest.h>

#include "program/xwindow.h"

namespace {

using colour = picture::colour;
const colour black{0, 0, 0}, blue{0, 0, 170}, white{255, 255, 255};

struct window : testing::Test {
    xserver x;
    tempdir dir;
    void SetUp() override
    {
        if (x.display.empty())
            GTEST_SKIP() << "no virtual X display: " << x.failure;
    }
};

}  // namespace

// Until the file selector exists, no argument shows a message box in white
// on blue: frame pieces one pixel wide through row 4 and column 4 of their
// cells, the rest of the screen black.
TEST_F(window, showsamessageboxinitscolours)
{
    const std::string text = "The file selector comes with a later build";
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window appeared on " << x.display << "; the program said: " << w.finish().out;
    picture p = waitforpicture(x, w, [](const picture &p) { return p.width == 640 && p.at(320, 200) != black; });
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 400);
    ASSERT_EQ(p.rgb.size(), 640u * 400 * 3);

    const int col = 39 - int(text.size()) / 2, left = col * 8, right = (col + int(text.size()) + 1) * 8;
    EXPECT_EQ(p.at(left + 4, 24 * 8 + 4), white) << "corner of the frame";
    EXPECT_EQ(p.at(left + 3, 24 * 8 + 4), blue);
    EXPECT_EQ(p.at(left + 4, 24 * 8 + 3), blue);
    EXPECT_EQ(p.at(left + 7, 24 * 8 + 4), white);
    EXPECT_EQ(p.at(left + 4, 25 * 8 + 0), white) << "left side";
    EXPECT_EQ(p.at(left + 4, 25 * 8 + 7), white);
    EXPECT_EQ(p.at(right + 4, 26 * 8 + 4), white) << "corner at the bottom right";
    EXPECT_EQ(p.at(right + 5, 26 * 8 + 4), blue);
    EXPECT_EQ(p.at(left + 20, 24 * 8 + 4), white) << "top line";
    EXPECT_EQ(p.at(left - 1, 25 * 8 + 4), black) << "outside the box";
    EXPECT_EQ(p.at(right + 8, 25 * 8 + 4), black);
    EXPECT_EQ(p.at(0, 0), black);

    // The T of the text is white on blue: its top row is a run of set pixels.
    int set = 0;
    for (int j = 0; j < 8; j++)
        set += p.at((col + 1) * 8 + j, 25 * 8) == white;
    EXPECT_GE(set, 4);
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        colour c{uint8_t(p.rgb[i]), uint8_t(p.rgb[i + 1]), uint8_t(p.rgb[i + 2])};
        ASSERT_TRUE(c == black || c == blue || c == white) << "pixel " << i / 3;
    }
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// The keypad's Enter does nothing; Alt+Return switches to full screen and
// back to the same picture; Return goes on.
TEST_F(window, keys)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window appeared on " << x.display << "; the program said: " << w.finish().out;
    const picture first = waitforpicture(x, w, [](const picture &p) { return p.at(320, 200) != black; });

    presskey(x, "KP_Enter");
    presskey(x, "alt+Return");
    picture full = waitforpicture(x, w, [&](const picture &p) { return p.rgb != first.rgb; });
    EXPECT_NE(full.rgb, first.rgb) << "full screen shows the picture scaled";
    EXPECT_TRUE(w.running()) << "keypad Enter ended the program";

    presskey(x, "alt+Return");
    picture back = waitforpicture(x, w, [&](const picture &p) { return p.rgb == first.rgb; });
    EXPECT_EQ(back.rgb, first.rgb) << "windowed again, the same picture";

    presskey(x, "Return");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(window, escapeendstheselector)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window appeared on " << x.display << "; the program said: " << w.finish().out;
    waitforpicture(x, w, [](const picture &p) { return p.at(320, 200) != black; });
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// Without a usable video driver SDL does not start: one line and status 254.
TEST(sdlstart, failurehasitsownline)
{
    runresult r = runquortun({"a.sng"}, ".", [] { setenv("SDL_VIDEODRIVER", "nothing", 1); });
    EXPECT_EQ(r.out.rfind("?SDL: ", 0), 0u) << r.out;
    EXPECT_GE(r.out.size(), 14u);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "  ERROR\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    EXPECT_EQ(r.status, 254);
}
