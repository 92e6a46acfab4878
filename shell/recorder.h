// Recording a song into a RIFF/WAVE file: 44-byte header, then the samples
// exactly as renderaudio makes them, in whole 16384-byte blocks.
#pragma once

#include <array>
#include <cstdint>

constexpr int recordblock = 16384;  // bytes, 4096 stereo samples
constexpr int blocksamples = recordblock / 4;
constexpr int wavheadersize = 44;

extern uint8_t recordbuf[recordblock];

// The blocks up to and including the one that holds sample (counted from
// the start of the recording).
inline uint64_t blocksthrough(uint64_t sample)
{
    return sample / blocksamples + 1;
}

// The blocks a recording of the song just loaded takes: up to and including
// the one in which its last frame is fetched. Known before the first block
// is rendered, so the header can carry its final sizes from the start.
uint64_t recordblocks();

// The header of a recording whose samples take datasize bytes: PCM, two
// channels, 16 bits at the play rate. A datasize of 0, the header a
// rejected song leaves, has both sizes 0.
std::array<uint8_t, wavheadersize> wavheader(uint64_t datasize);

// Writes the header of a recording of blocks blocks.
void writewavheader(uint64_t blocks);

// The engine as at program start (apart from the user's waveforms, mutes
// and switches), the song at its first frame, to end after its last.
void startrecording();

// Renders and appends one block.
void recordblockout();

// Finishes the WAV file (a recording that is not complete gives way to a
// file that stands at its path), writes message unless it is null, and ends
// the program with status 0.
[[noreturn]] void closeandquit(const char *message, bool complete);

// The two-argument run mode: records song into wavpath and ends the program.
[[noreturn]] void recordbatch(const char *song, const char *wavpath);

// The status with which the program refuses to record a song over itself.
constexpr int wavisthesong = 253;
