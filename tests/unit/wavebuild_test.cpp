// The user waveform builder: partial definitions in, 512 biased bytes out.
#include <gtest/gtest.h>

#include <cstring>

#include "enginestate.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"

// The engine's tests' own instance (enginestate.h), its parts by their
// usual names.
static enginerec &engine = enginetests.engine;
static uint8_t (&wavetable)[2][512] = enginetests.wavetable;

namespace {

enum : uint8_t { SIN = 0, COS = 1, SAW = 2, SQR = 3 };
enum : uint8_t { MAX = 0, RUP = 1, RDN = 2, TRI = 3 };

class wavebuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        buildtables();
        std::memset(engine.wavedefs, 0, sizeof engine.wavedefs);
        std::memset(wavetable, 0x5A, sizeof wavetable);
    }

    // Builds slot w with the same partial pair in both halves, so every
    // check below holds for half 0 and half 1 alike.
    void buildpair(int w, partialrec first, partialrec second = {})
    {
        engine.wavedefs[w][0] = engine.wavedefs[w][2] = first;
        engine.wavedefs[w][1] = engine.wavedefs[w][3] = second;
        buildwave(enginetests, w);
    }

    static uint8_t at(int w, int half, int t) { return wavetable[w][256 * half + t]; }
};

TEST_F(wavebuild, defaultdefinitions)
{
    const uint8_t bytes[2][16] = {
        {0x01, 0x08, 0, 0, 0x07, 0x08, 0, 0, 0x01, 0x1F, 0, 0, 0x05, 0x0E, 0, 0},
        {0x00, 0x4F, 1, 0, 0x00, 0x41, 1, 0, 0x00, 0x0F, 1, 0, 0x06, 0x06, 1, 0},
    };
    ASSERT_EQ(sizeof defaultwavedefs, sizeof bytes);
    EXPECT_EQ(std::memcmp(defaultwavedefs, bytes, sizeof bytes), 0);
}

TEST_F(wavebuild, defaultslots)
{
    std::memcpy(engine.wavedefs, defaultwavedefs, sizeof engine.wavedefs);
    buildwave(enginetests, 0);
    buildwave(enginetests, 1);
    const int offsets[5] = {0, 64, 128, 192, 255};
    const uint8_t expected[2][2][5] = {
        {{128, 191, 128, 65, 122}, {128, 255, 127, 0, 118}},
        {{0, 39, 128, 216, 253}, {255, 244, 128, 11, 0}},
    };
    for (int w = 0; w < 2; w++)
        for (int h = 0; h < 2; h++)
            for (int i = 0; i < 5; i++)
                EXPECT_EQ(at(w, h, offsets[i]), expected[w][h][i])
                    << "slot " << w << " offset " << 256 * h + offsets[i];
    // The clipped near-square of slot 0's second half: exact extent of both runs.
    for (int i = 266; i <= 374; i++)
        ASSERT_EQ(wavetable[0][i], 255) << "offset " << i;
    for (int i = 394; i <= 502; i++)
        ASSERT_EQ(wavetable[0][i], 0) << "offset " << i;
    EXPECT_NE(wavetable[0][265], 255);
    EXPECT_NE(wavetable[0][375], 255);
    EXPECT_NE(wavetable[0][393], 0);
    EXPECT_NE(wavetable[0][503], 0);
}

TEST_F(wavebuild, silentdefinitions)
{
    // All-zero bytes are two zero-gain sines per half.
    buildwave(enginetests, 0);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavetable[0][i], 128) << "offset " << i;
    // Inversion alone, with gain 0, adds nothing either.
    buildpair(1, {0, 0x40, SQR, MAX});
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavetable[1][i], 128) << "offset " << i;
}

TEST_F(wavebuild, squareislowfirstandsawrises)
{
    buildpair(0, {1, 16, SQR, MAX});
    buildpair(1, {1, 16, SAW, MAX});
    for (int h = 0; h < 2; h++)
        for (int t = 0; t < 256; t++) {
            ASSERT_EQ(at(0, h, t), t < 128 ? 0 : 255) << "square half " << h << " t " << t;
            ASSERT_EQ(at(1, h, t), t) << "saw half " << h << " t " << t;
        }
}

