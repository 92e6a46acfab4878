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
