// The mixer's joined tables: the wave rows it makes from its copy of the
// wave slots, which must follow every write of a slot from the next call
// on, and the ring table, which must be the ring modulation's arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "enginestate.h"
#include "synth/tables.h"

static oscrec (&oscillators)[8] = enginetests.oscillators;
static uint8_t (&wavetable)[2][512] = enginetests.wavetable;

namespace {

using mixrows = enginetest;

// Voice 0 alone, standing still in the middle of its cycle at a width
// whose shaping reads half 0 there, unfiltered, at full volume.
void standingvoice()
{
    enginetests.engine.mixlast = 0;
    oscrec &o = oscillators[0];
    o.step = 0;
    o.volume = 255;
    o.cutoff = 255;
    o.syncsource = nosource;
    o.ringsource = nosource;
    o.noise = false;
    o.wave = 1;
    o.width = 0x40;
    o.pulsewidth = 0x20;
    o.phase = 0x00800000;
    o.lastphase = 0x80;
}

int16_t left(const uint8_t *p)
{
    return int16_t(p[0] | p[1] << 8);
}

TEST_F(mixrows, aslotwrittenbetweencallsisheardinthenext)
{
    standingvoice();
    for (uint8_t byte : {200, 50, 200, 128}) {
        std::memset(wavetable[1], byte, sizeof wavetable[1]);
        uint8_t out[4 * 3];
        mixsamples(enginetests, out, 3, nullptr);
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(left(out + 4 * k), (byte - 128) * 255) << "byte " << int(byte) << " sample " << k;
    }
}

TEST_F(mixrows, aslotwrittenbetweenbuffersisheardinthenext)
{
    installsong(enginetests, {{voicerec{0, 0, 0x10, 255, 255}}}, false);
    renderaudio(&enginetests, std::vector<uint8_t>(64).data(), 64);
    standingvoice();
    oscillators[0].wave = 0;
    oscillators[0].pulsewidth = oscillators[0].width;
    for (uint8_t byte : {30, 220}) {
        std::memset(wavetable[0], byte, sizeof wavetable[0]);
        std::vector<uint8_t> out(4 * 16);
        renderaudio(&enginetests, out.data(), int(out.size()));
        EXPECT_EQ(left(out.data()), (byte - 128) * 255) << "byte " << int(byte);
        EXPECT_EQ(left(out.data() + 4 * 15), (byte - 128) * 255) << "byte " << int(byte);
    }
}

TEST_F(mixrows, ringtableistheringmodulation)
{
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            ASSERT_EQ(ringtable[a][b], uint8_t((a - 128) * (b - 128) / 128 + 128)) << a << " " << b;
    EXPECT_EQ(ringtable[0][0], 0) << "-128 * -128 wraps to the byte 0";
    EXPECT_EQ(ringtable[128][255], 128) << "a silent source silences";
    EXPECT_EQ(ringtable[255][0], 1) << "127 * -128 / 128 is -127";
}

}  // namespace
