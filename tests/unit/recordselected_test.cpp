// Recording from the selector, in process: the box, the file, the hand-over.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/output.h"
#include "console/screen.h"
#include "enginestate.h"
#include "intempdir.h"
#include "player/tune.h"
#include "selector/selectscreen.h"
#include "shell/recorder.h"
#include "shell/recordselected.h"
#include "songload.h"
#include "synth/wavebuild.h"

namespace fs = std::filesystem;

TEST(recordpercent, afterblocks)
{
    // A 10-frame song at 50 frames a second from a countdown of 0: after
    // blocks one, two and three the position is 5, 9 and 13.
    EXPECT_EQ(recordpercent(5, 10), 50);
    EXPECT_EQ(recordpercent(9, 10), 90);
    EXPECT_EQ(recordpercent(13, 10), 130);
    EXPECT_EQ(recordpercent(57, 100), 57);
    EXPECT_EQ(recordpercent(300, 100), 300 - 256) << "shown in 8 bits";
    EXPECT_EQ(recordpercent(50000000, 100000000), uint8_t(uint32_t(50000000u * 100u) / 100000000u))
        << "counted in 32 bits";
}

namespace {

struct recording : intempdir {
    void SetUp() override
    {
        intempdir::SetUp();
        resetengine(tune);
        loaddefaultwaves(tune);
        memset(console.textscreen, 0, sizeof console.textscreen);
    }
    void TearDown() override
    {
        intempdir::TearDown();
        releasesong(songinfo);
        recordprogress.clock = SDL_GetTicks;
    }
    static std::string row(int y, int x, int count)
    {
        std::string s;
        for (int i = 0; i < count; i++)
            s += char(console.textscreen[y * 80 + x + i] & 0xFF);
        return s;
    }
    static void write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        FILE *f = fopen(name.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

}  // namespace

TEST_F(recording, recordsnexttothesong)
{
    write("my.song.sng", songbytes::makesong(songbytes::tune(2, 10, true), "CYN", true, false).bytes());
    songinfo.filename = "my.song.sng";
    selector.choicename = "my.song";
    playstate.looping = true;
    recordselected();
    EXPECT_TRUE(playstate.looping) << "the selector goes on";
    EXPECT_EQ(row(25, 32, 16), "\xB3Recording Done\xB3");
    EXPECT_EQ(console.textscreen[25 * 80 + 33] >> 8, 0x2F);
    ASSERT_TRUE(fs::exists("my.song.wav"));
    EXPECT_EQ(fs::file_size("my.song.wav"), 44u + 3 * 16384u);
}

TEST_F(recording, rejectedsongendstheloop)
{
    write("not.sng", {'S', 'Y', 'X', 1, 2});
    std::vector<uint8_t> nine = songbytes::makesong(songbytes::tune(1, 10, false), "SYN", true, false).bytes();
    nine[3] = 0x19;
    write("nine.sng", nine);

    // A key for the red box to take.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    SDL_PushEvent(&key);

    songinfo.filename = "not.sng";
    selector.choicename = "not";
    playstate.looping = true;
    recordselected();
    EXPECT_FALSE(playstate.looping);
    EXPECT_EQ(row(25, 27, 26), "\xB3?No SID-DUMP file  ERROR\xB3");
    EXPECT_EQ(console.textscreen[25 * 80 + 30] >> 8, 0x4F) << "white on red";
    EXPECT_EQ(fs::file_size("not.wav"), 44u);

    // A bad voice count says nothing: the progress box stays.
    songinfo.filename = "nine.sng";
    selector.choicename = "nine";
    playstate.looping = true;
    recordselected();
    EXPECT_FALSE(playstate.looping);
    EXPECT_EQ(row(25, 22, 36), "\xB3" "000%|Recording nine.sng to nine.wav");
    EXPECT_EQ(fs::file_size("nine.wav"), 44u);
    SDL_Quit();
}

// A song whose recording a WAV header cannot say (16385 frames of 65536
// samples, 262145 blocks) is refused before the work, in a red box that
// waits for a key, and ends the selector loop as a rejected song does;
// whatever stood at the WAV name stays, and nothing is left beside it.
TEST_F(recording, pasta4gibwavisrefused)
{
    songbytes::songimage big = songbytes::makesong(songbytes::framelist(16385, {voicerec{}}), "SYN", true, true);
    big.framerate = 65535;
    write("big.sng", big.bytes());
    write("big.wav", {'k', 'e', 'p', 't'});
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    SDL_PushEvent(&key);

    songinfo.filename = "big.sng";
    selector.choicename = "big";
    playstate.looping = true;
    // A recorder that went on would write 4 GiB here: under a file-size
    // limit its first MiB fails instead, and the failure ends the test
    // program.
    rlimit fsize;
    getrlimit(RLIMIT_FSIZE, &fsize);
    const rlimit small{1 << 20, fsize.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
    recordselected();
    signal(SIGXFSZ, xfsz);
    setrlimit(RLIMIT_FSIZE, &fsize);
    EXPECT_FALSE(playstate.looping);
    EXPECT_EQ(row(25, 28, 24), "\xB3?WAV Over 4 GiB  ERROR\xB3");
    EXPECT_EQ(console.textscreen[25 * 80 + 30] >> 8, 0x4F) << "white on red";
    EXPECT_EQ(fs::file_size("big.wav"), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), {}), 2);
    SDL_Quit();
}

// Keys pressed while a recording runs are left for the selector, in the
// order they came, whether the recording ends by itself or by Escape (the
// box that says so takes a key of its own); Escape and what is not a key
// press are not. The song takes three blocks, and the keys are taken with
// the pictures, at the latest with the last one: the one pushed for after
// it still comes after the others.
TEST_F(recording, keysduringarecordingwaitfortheselector)
{
    write("a.sng", songbytes::makesong(songbytes::tune(2, 10, true), "CYN", true, false).bytes());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    auto push = [](Uint8 type, SDLKey sym) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    };
    auto queued = [] {
        std::vector<SDLKey> keys;
        for (SDL_Event e; SDL_PollEvent(&e) == 1;)
            if (e.type == SDL_KEYDOWN)
                keys.push_back(e.key.keysym.sym);
        return keys;
    };
    songinfo.filename = "a.sng";
    selector.choicename = "a";

