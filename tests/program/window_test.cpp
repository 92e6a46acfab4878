// The file selector in its window on a virtual X display: walking the tree,
// recording and playing the chosen songs, the keys, and the end.
#include <gtest/gtest.h>

#include <set>

#include "program/xwindow.h"
#include "support/songbytes.h"

namespace {

using colour = picture::colour;
const colour black{0, 0, 0}, white{255, 255, 255}, red{145, 0, 0}, green{0, 145, 0}, lightblue{0, 0, 255};

// Start directory: "..", sub/ (holding c.sng), a.sng, b.sng and z.sng,
// which is not a song. Listed in that order.
struct selectorwindow : testing::Test {
    xserver x;
    tempdir dir;
    void SetUp() override
    {
        needdisplay(x);
        if (IsSkipped() || HasFailure())
            return;
        std::filesystem::create_directory(dir / "sub");
        writefile(dir / "a.sng", song(2, 80, true));
        writefile(dir / "b.sng", song(3, 60, false));
        writefile(dir / "sub/c.sng", song(1, 70, true));
        writefile(dir / "z.sng", {'S', 'Y', 'X', 1, 2, 3});
    }
    static std::vector<uint8_t> song(int voices, int frames, bool sid)
    {
        return songbytes::makesong(songbytes::tune(voices, frames, sid), sid ? "CYN" : "SYN", true, false).bytes();
    }
    void keys(const std::vector<std::string> &names)
    {
        for (const std::string &k : names)
            presskey(x, k);
    }
};

// The selector's title line, white on black: full blocks in cells 0 and 1
// and 70 to 73, a blank in cell 69 (where the play screen's has a block).
bool selectorshown(const picture &p)
{
    return p.width == 640 && p.at(3, 3) == white && p.at(2 * 8 + 3, 3) == black &&
           p.at(69 * 8 + 3, 3) == black && p.at(70 * 8 + 3, 3) == white;
}

// Waits up to 20 seconds for a WAV file to be finished (its size fields
// written last).
bool finishedwav(const std::string &path)
{
    for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> b = readfile(path);
        if (b.size() >= 44 && (b[4] | b[5] | b[6] | b[7]))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<uint8_t> batchrecording(const std::string &song)
{
    tempdir other;
    runquortun({song, other / "ref.wav"});
    return readfile(other / "ref.wav");
}

// A box's text row, read as screentext reads text on black: the box's
// colour, green or red, taken for black.
std::string boxtext(picture p, colour box)
{
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        if (colour{uint8_t(p.rgb[i]), uint8_t(p.rgb[i + 1]), uint8_t(p.rgb[i + 2])} == box)
            p.rgb[i] = p.rgb[i + 1] = p.rgb[i + 2] = 0;
    return screentext(p, 25);
}

std::string greenboxtext(const picture &p)
{
    return boxtext(p, green);
}

}  // namespace

// S records the selected song next to it before anything has played; the
// file is the batch recording of the same song.
TEST_F(selectorwindow, recordsthesongnexttoit)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"Down", "Down", "s"});
    ASSERT_TRUE(finishedwav(dir / "a.wav"));
    EXPECT_TRUE(readfile(dir / "a.wav") == batchrecording(dir / "a.sng"));
    waitforpicture(x, w, selectorshown);
    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Recordings made after a song was played, and after another recording,
