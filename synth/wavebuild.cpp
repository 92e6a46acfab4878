#include "synth/wavebuild.h"

#include <algorithm>
#include <cstring>

#include "synth/crossthread.h"
#include "synth/instance.h"
#include "synth/tables.h"

// Slot 0: two sines per half, the second half overdriven into a near-square.
// Slot 1: smooth cosine rise in half 0, fall with a ripple in half 1.
const partialrec defaultwavedefs[2][4] = {
    {{0x01, 0x08, 0, 0}, {0x07, 0x08, 0, 0}, {0x01, 0x1F, 0, 0}, {0x05, 0x0E, 0, 0}},
    {{0x00, 0x4F, 1, 0}, {0x00, 0x41, 1, 0}, {0x00, 0x0F, 1, 0}, {0x06, 0x06, 1, 0}},
};

enum : uint8_t { sine, cosine, saw, square };
enum : uint8_t { flat, rampup, rampdown, triangle };

// One partial's value at position t of its half, -504..504.
static int partialvalue(const partialrec &part, int t)
{
    int u = t * (part.mult + 1);  // 512 units of u make one period
    int v;
    switch (part.kind) {
    case sine: v = sinetable[u & 511] - 128; break;
    case cosine: v = sinetable[(u + 128) & 511] - 128; break;
    case saw: v = ((u >> 1) & 255) - 128; break;
    default: v = (u & 511) > 255 ? 127 : -128; break;
    }
    if (part.amp & 0x40)
        v = ~v;  // -v - 1: maps -128..127 onto itself
    v = v * (part.amp & 0x3F) / 16;

    switch (part.env) {
    case rampup: v = v * t / 255; break;
    case rampdown: v = v * (255 - t) / 255; break;
    case triangle: v = v * (t < 128 ? 2 * t : 511 - 2 * t) / 255; break;
    default: break;
    }
    return v;
}

// The main thread rebuilds a slot while the mixer may be reading it: each
// byte is stored whole, and a half-new slot for one buffer is acceptable.
void buildwave(instancerec &t, int w)
{
    // The unused bits are cleared in the definition itself, so that the
    // editor shows what is heard.
    for (partialrec &part : t.engine.wavedefs[w]) {
        part.mult &= 0x0F;
        part.amp &= 0x7F;
        part.kind &= 3;
        part.env &= 3;
    }
    for (int h = 0; h < 2; h++)
        for (int x = 0; x < 256; x++) {
            int sum = partialvalue(t.engine.wavedefs[w][2 * h], x) + partialvalue(t.engine.wavedefs[w][2 * h + 1], x);
            poke(t.wavetable[w][256 * h + x], std::clamp(sum, -128, 127) + 128);
        }
}

void loaddefaultwaves(instancerec &t)
{
    memcpy(t.engine.wavedefs, defaultwavedefs, sizeof t.engine.wavedefs);
    t.engine.pulsefold = true;
    buildwave(t, 0);
    buildwave(t, 1);
}

// Here rather than beside initinstance (synth/tables.cpp): the waveforms
// are built from the tables, and the tables' unit does not use this one.
void readyinstance(instancerec &t)
{
    initinstance(t);
    setplayrate(t);
    loaddefaultwaves(t);
}
