// The two user waveforms. Each 512-byte wave slot is built from a 16-byte
// definition: two halves of two additive partials each.
#pragma once

#include <cstdint>

#include "synth/engine.h"

extern const partialrec defaultwavedefs[2][4];

struct instancerec;

void buildwave(instancerec &t, int w);

// The two default definitions, built into the wave slots, and pulse
// folding on: the engine as every run mode starts it.
void loaddefaultwaves(instancerec &t);
