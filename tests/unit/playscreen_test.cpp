// The play screen's cells after a known number of passes with a known song.
#include "player/tune.h"
#include "playerfixture.h"

namespace {

using playscreen = playertest;

const voicerec plain{0x0430, 0x40, 0x01, 0x80, 0xFF};

}  // namespace

TEST_F(playscreen, upperscreen)
{
    // Voice 1: left attenuation 3, right 0, octave 3, fine A7; volume 0x80,
    // width 0x40, cutoff open. Voice 2 silent with its noise bit; voice 3
    // loud, wide and closed.
    play(steady({{0xC3A7, 0x40, 0x01, 0x80, 0xFF}, {0x0C21, 0x00, 0x01, 0x00, 0xFF}, {0x0521, 0xFF, 0x01, 0xFF, 0x00}}),
         "a.sng");
    pass();

    EXPECT_EQ(shown(0, 0, 2), "02");
    EXPECT_EQ(attrshown(0, 0), 0xF8) << "pulse folding is on";
    EXPECT_EQ(shown(2, 0, 78), std::string(titleline + 2, 78));
    EXPECT_EQ(attrshown(40, 0), 0x0F);
    EXPECT_EQ(shown(0, 1, 40), "Playing a.sng at 50hz on Morvex3 (48khz)");
    EXPECT_EQ(console.lastscreen[80 + 40], 0x0700) << "the rest of the row cleared";
    EXPECT_EQ(attrshown(0, 1), 0x07);
    EXPECT_EQ(shown(69, 1, 11), "00:00/00:02");
    EXPECT_EQ(shown(74, 49, 6), " 00:00") << "the played time, in the picture shown";
    EXPECT_EQ(text(console.textscreen, 74, 49, 6), std::string(6, '\xDF')) << "and blank between refreshes, where the grey line runs";

    for (int x = 0; x < 80; x++) {
        ASSERT_EQ(console.lastscreen[3 * 80 + x], 0x09DC);
        ASSERT_EQ(console.lastscreen[5 * 80 + x], 0x09DF);
        ASSERT_EQ(console.lastscreen[6 * 80 + x], 0x0FDC);
        ASSERT_EQ(console.lastscreen[10 * 80 + x], 0x0FDF);
    }

    EXPECT_EQ(shown(0, 7, 17), "1G#3 3A7]01804" "0FF");
    EXPECT_EQ(attrshown(1, 7), 0x70);
    EXPECT_EQ(attrshown(11, 7), 0x71);
    EXPECT_EQ(attrshown(13, 7), 0x72);
    EXPECT_EQ(attrshown(15, 7), 0x74);
    EXPECT_EQ(shown(17, 7, 63), std::string(63, '-'));
    for (int j = 0; j < 63; j++)
        ASSERT_EQ(attrshown(17 + j, 7), j < 16 ? 0x7B : j < 32 ? 0x79 : 0x70) << "bar cell " << j;

    EXPECT_EQ(shown(0, 8, 4), "2===");
    EXPECT_EQ(attrshown(1, 8), 0x7F) << "noise shows white";
    EXPECT_EQ(attrshown(0, 8), 0x70);
    for (int j = 0; j < 63; j++)
        ASSERT_EQ(attrshown(17 + j, 9), 0x7F) << "all three bars full";

    // The editor's default definition 0, the left block bright.
    EXPECT_EQ(shown(4, 14, 32), "oct amp wav env  oct amp wav env");
    EXPECT_EQ(shown(4, 15, 33), "1.0 +08 SIN MAX  4.0 +08 SIN MAX ");
    EXPECT_EQ(shown(4, 16, 33), "001 008 000 000  007 008 000 000 ");
    EXPECT_EQ(shown(44, 15, 33), "1.0 +31 SIN MAX  3.0 +14 SIN MAX ");
    EXPECT_EQ(attrshown(4, 15), 0x07);
    EXPECT_EQ(attrshown(44, 15), 0x08);
}

TEST_F(playscreen, filenamesandforms)
{
    EXPECT_EQ(shortname(std::string(28, 'n')), std::string(28, 'n'));
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    EXPECT_EQ(shortname(forty), "..." + forty.substr(12));
    EXPECT_EQ(hex2(0x0F), "0F");
    EXPECT_EQ(hex3(0x7A5), "7A5");
    EXPECT_EQ(mmss(63 * 60 + 5), "63:05");
    EXPECT_EQ(mmss(5999), "99:59");
    EXPECT_EQ(mmss(100 * 60), "A0:00");
    EXPECT_EQ(mmss(160 * 60), "F9:59");
    EXPECT_EQ(mmss(UINT32_MAX), "F9:59");
}