TEST_F(wavebuild, invertedsquareundereachenvelope)
{
    // Inverted low square of half a period: the constant 127 (byte 255).
    const struct {
        uint8_t env;
        int t;
        uint8_t byte;
    } cases[] = {
        {MAX, 0, 255}, {MAX, 200, 255},
        {TRI, 0, 128}, {TRI, 127, 254}, {TRI, 128, 255}, {TRI, 255, 128},
        {RUP, 0, 128}, {RUP, 128, 191}, {RUP, 255, 255},
        {RDN, 0, 255}, {RDN, 128, 191}, {RDN, 255, 128},
    };
    for (const auto &c : cases) {
        buildpair(0, {0, 0x50, SQR, c.env});
        EXPECT_EQ(at(0, 0, c.t), c.byte) << "envelope " << int(c.env) << " t " << c.t;
        EXPECT_EQ(at(0, 1, c.t), c.byte) << "envelope " << int(c.env) << " t " << c.t;
    }
}

TEST_F(wavebuild, gainandenvelopetruncatetowardzero)
{
    // Saw at gain 1/16: t = 1 is -127/16 = -7.9, kept as -7, not -8.
    buildpair(0, {1, 1, SAW, MAX});
    EXPECT_EQ(at(0, 0, 0), 120);
    EXPECT_EQ(at(0, 0, 1), 121);
    // Rising envelope on the low square: -128/255 is 0, -256/255 is -1.
    buildpair(0, {0, 16, SQR, RUP});
    EXPECT_EQ(at(0, 0, 1), 128);
    EXPECT_EQ(at(0, 0, 2), 127);
    EXPECT_EQ(at(0, 0, 255), 0);
}

TEST_F(wavebuild, cosinestartsaquarterperiodon)
{
    buildpair(0, {0, 16, COS, MAX});
    EXPECT_EQ(at(0, 0, 0), 255);
    EXPECT_EQ(at(0, 0, 64), 217);
    EXPECT_EQ(at(0, 0, 128), 127);
    EXPECT_EQ(at(0, 0, 255), 1);
}

TEST_F(wavebuild, overdrivenpartialsclip)
{
    buildpair(0, {1, 63, SIN, MAX}, {1, 63, SIN, MAX});
    EXPECT_EQ(at(0, 0, 64), 255);
    EXPECT_EQ(at(0, 0, 192), 0);
}

TEST_F(wavebuild, halvesandslotsareindependent)
{
    // Square in half 0 only; half 1 silent; slot 1 untouched by building slot 0.
    engine.wavedefs[0][0] = {1, 16, SQR, MAX};
    buildwave(enginetests, 0);
    EXPECT_EQ(at(0, 0, 0), 0);
    EXPECT_EQ(at(0, 0, 255), 255);
    for (int t = 0; t < 256; t++)
        ASSERT_EQ(at(0, 1, t), 128) << "t " << t;
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavetable[1][i], 0x5A) << "offset " << i;
    // Definition 0's second partial of half 1 is the one at bytes 12..15.
    std::memset(engine.wavedefs, 0, sizeof engine.wavedefs);
    engine.wavedefs[0][3] = {1, 16, SAW, MAX};
    buildwave(enginetests, 0);
    EXPECT_EQ(at(0, 0, 10), 128);
    EXPECT_EQ(at(0, 1, 10), 10);
}

TEST_F(wavebuild, unusedbitsarecleanedbeforeuse)
{
    std::memset(engine.wavedefs[0], 0xFF, sizeof engine.wavedefs[0]);
    buildwave(enginetests, 0);
    for (const partialrec &p : engine.wavedefs[0]) {
        EXPECT_EQ(p.mult, 0x0F);
        EXPECT_EQ(p.amp, 0x7F);
        EXPECT_EQ(p.kind, 3);
        EXPECT_EQ(p.env, 3);
    }
    uint8_t dirty[512];
    std::memcpy(dirty, wavetable[0], sizeof dirty);
    EXPECT_EQ(dirty[1], 134);
    EXPECT_EQ(dirty[127], 0);
    EXPECT_EQ(dirty[128], 255);
    EXPECT_EQ(dirty[255], 126);
    buildpair(0, {0x0F, 0x7F, 3, 3}, {0x0F, 0x7F, 3, 3});
    EXPECT_EQ(std::memcmp(dirty, wavetable[0], sizeof dirty), 0);

    // Bit 7 of the gain byte means nothing.
    buildpair(1, {1, 0x10, SAW, MAX});
    uint8_t plain[512];
    std::memcpy(plain, wavetable[1], sizeof plain);
    buildpair(1, {1, 0x90, SAW, MAX});
    EXPECT_EQ(std::memcmp(plain, wavetable[1], sizeof plain), 0);
    EXPECT_EQ(engine.wavedefs[1][0].amp, 0x10);
}

}  // namespace
