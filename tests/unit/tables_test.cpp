// The engine's lookup tables. Songs must sound the same on every machine and
// every run, so the tables are pinned to exact values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "enginestate.h"
#include "player/tune.h"
#include "shell/startup.h"
#include "synth/instance.h"
#include "synth/sequencer.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"

namespace {

uint32_t increment(uint32_t hertz, uint32_t rate)
{
    return uint32_t((uint64_t(hertz) << 24) / rate);
}

TEST(pitchtable, entriesat48000)
{
    enginetests.engine.samplerate = 48000;
    buildpitchtable(enginetests);
    const struct {
        int index;
        uint32_t value;
    } cases[] = {{0, 0},         {1, 349},      {16, 5592},      {256, 89478},
                 {440, 153791},  {2048, 715827}, {4095, 1431306}};
    for (const auto &c : cases)
        EXPECT_EQ(enginetests.pitchtable[c.index], c.value) << "entry " << c.index;
    // Every entry is the truncated increment, not a rounded one.
    for (uint32_t i = 0; i < 4096; i++)
        ASSERT_EQ(enginetests.pitchtable[i], increment(i, 48000)) << "entry " << i;
}

TEST(pitchtable, rebuiltwhentheratechanges)
{
    enginetests.engine.samplerate = 44100;
    buildpitchtable(enginetests);
    EXPECT_EQ(enginetests.pitchtable[440], 167391u);
    enginetests.engine.samplerate = 48000;
    buildpitchtable(enginetests);
    EXPECT_EQ(enginetests.pitchtable[440], 153791u);
}

TEST(pitchtable, pitchstepmapsfineandoctavetohertz)
{
    enginetests.engine.samplerate = 48000;
    buildpitchtable(enginetests);
    const struct {
        uint8_t fine, octave;
        int index;
    } cases[] = {
        {0, 0, 16},     {15, 0, 16},     {16, 0, 17},     {255, 0, 31},   {0, 1, 32},
        {0, 3, 128},    {1, 3, 128},     {2, 3, 129},     {0, 4, 256},    {1, 4, 257},
        {1, 5, 514},    {0, 6, 1024},    {0, 7, 2048},    {255, 7, 4088},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pitchstep(enginetests.pitchtable, c.fine, c.octave), enginetests.pitchtable[c.index])
            << "fine " << int(c.fine) << " octave " << int(c.octave);
    EXPECT_EQ(pitchstep(enginetests.pitchtable, 0, 0), 5592u);
    EXPECT_EQ(pitchstep(enginetests.pitchtable, 0, 4), 89478u);
}

TEST(noisetable, goldenbytesfromtheseed)
{
    buildtables();
    const uint8_t first[8] = {198, 9, 167, 225, 181, 100, 111, 242};
    const uint8_t last[4] = {189, 150, 193, 231};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(noisetable[i], first[i]) << "entry " << i;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(noisetable[4092 + i], last[i]) << "entry " << 4092 + i;

    // Bit-exact against the standard MT19937 with the same seed: top 8 bits.
    std::mt19937 reference(0x12345678);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(noisetable[i], uint8_t(reference() >> 24)) << "entry " << i;
}

TEST(noisetable, everyinstancegoesonfromthetable)
{
    buildtables();
    uint8_t firstbuild[4096];
    std::memcpy(firstbuild, noisetable, sizeof firstbuild);
    // Drawing editor bytes must not disturb the table, built once.
    for (int i = 0; i < 100; i++)
        randombyte(enginetests);
    buildtables();
    EXPECT_EQ(std::memcmp(firstbuild, noisetable, sizeof firstbuild), 0);

    // A new instance's random bytes are the outputs right after the
    // table's, whatever another instance drew.
    auto fresh = std::make_unique<instancerec>();
    initinstance(*fresh);
    std::mt19937 reference(0x12345678);
    reference.discard(4096);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(randombyte(*fresh), uint8_t(reference() >> 24)) << "draw " << i;
}

// The entry for phase byte p and width w; the table keeps each width's
// cycle together.
static uint16_t shape(int p, int w)
{
    return shapetable[w][p];
}

TEST(shapetable, telltaleentries)
{
    buildtables();
    for (int p = 0; p < 256; p++)
        ASSERT_EQ(shape(p, 0), p) << "width 0 reads half 0 straight, phase " << p;
    for (int w = 0; w < 256; w++)
        ASSERT_EQ(shape(w, w), 0) << "half 0 starts where the width ends, width " << w;
    for (int w = 1; w < 256; w++) {
        EXPECT_GE(shape(w - 1, w), 256) << "width " << w;
        EXPECT_LE(shape(w - 1, w), 511) << "width " << w;
    }
    EXPECT_EQ(shape(0, 128), 256);
    EXPECT_EQ(shape(127, 128), 508);
    EXPECT_EQ(shape(128, 128), 0);
    EXPECT_EQ(shape(255, 128), 254);
    for (int p = 0; p < 255; p++)
        ASSERT_EQ(shape(p, 255), 256 + p) << "phase " << p;
    EXPECT_EQ(shape(255, 255), 0);
    // Phase byte and width are not interchangeable: an asymmetric pair of entries.
    EXPECT_EQ(shape(10, 100), 256 + 2560 / 101);
    EXPECT_EQ(shape(200, 100), 100 * 256 / 156);
    EXPECT_EQ(shape(100, 10), 90 * 256 / 246);
}

TEST(sinetable, oneperiodover511steps)
{
    buildtables();
    EXPECT_EQ(sinetable[0], 128);
    EXPECT_EQ(sinetable[511], 128);
    EXPECT_EQ(sinetable[64], 218);
    EXPECT_EQ(sinetable[128], 255);
    EXPECT_EQ(sinetable[256], 127);
    EXPECT_EQ(sinetable[384], 1);
    int firstmax = -1, firstmin = -1;
    for (int i = 0; i < 512; i++) {
        ASSERT_GE(sinetable[i], 1);
        if (sinetable[i] == 255 && firstmax < 0)
            firstmax = i;
        if (sinetable[i] == 1 && firstmin < 0)
            firstmin = i;
    }
    EXPECT_EQ(firstmax, 121);
    EXPECT_EQ(firstmin, 377);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(sinetable[i], 128 + int(std::nearbyint(127 * std::sin(2 * std::numbers::pi * i / 511))))
            << "entry " << i;
}

// Start-up builds everything at 44100 Hz; the run modes then switch to 48000
// and put the default waveforms in place before anything sounds.
TEST(startup, initialisethenstartup)
{
    engine.samplerate = 44100;  // as the program starts; earlier tests may have changed it
    initialise();
    EXPECT_EQ(engine.samplerate, 44100);
    EXPECT_EQ(tune.pitchtable[440], 167391u);
    EXPECT_EQ(noisetable[0], 198);
    EXPECT_EQ(shape(127, 128), 508);
    EXPECT_EQ(sinetable[121], 255);

    std::memset(engine.wavedefs, 0, sizeof engine.wavedefs);
    std::memset(wavetable, 0, sizeof wavetable);
    engine.pulsefold = false;
    setplayrate(tune);
    loaddefaultwaves(tune);
    EXPECT_EQ(engine.samplerate, 48000);
    EXPECT_EQ(tune.pitchtable[440], 153791u);
    EXPECT_TRUE(engine.pulsefold);
    EXPECT_EQ(std::memcmp(engine.wavedefs, defaultwavedefs, sizeof engine.wavedefs), 0);
    EXPECT_EQ(wavetable[0][64], 191);
    EXPECT_EQ(wavetable[1][256 + 64], 244);
}

// The one call of the library, the song tool and the tests gives an
// instance as the player's start-up leaves its own, whatever the instance
// held before.
TEST(startup, readyinstanceasthestartupsteps)
{
    auto ready = std::make_unique<instancerec>();
    ready->engine.samplerate = 22050;
    ready->engine.pulsefold = false;
    std::memset(ready->wavetable, 7, sizeof ready->wavetable);
    readyinstance(*ready);
    auto stepped = std::make_unique<instancerec>();
    initinstance(*stepped);
    setplayrate(*stepped);
    loaddefaultwaves(*stepped);
    EXPECT_EQ(ready->engine.samplerate, 48000);
    EXPECT_EQ(ready->pitchtable[440], 153791u);
    EXPECT_TRUE(ready->engine.pulsefold);
    EXPECT_EQ(std::memcmp(ready->engine.wavedefs, defaultwavedefs, sizeof ready->engine.wavedefs), 0);
    EXPECT_EQ(std::memcmp(ready->pitchtable, stepped->pitchtable, sizeof ready->pitchtable), 0);
    EXPECT_EQ(std::memcmp(ready->wavetable, stepped->wavetable, sizeof ready->wavetable), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(randombyte(*ready), randombyte(*stepped)) << "draw " << i;
}

}  // namespace