// A title of five characters: characters 1 to 4 enter at column 79 on
// passes 3, 6, 9 and 12, the fifth never, and after 80 blank steps the
// first comes again.
TEST_F(playscreen, titleband)
{
    play(steady({plain}, 10, "Hello"));
    auto at79 = [] { return console.textscreen[4 * 80 + 79]; };
    pass(false);
    pass(false);
    EXPECT_EQ(at79(), 0x0700) << "the band starts empty, black";
    pass(false);
    EXPECT_EQ(at79(), 0x1800 | 'H');
    for (char c : std::string("ell")) {
        for (int i = 0; i < 3; i++)
            pass(false);
        EXPECT_EQ(at79(), 0x1800 | c);
    }
    EXPECT_EQ(console.textscreen[4 * 80 + 78], 0x1800 | 'l') << "dark grey on the outer edge";
    EXPECT_EQ(console.textscreen[4 * 80 + 77], 0x1700 | 'e') << "fading in";
    for (int i = 0; i < 3; i++)
        pass(false);
    EXPECT_EQ(at79(), 0x1000) << "the fifth character is never fed";
    for (int step = 5; step < 84; step++)
        for (int i = 0; i < 3; i++)
            pass(false);
    EXPECT_EQ(at79(), 0x1000);
    for (int i = 0; i < 3; i++)
        pass(false);
    EXPECT_EQ(at79(), 0x1800 | 'H') << "position 85 wraps to 1";
    EXPECT_EQ(console.textscreen[4 * 80 + 0] >> 8, 0x18);
    EXPECT_EQ(console.textscreen[4 * 80 + 3] >> 8, 0x17);
    EXPECT_EQ(console.textscreen[4 * 80 + 40] >> 8, 0x1F);
}

// Titles of 65456 bytes and more, up to the longest a song can have: the
// band's position counts to the title's length plus 80 before it goes back
// to 1, past what 16 bits hold, and each cell that enters is the title's
// own byte at that position or blank.
TEST_F(playscreen, longesttitles)
{
    for (int length : {65456, 65535}) {
        SCOPED_TRACE(std::to_string(length) + " bytes of title");
        std::string title(size_t(length), ' ');
        for (int i = 0; i < length; i++)
            title[size_t(i)] = char(i % 255 + 1);  // a band one step out shows another byte
        play(steady({plain}, 10, title));
        // The cells are what is looked at; putting some 200 000 pictures into
        // the window would only take time.
        console.videosurface = nullptr;
        const int cycle = length + 79;
        for (int step = 1; step <= cycle + 2; step++) {
            for (int i = 0; i < 3; i++)
                pass(false);
            const int at = (step - 1) % cycle + 1;
            const uint16_t entering = at < length ? uint16_t(0x1800 | uint8_t(title[size_t(at - 1)])) : 0x1000;
            ASSERT_EQ(console.textscreen[4 * 80 + 79], entering) << "step " << step;
        }
        EXPECT_EQ(player.scrollpos, 2u) << "the second round has begun";
        releasesong(songinfo);
    }
}

// Where the separators lie and how the lower area divides, by voice count.
TEST_F(playscreen, layouts)
{
    struct {
        int voices;
        bool wide;
        int colwidth;
    } cases[] = {{1, true, 80}, {4, true, 20}, {5, false, 16}, {7, false, 11}, {8, false, 10}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.voices) + " voices");
        memset(console.textscreen, 0, sizeof console.textscreen);
        memset(console.lastscreen, 0, sizeof console.lastscreen);
        play(steady(std::vector<voicerec>(size_t(c.voices), plain)));
        pass();
        EXPECT_EQ(player.widecols, c.wide);
        EXPECT_EQ(player.colwidth, c.colwidth);
        EXPECT_EQ(player.barleft, c.wide ? 7 : 4);
        EXPECT_EQ(player.barstep, c.wide ? 3 : 2);
        const int below = 8 + c.voices - 1;
        EXPECT_EQ(shown(0, 7 + c.voices - 1, 1), std::to_string(c.voices)) << "last voice row";
        if (c.voices < 7) {
            EXPECT_EQ(console.lastscreen[below * 80 + 40], 0x0FDF) << "white separator under the voices";
        } else if (c.voices == 7) {
            EXPECT_EQ(console.lastscreen[14 * 80 + 0], 0x0FDF) << "separator on row 14 outside the editor";
            EXPECT_EQ(console.lastscreen[14 * 80 + 40], 0x0FDF);
            EXPECT_EQ(shown(4, 14, 3), "oct") << "the editor heading covers it";
        } else {
            EXPECT_EQ(shown(0, 14, 1), "8") << "voice 8's row covers the editor heading";
            EXPECT_EQ(console.lastscreen[15 * 80 + 0], 0x0FDF) << "the separator on row 15";
            EXPECT_EQ(shown(4, 15, 3), "1.0") << "under the editor's second row";
        }
        const std::string heading = c.wide ? "Frq\xDCWf\xDCVl\xDCPw\xDC" "Co" : "FqWfVlPwCo";
        for (int v = 0; v < c.voices; v++)
            EXPECT_EQ(shown(v * c.colwidth, 17, int(heading.size())), heading) << "voice " << v;
        releasesong(songinfo);
    }
}

