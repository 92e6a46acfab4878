#include "synth/tables.h"

#include <cmath>
#include <numbers>

uint32_t pitchtable[4096];
uint8_t noisetable[4096];
uint16_t shapetable[256][256];
uint8_t sinetable[512];
uint8_t wavetable[2][512];

std::mt19937 noisegen;

constexpr uint32_t noiseseed = 0x12345678;

void initengine()
{
    buildshapetable();
    buildnoisetable(noiseseed);
    buildpitchtable();
    buildsinetable();
}

// Width w bends the cycle: the first w phase steps play half 1 of the wave
// slot (offsets 256..511) stretched over them, the remaining 256 - w steps
// play half 0 stretched over the rest. A voice keeps its width for a whole
// cycle, so each width's 256 entries lie together.
void buildshapetable()
{
    for (uint32_t p = 0; p < 256; p++)
        for (uint32_t w = 0; w < 256; w++)
            shapetable[w][p] = p < w ? 256 + p * 256 / (w + 1) : (p - w) * 256 / (256 - w);
}

// The top 8 bits of each output: the same bytes on every machine, since the
// generator and its seeding are fixed to the bit.
void buildnoisetable(uint32_t seed)
{
    noisegen.seed(seed);
    for (uint8_t &entry : noisetable)
        entry = randombyte();
}

uint8_t randombyte()
{
    return uint8_t(noisegen() >> 24);
}

// floor(i * 2^24 / samplerate): the phase byte then runs through its 256
// values i times a second.
void buildpitchtable()
{
    for (uint64_t i = 0; i < 4096; i++)
        pitchtable[i] = uint32_t((i << 24) / engine.samplerate);
}

// 511, not 512, steps per period, so the last entry repeats the first. No
// value lies near a rounding tie, so any double-precision sine gives the
// same bytes.
void buildsinetable()
{
    for (int i = 0; i < 512; i++)
        sinetable[i] = uint8_t(128 + std::lrint(127 * std::sin(2 * std::numbers::pi * i / 511)));
}

void setplayrate()
{
    engine.samplerate = 48000;
    buildpitchtable();
}
