// The engine's sound as a RIFF/WAVE file: its header and the blocks a
// recording is made of; how many a song takes is the stream's
// (synth/stream.h). The file a recording goes into is the recording
// programs' own (record/outfile.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int recordblock = 16384;  // bytes, 4096 stereo samples
constexpr int blocksamples = recordblock / 4;
constexpr int wavheadersize = 44;

// The header of a recording whose samples take datasize bytes: PCM, two
// channels, 16 bits at rate samples a second. A datasize of 0, the header a
// rejected song leaves, has both sizes 0; sizes beyond 4 GiB stay at the
// largest the fields hold.
std::array<uint8_t, wavheadersize> wavheader(uint32_t rate, uint64_t datasize);
