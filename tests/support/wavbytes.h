// Reads the WAV files the programs write: the words of the header and the
// samples after it. The header's layout is written out here again rather
// than taken from synth/wavfile.h, for the reason songbytes.h gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavbytes {

// The little-endian 32-bit word at byte at.
inline uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | uint32_t(b[at + 3]) << 24;
}

// The samples after the 44-byte header, left and right interleaved, as
// little-endian 16-bit words.
inline std::vector<int16_t> samples(const std::vector<uint8_t> &wav)
{
    std::vector<int16_t> s;
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
        s.push_back(int16_t(uint16_t(wav[at] | wav[at + 1] << 8)));
    return s;
}

}  // namespace wavbytes
