// The engine's lookup tables. Everything that would need floating point or
// a division while sound is made is computed here: the tables every song
// shares once for the process (buildtables, safe to call from any thread
// at any time), the pitch table per instance, for its rate.
//
// Phase conventions: a voice's phase is a 32-bit accumulator, one cycle is
// 2^24, bits 16..23 are the phase byte and bits 20..31 the noise position.
// Wave bytes are biased: signed value + 128, so 128 is silence. Ring
// modulation of two biased bytes a and b is ((a - 128) * (b - 128) / 128,
// truncated toward zero) + 128 in its low 8 bits, so that only -128 * -128
// leaves the byte and wraps to 0; ringtable holds it for every pair.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "synth/engine.h"

extern uint8_t noisetable[4096];        // [noise position] random byte
extern uint16_t shapetable[256][256];   // [width][phase byte] offset into a wave slot
extern uint8_t sinetable[512];          // one period over 511 steps, biased
// [source byte][wave byte] the ring-modulated byte; made by the compiler.
extern const std::array<std::array<uint8_t, 256>, 256> ringtable;

// The generator that fills the noise table, as it stands after doing so:
// every instance's random bytes go on from here.
extern std::mt19937 noiseafter;

struct instancerec;

// The shared tables, built by the first call.
void buildtables();

// The rate everything is played and recorded at.
constexpr uint16_t playrate = 48000;

// The play rate, with the pitch table for it.
void setplayrate(instancerec &t);
void buildpitchtable(instancerec &t);

// The instance's generator's next output scaled to a byte.
uint8_t randombyte(instancerec &t);

// Phase increment for the pitch fields: octave o spans 2^(o+4) Hz upwards,
// fine moves linearly through it.
inline uint32_t pitchstep(const uint32_t (&pitchtable)[4096], uint8_t fine, uint8_t octave)
{
    return pitchtable[((256u + fine) * 8u) >> (7u - octave)];
}
