// Live play as a user meets it: what the program sends to the audio device,
// how playback ends, and the play screen in its window.
#include <gtest/gtest.h>

#include "program/xwindow.h"
#include "support/songbytes.h"

namespace {

// Two seconds of a SID-style song: 100 frames at 50 a second.
std::vector<uint8_t> shortsong(int frames = 100)
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(3, frames, true), "CYN", true, false);
    s.title = "Short";
    return s.bytes();
}

}  // namespace

// SDL's disk driver writes what the callback gave the device into a file.
// After any whole buffers of silence from before the device was started, it
// is the same, sample for sample, as the recording of the same song, up to
// where playing stopped: at least through the fetch of the last frame. The
// device's buffers are rendered a frame at a time, for the screen's sake;
// frames far shorter than a buffer change nothing either.
TEST(playback, livesoundequalstherecording)
{
    const struct {
        int frames;
        uint16_t framerate;
    } cases[] = {{100, 50}, {4000, 2000}};  // 960 samples a frame, and 24
    for (const auto &c : cases) {
        SCOPED_TRACE(c.framerate);
        tempdir dir;
        songbytes::songimage song = songbytes::makesong(songbytes::tune(3, c.frames, true), "CYN", true, false);
        song.framerate = c.framerate;
        writefile(dir / "a.sng", song.bytes());
        ASSERT_EQ(runquortun({"a.sng", "a.wav"}, dir.path).status, 0);
        const std::vector<uint8_t> wav = readfile(dir / "a.wav");
        const std::string raw = dir / "device.raw";

        runresult r = runquortun({"a.sng"}, dir.path, [raw] {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        });
        EXPECT_EQ(r.status, 0) << "the song ends by itself";
        EXPECT_EQ(r.out, "");
        const std::vector<uint8_t> sent = readfile(raw);
        ASSERT_GE(wav.size(), 44u);
        const std::vector<uint8_t> recorded(wav.begin() + 44, wav.end());

        const size_t buffer = 2048 * 4, songend = size_t(c.frames - 1) * (48000 / c.framerate) * 4;
        size_t start = 0;
        while (start + buffer <= sent.size() &&
               std::all_of(sent.begin() + long(start), sent.begin() + long(start + buffer),
                           [](uint8_t b) { return b == 0; }))
            start += buffer;
        const size_t common = std::min(sent.size() - start, recorded.size());
        ASSERT_GE(common, songend) << "the device got less than the song";
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.begin() + long(common), sent.begin() + long(start)))
            << "the device got other samples than the recording";
    }
}

// A file that is not a song: nothing plays, no device opens, status 0.
TEST(playback, notasongreturnsquietly)
{
    tempdir dir;
    writefile(dir / "a.sng", {'S', 'Y', 'X', 1, 2, 3});
    const std::string raw = dir / "device.raw";
    runresult r = runquortun({"a.sng"}, dir.path, [raw] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(raw));
}

TEST(playback, missingsongisaruntimefailure)
{
    runresult r = runquortun({"nothere.sng"}, ".", [] { setenv("SDL_VIDEODRIVER", "dummy", 1); });
    EXPECT_EQ(r.out, "File not found.\n");
    EXPECT_EQ(r.status, 2);
}

namespace {

using colour = picture::colour;
const colour black{0, 0, 0}, white{255, 255, 255}, lightgrey{182, 182, 170}, blue{0, 0, 170},
    lightblue{0, 0, 255};

struct playwindow : testing::Test {
    xserver x;
    tempdir dir;
    void SetUp() override
    {
        needdisplay(x);
    }
};

}  // namespace

TEST_F(playwindow, songendsbyitself)
{
    writefile(dir / "a.sng", shortsong(50));
    windowed w(x, {"a.sng"}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window appeared; the program said: " << w.finish().out;
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(playwindow, screenandescape)
{
    writefile(dir / "a.sng", shortsong(3000));  // a minute: it must be Escape that ends it
    windowed w(x, {"a.sng"}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window appeared; the program said: " << w.finish().out;
    // Wait until the title band has moved (blue on row 4).
    picture p = waitforpicture(x, w, [](const picture &p) { return p.width == 640 && p.at(320, 4 * 8 + 3) == blue; });
    ASSERT_EQ(p.width, 640);

    EXPECT_EQ(p.at(0, 7), white) << "the top-left readout on white";
    EXPECT_EQ(p.at(69 * 8 + 3, 3), white) << "the full blocks of the title line";
    EXPECT_EQ(p.at(0, 8), lightgrey) << "P of Playing, light grey";
    EXPECT_EQ(p.at(100, 3 * 8 + 6), lightblue) << "lower half block above the band";
    EXPECT_EQ(p.at(100, 3 * 8 + 1), black);
    EXPECT_EQ(p.at(100, 5 * 8 + 1), lightblue) << "upper half block below the band";
    EXPECT_EQ(p.at(100, 6 * 8 + 6), white) << "white halves round the voice rows";
    EXPECT_EQ(p.at(100, 10 * 8 + 1), white);
    EXPECT_EQ(p.at(17 * 8, 7 * 8), lightgrey) << "voice rows on light grey";
    EXPECT_EQ(p.at(79 * 8, 9 * 8), lightgrey);
    EXPECT_EQ(p.at(0, 17 * 8), lightgrey) << "F of the history heading";

    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0) << "Escape ends playback and the program";
}