// are still the batch recordings of their songs: nothing the earlier songs
// left in the voices or the frame countdown reaches them. The slow song
// played first leaves most of a 9600-sample frame counted down.
TEST_F(selectorwindow, everyrecordingsoundsasthebatchone)
{
    std::filesystem::copy_file(std::string(FAULTS) + "/selector-recording-after-a-slow-song.sng", dir / "slow.sng");
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"Down", "Down", "Down", "Down", "Return"});  // "..", sub, a, b, slow
    waitforpicture(x, w, [](const picture &p) { return !selectorshown(p); });
    presskey(x, "Escape");
    waitforpicture(x, w, selectorshown);
    keys({"Up", "Up", "s"});
    ASSERT_TRUE(finishedwav(dir / "a.wav"));
    EXPECT_TRUE(readfile(dir / "a.wav") == batchrecording(dir / "a.sng")) << "after playing";
    waitforpicture(x, w, selectorshown);
    keys({"Down", "s"});
    ASSERT_TRUE(finishedwav(dir / "b.wav"));
    EXPECT_TRUE(readfile(dir / "b.wav") == batchrecording(dir / "b.sng")) << "after recording";
    waitforpicture(x, w, selectorshown);
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// A link and a FIFO at the WAV names: each is replaced by the recording
// when it is complete; the file the link led to is untouched, and the FIFO
// holds nothing up.
TEST_F(selectorwindow, whatstandsatthewavnameisreplaced)
{
    const std::vector<uint8_t> precious(1000, 0x5A);
    writefile(dir / "sub/precious.wav", precious);
    std::filesystem::create_symlink("sub/precious.wav", dir / "a.wav");
    ASSERT_EQ(mkfifo((dir / "b.wav").c_str(), 0644), 0);
    auto replaced = [](const std::filesystem::path &path) {
        for (int i = 0; i < 200 && !std::filesystem::is_regular_file(std::filesystem::symlink_status(path)); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
    };
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"Down", "Down", "s"});
    ASSERT_TRUE(replaced(dir / "a.wav"));
    EXPECT_TRUE(readfile(dir / "a.wav") == batchrecording(dir / "a.sng"));
    EXPECT_TRUE(readfile(dir / "sub/precious.wav") == precious);
    waitforpicture(x, w, selectorshown);
    keys({"Down", "s"});
    ASSERT_TRUE(replaced(dir / "b.wav"));
    EXPECT_TRUE(readfile(dir / "b.wav") == batchrecording(dir / "b.sng"));
    waitforpicture(x, w, selectorshown);
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// Into sub and back out through "..": each recording lands in the
// directory the selector shows.
TEST_F(selectorwindow, walksthetree)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"Down", "Return", "Down", "s"});
    ASSERT_TRUE(finishedwav(dir / "sub/c.wav")) << "recorded in sub";
    EXPECT_TRUE(readfile(dir / "sub/c.wav") == batchrecording(dir / "sub/c.sng"));
    waitforpicture(x, w, selectorshown);
    keys({"Up", "Return", "Down", "Down", "Down", "s"});
    ASSERT_TRUE(finishedwav(dir / "b.wav")) << "recorded back in the start directory";
    EXPECT_FALSE(std::filesystem::exists(dir / "sub/b.wav"));
    waitforpicture(x, w, selectorshown);
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// Return plays the song (it repeats until Escape); afterwards the selector
// shows the same list with the same entry selected.
TEST_F(selectorwindow, playsandcomesbacktothesameentry)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"Down", "Down", "Down"});
    // b.sng selected: the bar, light red on light blue, on the fourth list row.
    const picture before = waitforpicture(x, w, [](const picture &p) { return p.at(2, 5 * 8 + 3) == lightblue; });
    ASSERT_EQ(before.at(2, 5 * 8 + 3), lightblue);
    presskey(x, "Return");
    picture playing = waitforpicture(x, w, [&](const picture &p) { return !selectorshown(p); });
    EXPECT_FALSE(selectorshown(playing)) << "the play screen";
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past the song's end (1.6 s)
    EXPECT_FALSE(selectorshown(screenshot(x, w))) << "from the selector a song repeats until Escape";
    presskey(x, "Escape");
    picture after = waitforpicture(x, w, [&](const picture &p) { return p.rgb == before.rgb; });
    EXPECT_EQ(after.rgb, before.rgb);
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// The window is named for the taskbar: the program, and the song before it
// while one plays.
TEST_F(selectorwindow, thewindownamesthesong)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    auto named = [&](const std::string &name) {
        std::string now;
        for (int i = 0; i < 100 && now != name; i++) {
            now = x.run({"timeout", "5", "xdotool", "getwindowname", w.window}).out;
            now = now.substr(0, now.find('\n'));
            if (now != name)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return now;
    };
    waitforpicture(x, w, selectorshown);
    EXPECT_EQ(named("quortun"), "quortun");
    keys({"Down", "Down", "Return"});
    EXPECT_EQ(named("a.sng - quortun"), "a.sng - quortun");
    presskey(x, "Escape");
    EXPECT_EQ(named("quortun"), "quortun");
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// A file that is not a song: a red box that waits for a key, then the end
// of the program, normally.
TEST_F(selectorwindow, rejectedrecordingendstheprogram)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"End", "s"});
    const std::string text = "?No SID-DUMP file  ERROR";
    const int col = 39 - int(text.size()) / 2, left = col * 8, right = (col + int(text.size()) + 1) * 8;
    picture p = waitforpicture(x, w, [&](const picture &p) { return p.at(left + 2, 25 * 8 + 2) == red; });
    EXPECT_EQ(p.at(left + 4, 24 * 8 + 4), white) << "frame corner";
    EXPECT_EQ(p.at(left + 3, 24 * 8 + 4), red);
    EXPECT_EQ(p.at(left + 4, 25 * 8 + 2), white) << "left side";
    EXPECT_EQ(p.at(right + 4, 26 * 8 + 4), white) << "bottom right corner";
    EXPECT_EQ(p.at(right + 5, 26 * 8 + 4), red);
    EXPECT_EQ(p.at(left - 1, 25 * 8 + 4), black) << "the rest of the screen black";
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        colour c{uint8_t(p.rgb[i]), uint8_t(p.rgb[i + 1]), uint8_t(p.rgb[i + 2])};
        ASSERT_TRUE(c == black || c == red || c == white) << "pixel " << i / 3;
    }
    EXPECT_TRUE(w.running()) << "the box waits for a key";
    presskey(x, "space");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readfile(dir / "z.wav").size(), 44u);
}

