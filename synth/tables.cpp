#include "synth/tables.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "synth/instance.h"

uint8_t noisetable[4096];
uint16_t shapetable[256][256];
uint8_t sinetable[512];
std::mt19937 noiseafter;

// The ring modulation of every pair, computed by the compiler, so that it
// is read-only like the code.
static constexpr std::array<std::array<uint8_t, 256>, 256> makeringtable()
{
    std::array<std::array<uint8_t, 256>, 256> table{};
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            table[a][b] = uint8_t((a - 128) * (b - 128) / 128 + 128);
    return table;
}

constinit const std::array<std::array<uint8_t, 256>, 256> ringtable = makeringtable();

constexpr uint32_t noiseseed = 0x12345678;

// Width w bends the cycle: the first w phase steps play half 1 of the wave
// slot (offsets 256..511) stretched over them, the remaining 256 - w steps
// play half 0 stretched over the rest. A voice keeps its width for a whole
// cycle, so each width's 256 entries lie together.
static void buildshapetable()
{
    for (uint32_t p = 0; p < 256; p++)
        for (uint32_t w = 0; w < 256; w++)
            shapetable[w][p] = p < w ? 256 + p * 256 / (w + 1) : (p - w) * 256 / (256 - w);
}

// The top 8 bits of each output: the same bytes on every machine, since the
// generator and its seeding are fixed to the bit.
static void buildnoisetable()
{
    std::mt19937 gen(noiseseed);
    for (uint8_t &entry : noisetable)
        entry = uint8_t(gen() >> 24);
    noiseafter = gen;
}

// 511, not 512, steps per period, so the last entry repeats the first. No
// value lies near a rounding tie, so any double-precision sine gives the
// same bytes.
static void buildsinetable()
{
    for (int i = 0; i < 512; i++)
        sinetable[i] = uint8_t(128 + std::lrint(127 * std::sin(2 * std::numbers::pi * i / 511)));
}

// Built once, by whichever thread comes first; the others wait for it, and
// afterwards everyone only reads.
void buildtables()
{
    static std::once_flag built;
    std::call_once(built, [] {
        buildshapetable();
        buildnoisetable();
        buildsinetable();
    });
}

uint8_t randombyte(instancerec &t)
{
    return uint8_t(t.random() >> 24);
}

// floor(i * 2^24 / samplerate): the phase byte then runs through its 256
// values i times a second.
void buildpitchtable(instancerec &t)
{
    for (uint64_t i = 0; i < 4096; i++)
        t.pitchtable[i] = uint32_t((i << 24) / t.engine.samplerate);
}

void setplayrate(instancerec &t)
{
    t.engine.samplerate = playrate;
    buildpitchtable(t);
}

void initinstance(instancerec &t)
{
    buildtables();
    t.song = {};
    for (voicerec &r : t.voiceregs)
        r = {};
    for (oscrec &o : t.oscillators)
        o = {};
    t.playstate = {};
    t.engine = {};
    for (auto &slot : t.wavetable)
        for (uint8_t &b : slot)
            b = 0;
    t.random = noiseafter;
    t.mix = {};
    buildpitchtable(t);
}
