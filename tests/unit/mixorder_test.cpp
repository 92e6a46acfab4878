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

// The wave slots: an arithmetic pattern, noise, or slots of 0 and 255
// only, where ring modulation meets -128 * -128.
void fillslots(std::mt19937 &rng, int kind)
{
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 512; i++)
            wavetable[w][i] = kind == 0   ? uint8_t(i * (w ? 7 : 3) + (i >> 4))
                              : kind == 1 ? uint8_t(rng())
                                          : uint8_t(rng() & 1 ? 255 : 0);
}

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
        // Now and then a step beyond any pitch, which the fast order
        // leaves to the defining one.
        o.step = rng() % 50 ? enginetests.pitchtable[16 + rng() % 4073] : rng();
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
        o.output = byte();
        o.wrapped = rng() & 1;
        o.phase = rng();
        // As the mixer leaves it, the phase byte of the last sample, or
        // anything, as the player's phase reset leaves it.
        o.lastphase = rng() & 1 ? uint8_t(o.phase >> 16) : byte();
    }
}

}  // namespace

TEST_F(enginetest, fastorderequalsdefiningorder)
{
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; round++) {
        if (round % 40 == 0)
            fillslots(rng, round / 40 % 3);
        randomise(rng);
        // Two calls one after the other, the second going on from the state
        // the first left, and now and then a call without a scope.
        for (int call = 0; call < 2; call++) {
            const int count = 1 + int(rng() % 2000);
            const bool scoped = rng() % 4 != 0;
            oscrec start[8];
            memcpy(start, oscillators, sizeof start);

            std::vector<uint8_t> definition(4 * count), fast(4 * count);
            std::vector<int16_t> definitionscope(count), fastscope(count);
            mixinorder(enginetests, definition.data(), count, scoped ? definitionscope.data() : nullptr);
            oscrec after[8];
            memcpy(after, oscillators, sizeof after);

            memcpy(oscillators, start, sizeof start);
            mixsamples(enginetests, fast.data(), count, scoped ? fastscope.data() : nullptr);
            ASSERT_TRUE(fast == definition) << "round " << round << " call " << call;
            ASSERT_TRUE(fastscope == definitionscope) << "round " << round << " call " << call;
            ASSERT_EQ(memcmp(oscillators, after, sizeof after), 0) << "round " << round << " call " << call;
        }
    }
}