TEST_F(playscreen, historyview)
{
    // Voice 1 loud and open, voice 2 quiet with a closed filter.
    play(steady({{0x04A7, 0x40, 0x01, 0xFF, 0xFF}, {0x0230, 0x10, 0x01, 0x20, 0x00}}));
    engine.mutes[1] = true;
    pass();
    pass();
    EXPECT_EQ(shown(0, 48, 6), "G#4 01");
    EXPECT_EQ(attrshown(0, 48), 0x0F) << "loud: white";
    EXPECT_EQ(shown(40, 48, 6), "D#2 01") << "a muted voice keeps its note";
    EXPECT_EQ(attrshown(40, 48), 0x08) << "quiet: dark grey";

    // Bars as shown at the refresh: voice 1's blue bar 31 rows high, no red;
    // the muted voice no blue but a full red one.
    for (int row = 18; row <= 48; row++) {
        EXPECT_EQ(console.lastscreen[row * 80 + 7] >> 12, 1) << "row " << row;
        EXPECT_EQ(console.lastscreen[row * 80 + 8] >> 12, 1) << "row " << row;
        EXPECT_EQ(console.lastscreen[row * 80 + 13] >> 12, 0) << "row " << row;
        EXPECT_EQ(console.lastscreen[row * 80 + 47] >> 12, 0) << "row " << row;
        EXPECT_EQ(console.lastscreen[row * 80 + 53] >> 12, 4) << "row " << row;
    }
    EXPECT_EQ(console.lastscreen[17 * 80 + 7] >> 12, 0);
    // Voice 1's pulse width 0x40: a green bar of 8 rows.
    EXPECT_EQ(console.lastscreen[41 * 80 + 10] >> 12, 2);
    EXPECT_EQ(console.lastscreen[40 * 80 + 10] >> 12, 0);

    // After the refresh the bars are gone from the cells again and the
    // grey half-lines are drawn; the history has scrolled up by a row.
    EXPECT_EQ(console.textscreen[30 * 80 + 7] >> 12, 0);
    EXPECT_EQ(console.textscreen[17 * 80 + 30], 0x70DF) << "grey lower half under row 17";
    EXPECT_EQ(text(console.textscreen, 0, 47, 6), "G#4 01") << "the earlier note one row up";
}

TEST_F(playscreen, oscilloscope)
{
    play(steady({plain}));
    player.graphview = false;
    pass();
    // Hand-made buffer: a sample of -300 overflows at scale 1.
    player.scopescale = 1;
    engine.scopecount = 640;
    for (int i = 0; i < 640; i++)
        engine.scopebuf[i] = int16_t(i == 10 ? -300 : 100);
    lowerupkeep();
    EXPECT_EQ(player.scopescale, 2);
    auto pixel = [](int x, int y) { return console.pixelbuf[y * 640 + x]; };
    EXPECT_EQ(pixel(10, 264), 28) << "the overflowing sample on the centre row";
    EXPECT_EQ(pixel(9, 264 - 100), 252) << "before it at scale 1, yellow";
    EXPECT_EQ(pixel(11, 264 - 50), 28) << "after it at scale 2";
    EXPECT_EQ(pixel(20, 136), 182) << "frame lines";
    EXPECT_EQ(pixel(300, 391 - wavetable[0][300 - 64]), 224) << "the edited waveform in light red";
    EXPECT_EQ(pixel(20, 391), 182) << "no waveform outside columns 64..575";

    // Loud samples: yellow from 80, light red from 112.
    player.scopescale = 1;
    for (int i = 0; i < 640; i++)
        engine.scopebuf[i] = int16_t(i < 320 ? 90 : -120);
    lowerupkeep();
    EXPECT_EQ(pixel(5, 264 - 90), 252);
    EXPECT_EQ(pixel(600, 264 + 120), 224);

    // Both ends of the range raise the scale once per overflowing sample.
    for (int i = 0; i < 640; i++)
        engine.scopebuf[i] = int16_t(i & 1 ? 32767 : -32768);
    player.scopescale = 1;
    lowerupkeep();
    lowerupkeep();
    EXPECT_EQ(player.scopescale, 257);
    EXPECT_EQ(pixel(1, 264 - 127), 224);
    EXPECT_EQ(pixel(0, 391), 224) << "the most negative on the bottom row";
}

// Once nothing moves, a pass turns no cell into pixels.
TEST_F(playscreen, stillpicturerendersnothing)
{
    for (bool history : {true, false}) {
        player.graphview = history;
        play(steady({plain, plain}));
        for (int i = 0; i < 12; i++)
            pass(false);
        pass(false);
        EXPECT_EQ(console.renderedcells, 0u) << (history ? "history" : "oscilloscope");
        releasesong(songinfo);
    }
}
