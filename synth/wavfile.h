// The engine's sound as a RIFF/WAVE file: its header and the blocks a
// recording is made of. The file a recording goes into is the recording
// programs' own (record/outfile.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int recordblock = 16384;  // bytes, 4096 stereo samples
constexpr int blocksamples = recordblock / 4;
constexpr int wavheadersize = 44;

// The blocks up to and including the one that holds sample (counted from
// the start of the recording).
inline uint64_t blocksthrough(uint64_t sample)
{
    return sample / blocksamples + 1;
}

struct instancerec;

// The sample at which the last frame is fetched when the instance's song
// plays its frames once and then loops more times from its loop frame (from
// 0 where the loop frame lies past the end). A song holds fewer than 2^30
// frames, so with 65536 samples a frame and up to 65535 repeats the count
// stays below 2^62, and its bytes below 2^64.
uint64_t finalfetch(const instancerec &t, uint32_t loops);

// The blocks a recording of the instance's song takes: up to and including
// the one in which its last frame is fetched.
uint64_t recordblocks(const instancerec &t);

// The header of a recording whose samples take datasize bytes: PCM, two
// channels, 16 bits at rate samples a second. A datasize of 0, the header a
// rejected song leaves, has both sizes 0; sizes beyond 4 GiB stay at the
// largest the fields hold.
std::array<uint8_t, wavheadersize> wavheader(uint32_t rate, uint64_t datasize);
