// The two user waveforms. Each 512-byte wave slot is built from a 16-byte
// definition: two halves of two additive partials each.
#pragma once

#include <cstdint>

struct partialrec {
    uint8_t mult;  // bits 0-3: (m + 1) / 2 periods across the half
    uint8_t amp;   // bits 0-5 gain in sixteenths, bit 6 inverts
    uint8_t kind;  // bits 0-1: SIN, COS, SAW, SQR
    uint8_t env;   // bits 0-1: MAX, RUP, RDN, TRI
};

// Definition w builds slot w: partials 0, 1 make half 0, partials 2, 3 half 1.
extern partialrec wavedefs[2][4];
extern const partialrec defaultwavedefs[2][4];

void buildwave(int w);

// The two default definitions, built into the wave slots, and pulse
// folding on: the engine as every run mode starts it.
void loaddefaultwaves();