// A song whose recording would pass what a WAV header can say (16385
// frames of 65536 samples, 262145 blocks; 262143 at most) is refused
// before the work, as a rejected song is: a red box that names the limit
// and waits for a key, then the end of the program, normally; the file
// that stood at the WAV name stays as it was and nothing is left beside
// it. (A file-size limit keeps a program that records it anyway from
// writing 4 GiB here.)
TEST_F(selectorwindow, recordingpasta4gibwavisrefused)
{
    std::filesystem::copy_file(std::string(FAULTS) + "/recording-past-4-gib-from-a-24-byte-song.sng", dir / "big.sng");
    const std::vector<uint8_t> standing(5000, 0x3C);
    writefile(dir / "big.wav", standing);
    const std::set<std::string> before = namesin(dir.path);
    windowed w(x, {}, dir.path, [] {
        rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"End", "Up", "s"});  // "..", sub, a, b, big, z
    const std::string text = "\xB3?WAV Over 4 GiB  ERROR\xB3";
    auto refused = [&](const picture &p) { return boxtext(p, red).find(text) != std::string::npos; };
    picture p = waitforpicture(x, w, refused);
    EXPECT_TRUE(refused(p)) << boxtext(p, red);
    EXPECT_TRUE(w.running()) << "the box waits for a key";
    presskey(x, "space");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readfile(dir / "big.wav") == standing);
    EXPECT_EQ(namesin(dir.path), before);
}

// Escape while a song records: the recording stops, the file that stood at
// the WAV name stays as it was, nothing is left beside it, and a box says
// so; after a key the list comes back with the same entry selected.
TEST_F(selectorwindow, escapestopsarecording)
{
    // Three hours of eight voices: some seconds of recording even at the
    // batch recording's speed, and Escape comes in the first of them.
    songbytes::songimage hours = songbytes::makesong(songbytes::tune(8, 3 * 3600, true), "CYN", true, false);
    hours.framerate = 1;
    writefile(dir / "long.sng", hours.bytes());
    const std::vector<uint8_t> standing(5000, 0x3C);
    writefile(dir / "long.wav", standing);
    const std::set<std::string> before = namesin(dir.path);
    auto boxsays = [](const std::string &text) {
        return [text](const picture &p) { return greenboxtext(p).find(text) != std::string::npos; };
    };
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"End", "Up", "s"});  // "..", sub, a, b, long, z
    picture p = waitforpicture(x, w, boxsays("Recording long.sng to long.wav"));
    ASSERT_TRUE(boxsays("Recording long.sng to long.wav")(p)) << greenboxtext(p);
    presskey(x, "Escape");
    p = waitforpicture(x, w, boxsays("\xB3Recording Stopped\xB3"));
    EXPECT_TRUE(boxsays("\xB3Recording Stopped\xB3")(p)) << greenboxtext(p);
    EXPECT_TRUE(w.running()) << "the box waits for a key";
    presskey(x, "space");
    // long.sng still selected: the bar on the fifth list row.
    auto listshown = [](const picture &p) { return selectorshown(p) && p.at(2, 6 * 8 + 3) == lightblue; };
    EXPECT_TRUE(listshown(waitforpicture(x, w, listshown)));
    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readfile(dir / "long.wav") == standing);
    EXPECT_EQ(namesin(dir.path), before);
}

