// The fast mixing order must give exactly the samples and the oscillator
// state of the order that defines the sound, whatever drives what.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "enginestate.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"

// The engine's tests' own instance (enginestate.h), its parts by their
// usual names.
static oscrec (&oscillators)[8] = enginetests.oscillators;
static enginerec &engine = enginetests.engine;
static uint8_t (&wavetable)[2][512] = enginetests.wavetable;

namespace {

void randomise(std::mt19937 &rng)
{
    auto byte = [&] { return uint8_t(rng()); };
    // Sources anywhere among the eight voices, or none: circles of two and
    // three, chains, sources above the last voice.
    auto source = [&](int v) {
        uint8_t s = uint8_t(rng() % 10);
        return s >= 8 || s == v ? nosource : s;
    };
    engine.mixlast = uint8_t(rng() % 8);
    for (int v = 0; v < 8; v++) {
        oscrec &o = oscillators[v];
        o.step = enginetests.pitchtable[16 + rng() % 4073];
        o.pulsewidth = byte();
        o.volume = rng() % 4 ? byte() : 0;
        o.cutoff = rng() % 3 ? byte() : 255;
        o.syncsource = rng() % 3 ? nosource : source(v);
        o.ringsource = rng() % 3 ? nosource : source(v);
        o.wave = rng() & 1;
        o.noise = rng() % 4 == 0;
        o.lowpass = byte();
        o.leftshift = uint8_t(rng() % 17);
        o.rightshift = uint8_t(rng() % 17);
        o.width = byte();
        o.lastphase = byte();
        o.output = byte();
        o.wrapped = rng() & 1;
        o.phase = rng();
    }
}

}  // namespace

TEST_F(enginetest, fastorderequalsdefiningorder)
{
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 512; i++)
            wavetable[w][i] = uint8_t(i * (w ? 7 : 3) + (i >> 4));
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; round++) {
        randomise(rng);
        const int count = 1 + int(rng() % 2000);
        oscrec start[8];
        memcpy(start, oscillators, sizeof start);

        std::vector<uint8_t> definition(4 * count), fast(4 * count);
        std::vector<int16_t> definitionscope(count), fastscope(count);
        mixinorder(enginetests, definition.data(), count, definitionscope.data());
        oscrec after[8];
        memcpy(after, oscillators, sizeof after);

        memcpy(oscillators, start, sizeof start);
        mixsamples(enginetests, fast.data(), count, fastscope.data());
        ASSERT_TRUE(fast == definition) << "round " << round;
        ASSERT_TRUE(fastscope == definitionscope) << "round " << round;
        ASSERT_EQ(memcmp(oscillators, after, sizeof after), 0) << "round " << round;
    }
}
