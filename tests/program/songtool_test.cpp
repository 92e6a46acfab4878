// The song tool as its users run it: listings in, song files out, and the
// player's checks on the way back.
#include <gtest/gtest.h>

#include "program/run.h"

static runresult songtool(const std::vector<std::string> &args, const std::string &cwd)
{
    return runquortun(args, cwd, {}, SONGTOOL);
}

static const std::string listing = "signature CYN\n"
                                   "layout columns\n"
                                   "packed yes\n"
                                   "rate 60\n"
                                   "loop 1\n"
                                   "title Two voices\n"
                                   "voices 2\n"
                                   "frames\n"
                                   "4C45 80 41 FF 80  0630 00 11 C0 FF\n"
                                   "4C45 84 41 F0 70  0630 00 11 C0 FF\n"
                                   "0000 00 00 00 00  0000 00 00 00 00\n";

static void writetext(const std::string &path, const std::string &text)
{
    writefile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(songtool, listingroundtrips)
{
    tempdir dir;
    writetext(dir / "a.lst", "# comments and blank lines are passed over\n\n" + listing);
    runresult built = songtool({"build", "a.lst", "a.sng"}, dir.path);
    ASSERT_EQ(built.status, 0) << built.out;
    std::vector<uint8_t> song = readfile(dir / "a.sng");
    ASSERT_GE(song.size(), 16u);
    EXPECT_EQ(std::string(song.begin(), song.begin() + 4), "CYN\x42");  // 2 voices, columns, packed
    EXPECT_EQ(song[12], 36);  // unpacked size: 3 frames of 12 bytes

    runresult dumped = songtool({"dump", "a.sng"}, dir.path);
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.out, listing);
}

// The same frames in every layout and packing record the same sound.
TEST(songtool, formsofonesongsoundalike)
{
    tempdir dir;
    std::vector<uint8_t> first;
    for (const char *layout : {"contiguous", "columns"})
        for (const char *packed : {"no", "yes"}) {
            std::string text = listing;
            text.replace(text.find("columns"), 7, layout);
            text.replace(text.find("packed yes"), 10, std::string("packed ") + packed);
            writetext(dir / "a.lst", text);
            ASSERT_EQ(songtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
            ASSERT_EQ(runquortun({"a.sng", "a.wav"}, dir.path).status, 0);
            std::vector<uint8_t> wav = readfile(dir / "a.wav");
            if (first.empty())
                first = wav;
            EXPECT_TRUE(wav == first) << layout << ", packed " << packed;
        }
}

TEST(songtool, saysclearlywhatiswrong)
{
    tempdir dir;
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    struct {
        const char *why;
        std::string listing;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"short frame", "voices 2\nframes\n4C45 80 41 FF 80\n", {"build", "a.lst", "a.sng"}, 1,
         "line 3: 2 voices expected, 1 found"},
        {"bad byte", "frames\n4C45 80 41 FG 80\n", {"build", "a.lst", "a.sng"}, 1,
         "line 2: four bytes of two hex digits expected"},
        {"unknown directive", "tempo 120\n", {"build", "a.lst", "a.sng"}, 1, "line 1: unknown directive"},
        {"no frames", "voices 1\n", {"build", "a.lst", "a.sng"}, 1, "line 2: no frames"},
        {"nine voices", "voices 9\n", {"build", "a.lst", "a.sng"}, 1, "1 to 8 voices expected"},
        {"not a song", listing, {"dump", "bad.sng"}, 1, "bad.sng: ?No SID-DUMP file  ERROR"},
        {"missing song", listing, {"dump", "none.sng"}, 1, "none.sng: No such file or directory"},
        {"no command", listing, {"make"}, 2, "usage: songtool"},
    };
    for (auto &c : cases) {
        writetext(dir / "a.lst", c.listing);
        // Standard error is what the tool says; look at it through a shell.
        std::string command = std::string(SONGTOOL);
        for (auto &a : c.args)
            command += " " + a;
        runresult r = runquortun({"-c", command + " 2>&1"}, dir.path, {}, "/bin/sh");
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.why << ": " << r.out;
    }
}

TEST(songtool, neverwritesoveritsinput)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    EXPECT_EQ(songtool({"build", "a.lst", "./a.lst"}, dir.path).status, 1);
    std::vector<uint8_t> kept = readfile(dir / "a.lst");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), listing);
}

TEST(songtool, info)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(songtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
    runresult r = songtool({"info", "a.sng"}, dir.path);
    EXPECT_EQ(r.status, 0);
    const size_t stored = readfile(dir / "a.sng").size() - 16 - 10;
    char packed[80];
    snprintf(packed, sizeof packed, "packed      yes, %zu bytes for 36 (%.1f%%)\n", stored, 100.0 * double(stored) / 36);
    EXPECT_EQ(r.out, std::string("signature   CYN (SID-style control)\n"
                                 "voices      2\n"
                                 "layout      columns\n") +
                         packed +
                         "frame rate  60 per second\n"
                         "frames      3\n"
                         "loop frame  1\n"
                         "duration    0:00.05\n"
                         "title       Two voices\n");
}