// A key pressed while S records waits for the selector, as keys do while
// it draws: Up during the recording of long.sng, pressed while the file is
// still being written and with the recording going on well after it, and
// once "Recording Done" has been seen the bar has moved up to b.sng.
TEST_F(selectorwindow, keysduringarecordingwaitfortheselector)
{
    // An hour of eight voices: about two seconds of recording in the window,
    // as long as the same batch recording takes.
    songbytes::songimage hour = songbytes::makesong(songbytes::tune(8, 3600, true), "CYN", true, false);
    hour.framerate = 1;
    writefile(dir / "long.sng", hour.bytes());
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    keys({"End", "Up", "s"});  // "..", sub, a, b, long, z
    picture p = waitforpicture(
        x, w, [](const picture &p) { return greenboxtext(p).find("Recording long.sng") != std::string::npos; });
    ASSERT_NE(greenboxtext(p).find("Recording long.sng to long.wav"), std::string::npos) << greenboxtext(p);
    presskey(x, "Up");
    // The program takes an event every block, thousands a second: a
    // recording still going a while after the key has had it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool during = writesin(w.pid, dir.path.string()) && !std::filesystem::exists(dir / "long.wav");
    ASSERT_TRUE(during) << "the recording ended before the key could be pressed during it";
    for (int i = 0; i < 1200 && !std::filesystem::exists(dir / "long.wav"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(dir / "long.wav")) << "the recording did not end in two minutes";
    // b.sng selected: the bar on the fourth list row, and no longer on the fifth.
    auto movedup = [](const picture &p) {
        return selectorshown(p) && p.at(2, 5 * 8 + 3) == lightblue && p.at(2, 6 * 8 + 3) != lightblue;
    };
    EXPECT_TRUE(movedup(waitforpicture(x, w, movedup))) << "the selector acted on the key pressed during the recording";
    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// The keypad's Enter does nothing; Alt+Return switches to full screen and
// back to the same picture; Escape ends the program.
TEST_F(selectorwindow, keys)
{
    windowed w(x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    const picture first = waitforpicture(x, w, selectorshown);
    keys({"KP_Enter", "alt+Return"});
    picture full = waitforpicture(x, w, [&](const picture &p) { return p.rgb != first.rgb; });
    EXPECT_NE(full.rgb, first.rgb) << "full screen shows the picture scaled";
    EXPECT_TRUE(w.running()) << "keypad Enter ended the program";
    presskey(x, "alt+Return");
    picture back = waitforpicture(x, w, [&](const picture &p) { return p.rgb == first.rgb; });
    EXPECT_EQ(back.rgb, first.rgb) << "windowed again, the same picture and the same selection";
    presskey(x, "Escape");
    EXPECT_EQ(w.finish().status, 0);
}

// The program ends in the directory it started in; when that directory is
// gone by then, the end is a failure of its own.
TEST_F(selectorwindow, startdirectorygonebytheend)
{
    std::filesystem::create_directory(dir / "start");
    windowed w(x, {}, dir / "start");
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    waitforpicture(x, w, selectorshown);
    presskey(x, "Return");  // "..", the only entry: up into dir, or not yet; either way
    std::filesystem::remove(dir / "start");
    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.out, "Disk write error.\n");
    EXPECT_EQ(r.status, 101);
}

// Three and more arguments are the selector too; the arguments are not
// looked at.
TEST_F(selectorwindow, threeargumentsaretheselector)
{
    windowed w(x, {"missing.sng", "out.wav", "extra"}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    picture p = waitforpicture(x, w, selectorshown);
    EXPECT_TRUE(selectorshown(p));
    presskey(x, "Escape");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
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