    push(SDL_KEYDOWN, SDLK_DOWN);
    push(SDL_KEYUP, SDLK_DOWN);
    push(SDL_KEYDOWN, SDLK_s);
    push(SDL_KEYDOWN, SDLK_END);  // after the last block: still queued
    playstate.looping = true;
    recordselected();
    EXPECT_TRUE(playstate.looping);
    EXPECT_EQ(row(25, 32, 16), "\xB3Recording Done\xB3");
    EXPECT_EQ(fs::file_size("a.wav"), 44u + 3 * 16384u);
    EXPECT_EQ(queued(), (std::vector<SDLKey>{SDLK_DOWN, SDLK_s, SDLK_END}));

    fs::remove("a.wav");
    push(SDL_KEYDOWN, SDLK_UP);
    push(SDL_KEYDOWN, SDLK_ESCAPE);
    push(SDL_KEYDOWN, SDLK_SPACE);  // for the box
    push(SDL_KEYDOWN, SDLK_HOME);
    recordselected();
    EXPECT_TRUE(playstate.looping);
    EXPECT_EQ(row(25, 31, 19), "\xB3Recording Stopped\xB3");
    EXPECT_FALSE(fs::exists("a.wav"));
    EXPECT_EQ(queued(), (std::vector<SDLKey>{SDLK_UP, SDLK_HOME}));
    SDL_Quit();
}

// Every recording starts from the same engine state: what an earlier song
// left in the voices and the frame countdown does not reach the next one.
TEST_F(recording, thesamesonggivesthesamesamples)
{
    songbytes::songimage slow = songbytes::makesong(songbytes::tune(3, 37, true), "CYN", true, false);
    slow.framerate = 7;  // leaves most of a 6857-sample frame to count down
    write("slow.sng", slow.bytes());
    write("b.sng", songbytes::makesong(songbytes::tune(2, 20, false), "SYN", false, false).bytes());
    auto record = [](const std::string &name) {
        songinfo.filename = name + ".sng";
        selector.choicename = name;
        recordselected();
        std::ifstream in(name + ".wav", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<char> first = record("b");
    record("slow");
    EXPECT_TRUE(record("b") == first);
}

namespace {

// A clock that runs with the song: msperframe milliseconds for every frame
// the recording has passed, so that each block takes the same time on
// every run. Read just after every picture, it notes what the window shows.
struct pictureseen {
    uint32_t ms;
    uint32_t frame;
    std::string row;  // the box's row as last shown
};
uint32_t msperframe;
uint32_t picturesnoted;
std::vector<pictureseen> seen;

std::string shownboxrow()
{
    std::string s;
    for (int i = 25; i < 56; i++)
        s += char(console.lastscreen[25 * 80 + i] & 0xFF);
    return s;
}

uint32_t songclock()
{
    const uint32_t now = playstate.frame * msperframe;
    if (recordprogress.pictures != picturesnoted) {
        picturesnoted = recordprogress.pictures;
        seen.push_back({now, playstate.frame, shownboxrow()});
    }
    return now;
}

std::string boxrowat(uint8_t percent)
{
    return "\xB3" + std::string(1, char('0' + percent / 100)) + char('0' + percent / 10 % 10) +
           char('0' + percent % 10) + "%|Recording t.sng to t.wav\xB3";
}

}  // namespace

// The box is shown again at most once every 50 ms of its clock, with the
// percentage of the block just written, and after the last block always,
// however soon: a 100-frame song takes 24 blocks, whose positions run from
// 5 to 103, and the last picture before "Recording Done" shows 103%.
TEST_F(recording, theboxisshownatmostonceevery50ms)
{
    write("t.sng", songbytes::makesong(songbytes::tune(2, 100, true), "CYN", true, false).bytes());
    songinfo.filename = "t.sng";
    selector.choicename = "t";
    struct pace {
        uint32_t msperframe;
        uint32_t pictures;
    };
    const pace paces[] = {
        {0, 1},    // the clock stands still: the last picture alone
        {1, 2},    // 52 frames to a picture, and the last
        {4, 8},    // 13 to 17 frames to a picture; the last 16 ms after the one before
        {13, 24},  // every block takes 50 ms or more: a picture a block
    };
    recordprogress.clock = songclock;
    for (const pace &p : paces) {
        msperframe = p.msperframe;
        picturesnoted = 0;
        seen.clear();
        recordselected();
        EXPECT_EQ(row(25, 32, 16), "\xB3Recording Done\xB3");
        ASSERT_EQ(recordprogress.pictures, p.pictures) << p.msperframe << " ms a frame";
        ASSERT_EQ(seen.size(), p.pictures) << "the clock is read after every picture";
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].row, boxrowat(recordpercent(seen[i].frame, 100))) << "picture " << i;
            if (i + 1 < seen.size()) {
                EXPECT_GE(seen[i].ms - (i ? seen[i - 1].ms : 0), progressinterval) << "picture " << i;
            }
        }
        EXPECT_EQ(seen.back().frame, 103u);
        EXPECT_EQ(seen.back().row, boxrowat(103)) << "the last picture before Done";
        EXPECT_EQ(fs::file_size("t.wav"), 44u + 24 * 16384u);
        fs::remove("t.wav");
    }
}