// Check says what the player would do with each song, and fails when it
// would reject one.
TEST(songtool, check)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(songtool({"build", "a.lst", "good.sng"}, dir.path).status, 0);
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    std::vector<uint8_t> nine = readfile(dir / "good.sng");
    nine[3] = (nine[3] & 0xF0) | 9;
    writefile(dir / "nine.sng", nine);

    runresult good = songtool({"check", "good.sng"}, dir.path);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "good.sng: ok, 3 frames of 2 voices\n");

    runresult all = songtool({"check", "good.sng", "bad.sng", "nine.sng"}, dir.path);
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, "good.sng: ok, 3 frames of 2 voices\n"
                       "bad.sng: ?No SID-DUMP file  ERROR\n"
                       "nine.sng: bad voice count 9 (1 to 8 play): the player plays nothing\n");
}

// The demo songs converted every way play exactly as they were.
TEST(songtool, conversionsplayalike)
{
    tempdir dir;
    for (const char *name : {"harbour", "parade"}) {
        const std::string original = std::string(EXAMPLES) + "/" + name + ".sng";
        ASSERT_EQ(runquortun({original, "original.wav"}, dir.path).status, 0);
        const std::vector<uint8_t> sound = readfile(dir / "original.wav");
        struct {
            std::vector<std::string> first, second;
            uint8_t flags;  // layout and packing bits of the result
        } cases[] = {
            {{"unpack", original, "u.sng"}, {"pack", "u.sng", "p.sng"}, 0},
            {{"unpack", original, "u.sng", "--columns"}, {"pack", "u.sng", "p.sng"}, 0x40},
            {{"unpack", original, "u.sng", "--contiguous"}, {"pack", "u.sng", "p.sng"}, 0x50},
            {{"pack", original, "u.sng", "--columns"}, {"unpack", "u.sng", "p.sng", "--contiguous"}, 0x10},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.first[0] + " " + (c.first.size() > 3 ? c.first[3] : "") +
                         ", " + c.second[0] + " " + (c.second.size() > 3 ? c.second[3] : ""));
            ASSERT_EQ(songtool(c.first, dir.path).status, 0);
            ASSERT_EQ(songtool(c.second, dir.path).status, 0);
            std::vector<uint8_t> song = readfile(dir / "p.sng");
            ASSERT_GE(song.size(), 16u);
            if (c.flags) {
                EXPECT_EQ(song[3] & 0x50, c.flags);
            }
            ASSERT_EQ(runquortun({"p.sng", "p.wav"}, dir.path).status, 0);
            EXPECT_TRUE(readfile(dir / "p.wav") == sound) << "plays differently";
            ASSERT_EQ(runquortun({"u.sng", "u.wav"}, dir.path).status, 0);
            EXPECT_TRUE(readfile(dir / "u.wav") == sound) << "the intermediate plays differently";
        }
    }
}

// The header stays true to the frame area: packed songs carry the
// unpacked size, plain ones the flag clear.
TEST(songtool, headerfollowsthearea)
{
    tempdir dir;
    const std::string original = std::string(EXAMPLES) + "/harbour.sng";
    ASSERT_EQ(songtool({"pack", original, "p.sng"}, dir.path).status, 0);
    std::vector<uint8_t> p = readfile(dir / "p.sng");
    const uint32_t unpacked = uint32_t(p[12] | p[13] << 8 | p[14] << 16) | uint32_t(p[15]) << 24;
    EXPECT_EQ(p[3], 0x54) << "4 voices, contiguous, packed";
    EXPECT_EQ(unpacked, 1536u * 4 * 6);
    ASSERT_EQ(songtool({"unpack", "p.sng", "u.sng"}, dir.path).status, 0);
    EXPECT_TRUE(readfile(dir / "u.sng") == readfile(original)) << "back to the very same bytes";
}

TEST(songtool, helpandrefusals)
{
    tempdir dir;
    runresult help = songtool({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("check SONG..."), std::string::npos);
    const std::string original = std::string(EXAMPLES) + "/harbour.sng";
    std::filesystem::copy_file(original, dir / "h.sng");
    EXPECT_EQ(songtool({"pack", "h.sng", "./h.sng"}, dir.path).status, 1);
    EXPECT_EQ(songtool({"unpack", "h.sng", "h.sng"}, dir.path).status, 1);
    EXPECT_TRUE(readfile(dir / "h.sng") == readfile(original)) << "the input is untouched";
    EXPECT_EQ(songtool({"pack", "h.sng", "x.sng", "--sideways"}, dir.path).status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.sng"));
    EXPECT_EQ(songtool({"info"}, dir.path).status, 2);
}
