// The recordings of a few songs, pinned by their hashes: any change to how
// the engine sounds, however small, shows here. The reference check says
// whether a sound is right; this says that it did not move.
#include <gtest/gtest.h>

#include <cstdio>

#include "program/run.h"
#include "support/songbytes.h"

using songbytes::makesong;
using songbytes::tune;

// FNV-1a, 64 bits: enough to tell recordings apart.
static std::string fingerprint(const std::vector<uint8_t> &bytes)
{
    uint64_t h = 0xCBF29CE484222325u;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3u;
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

static std::string recordedprint(const std::string &songpath)
{
    tempdir dir;
    runresult r = runquortun({songpath, dir / "out.wav"});
    EXPECT_EQ(r.status, 0) << songpath;
    return fingerprint(readfile(dir / "out.wav"));
}

TEST(pinned, generatedsongs)
{
    struct {
        int voices, frames;
        bool sid, contiguous, packed;
        const char *print;
    } cases[] = {
        {1, 300, false, true, false, "b404d752161a686c"},
        {3, 300, true, false, true, "0c1f6c367f71ae18"},
        {8, 500, true, true, false, "895e179deec6f264"},
        {8, 500, false, false, false, "c65e783a4f179901"},
        {6, 400, true, true, true, "9d03ead5182d2a46"},
    };
    tempdir dir;
    for (auto &c : cases) {
        writefile(dir / "a.sng", makesong(tune(c.voices, c.frames, c.sid), c.sid ? "CYN" : "SYN",
                                          c.contiguous, c.packed).bytes());
        EXPECT_EQ(recordedprint(dir / "a.sng"), c.print) << c.voices << " voices, sid " << c.sid;
    }
}

TEST(pinned, examplesongs)
{
    struct {
        const char *name;
        const char *print;
    } cases[] = {
        {"harbour.sng", "c5074be5d2776553"},
        {"parade.sng", "35575f979e8591cb"},
    };
    for (auto &c : cases)
        EXPECT_EQ(recordedprint(std::string(EXAMPLES) + "/" + c.name), c.print) << c.name;
}
