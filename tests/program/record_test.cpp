#include <gtest/gtest.h>

#include <cstring>

#include "program/run.h"
#include "support/songbytes.h"
#include "support/wavbytes.h"

using songbytes::makesong;
using songbytes::songimage;
using songbytes::tune;
using wavbytes::get32;

// Everything but the two size fields is fixed: PCM, stereo, 48000 Hz,
// 16 bits.
static void expectheader(const std::vector<uint8_t> &wav)
{
    ASSERT_GE(wav.size(), 44u);
    const uint8_t fixed[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                               16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0,
                               4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::vector<uint8_t> h(wav.begin(), wav.begin() + 44);
    memset(h.data() + 4, 0, 4);
    memset(h.data() + 40, 0, 4);
    EXPECT_EQ(h, std::vector<uint8_t>(fixed, fixed + 44));
    EXPECT_EQ(get32(wav, 4), wav.size() - 8);
    EXPECT_EQ(get32(wav, 40), wav.size() - 44);
}

struct recording {
    runresult run;
    std::vector<uint8_t> wav;
};

static recording record(const std::vector<uint8_t> &songfile)
{
    tempdir dir;
    writefile(dir / "a.sng", songfile);
    recording r{runquortun({"a.sng", "b.wav"}, dir.path), {}};
    r.wav = readfile(dir / "b.wav");
    return r;
}

TEST(record, writesheaderandwholeblocks)
{
    recording r = record(makesong(tune(3, 100, false), "SYN", true, false).bytes());
    EXPECT_EQ(r.run.out, "Recording a.sng to b.wav\nRecording Done\n");
    EXPECT_EQ(r.run.status, 0);
    expectheader(r.wav);
    EXPECT_EQ((r.wav.size() - 44) % 16384, 0u);
}

// The block in which the last frame is fetched is written whole: a song
// ending at sample (frames - 1) * samplesperframe needs that many blocks.
TEST(record, blockcountfollowsthelastfetch)
{
    struct {
        int frames;
        uint16_t framerate;
        size_t blocks;
    } cases[] = {
        {100, 50, 24},  // 96000 samples; the last block ends 2304 after the song
        {1, 50, 1},
        {100, 60, 20},
        {43, 44, 12},   // 1090 samples per frame, the remainder dropped
        {5, 1, 47},     // 48000 samples per frame
    };
    for (auto c : cases) {
        songimage s = makesong(tune(2, c.frames, true), "CYN", true, false);
        s.framerate = c.framerate;
        recording r = record(s.bytes());
        EXPECT_EQ(r.wav.size(), 44 + c.blocks * 16384) << c.frames << " frames at " << c.framerate;
    }
}

// Layout and packing change how a song is stored, not how it sounds.
TEST(record, layoutsandpackingsoundthesame)
{
    for (bool sid : {false, true}) {
        std::vector<uint8_t> first;
        for (bool contiguous : {true, false})
            for (bool packed : {false, true}) {
                recording r = record(makesong(tune(5, 120, sid), sid ? "CYN" : "SYN", contiguous, packed).bytes());
                EXPECT_EQ(r.run.out, "Recording a.sng to b.wav\nRecording Done\n");
                if (first.empty())
                    first = r.wav;
                EXPECT_TRUE(r.wav == first) << "sid " << sid << " contiguous " << contiguous
                                           << " packed " << packed;
            }
    }
}

// The same registers mean different things in the two dialects.
TEST(record, dialectschangethesound)
{
    recording native = record(makesong(tune(3, 50, false), "SYN", true, false).bytes());
    recording sid = record(makesong(tune(3, 50, false), "CYN", true, false).bytes());
    EXPECT_EQ(native.wav.size(), sid.wav.size());
    EXPECT_FALSE(native.wav == sid.wav);
}

// A rejected song leaves the bare header with both sizes 0 and ends
// normally; only a bad voice count says nothing.
TEST(record, rejectedsongsleavethebareheader)
{
    songimage good = makesong(tune(3, 20, false), "SYN", true, false);
    good.title = "tune";
    auto withbytes = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> patch) {
        for (size_t i = 0; i < patch.size(); i++)
            b.at(at + i) = patch[i];
        return b;
    };
    auto packed = [&](uint32_t unpacked) {
        songimage s = makesong(tune(3, 20, false), "SYN", true, true);
        s.title = "tune";
        std::vector<uint8_t> b = s.bytes();
        return withbytes(b, 12, {uint8_t(unpacked), uint8_t(unpacked >> 8), uint8_t(unpacked >> 16),
                                 uint8_t(unpacked >> 24)});
    };
    const std::vector<uint8_t> plain = good.bytes();
    const uint32_t area = uint32_t(plain.size() - 16 - 4);  // title "tune"
    struct {
        const char *why;
        std::vector<uint8_t> file;
        std::string text;
    } cases[] = {
        {"lower-case signature", withbytes(plain, 0, {'s', 'y', 'n'}), "?No SID-DUMP file  ERROR\n"},
        {"other signature", withbytes(plain, 0, {'S', 'Y', 'X'}), "?No SID-DUMP file  ERROR\n"},
        {"empty file", {}, "?No SID-DUMP file  ERROR\n"},
        {"packed without size", packed(0), "?Compressed Data  ERROR\n"},
        {"unpacks one byte short", packed(area + 1), "?Decompression  ERROR\n"},
        {"unpacks one byte long", packed(area - 1), "?Decompression  ERROR\n"},
        {"voice nibble 0", withbytes(plain, 3, {0x00}), ""},
        {"voice nibble 9", withbytes(plain, 3, {0x09}), ""},
        {"packed, voice nibble 0", withbytes(packed(area), 3, {0x40}), ""},
        {"header cut short", std::vector<uint8_t>(plain.begin(), plain.begin() + 15),
         "?Truncated Header  ERROR\n"},
        {"title past the end", withbytes(plain, 10, {0xFF, 0xFF}), "?Truncated Header  ERROR\n"},
        {"frame rate 0", withbytes(plain, 4, {0, 0}), "?Frame Rate 0  ERROR\n"},
        {"no whole frame", std::vector<uint8_t>(plain.begin(), plain.begin() + 20 + 17),
         "?No Frame Data  ERROR\n"},
    };
    for (auto &c : cases) {
        recording r = record(c.file);
        EXPECT_EQ(r.run.out, "Recording a.sng to b.wav\n" + c.text) << c.why;
        EXPECT_EQ(r.run.status, 0) << c.why;
        ASSERT_EQ(r.wav.size(), 44u) << c.why;
        EXPECT_EQ(get32(r.wav, 4), 0u) << c.why;
        EXPECT_EQ(get32(r.wav, 40), 0u) << c.why;
    }
}

// A loop frame beyond the song only matters when it loops: a recording
// plays it to its end like any other.
TEST(record, loopframebeyondthesongstillrecords)
{
    songimage s = makesong(tune(2, 30, true), "CYN", false, false);
    recording plain = record(s.bytes());
    s.loopframe = 1000;
    recording odd = record(s.bytes());
    EXPECT_EQ(odd.run.out, "Recording a.sng to b.wav\nRecording Done\n");
    EXPECT_TRUE(odd.wav == plain.wav);
}

// An existing WAV file is replaced, not appended to.
TEST(record, overwritesanexistingfile)
{
    tempdir dir;
    writefile(dir / "a.sng", makesong(tune(1, 10, false), "SYN", true, false).bytes());
    writefile(dir / "b.wav", std::vector<uint8_t>(100000, 0x55));
    runresult r = runquortun({"a.sng", "b.wav"}, dir.path);
    EXPECT_EQ(r.status, 0);
    std::vector<uint8_t> wav = readfile(dir / "b.wav");
    EXPECT_EQ(wav.size(), 44u + 3 * 16384u);  // 9 frames of 960 samples fill 3 blocks
    expectheader(wav);
}
