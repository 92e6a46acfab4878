// Encoder of the packed stream that song files may carry instead of their
// frame area: literals, block matches with gamma-coded numbers, reuse of
// the last offset, short matches, tiny one-byte tokens and the end mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How often each kind of token was written; block matches with a new offset
// are counted by the length correction their offset gets.
struct packstats {
    size_t literals;
    size_t blocks[4];  // offsets below 128, below 1280, below 32000, beyond
    size_t reuses;
    size_t shorts;
    size_t tinyzeros;
    size_t tinycopies;
    size_t ends;
};

// A stream that unpacks to exactly data[0..size); size must be at least 1.
std::vector<uint8_t> pack(const uint8_t *data, size_t size, packstats *stats = nullptr);
