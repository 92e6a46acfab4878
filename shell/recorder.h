// Recording a song into a RIFF/WAVE file: 44-byte header, then the samples
// exactly as renderaudio makes them, in whole 16384-byte blocks. Every file
// operation that fails ends the program through the run-time failure path,
// taking an unfinished new file away first.
#pragma once

#include <cstdint>

#include "synth/stream.h"
#include "synth/wavfile.h"

extern uint8_t recordbuf[recordblock];

// The WAV file at path, written straight through when streams are allowed
// and path names one, otherwise a new file beside it (record/outfile.h).
void createwav(const char *path, bool streams);
// The header of a recording of blocks blocks.
void writewavheader(uint64_t blocks);
// Renders the stream's next block and appends it.
void recordblockout(streamrec &s);
// Makes the WAV file the file at its path; complete false gives way to a
// file that stands there.
void closewav(bool complete);

// A rejected song leaves the bare header where nothing stood, and nothing
// at all where a file stands.
void closerejected();

// A line where the program's lines go, at once; none where they may not go.
void say(const char *line);

// The complete recording takes its name, then message and a line end unless
// it is null; the program ends with status 0.
[[noreturn]] void closeandquit(const char *message);

// The two-argument run mode: records song into wavpath and ends the program.
[[noreturn]] void recordbatch(const char *song, const char *wavpath);

// The status with which the program refuses to record a song over itself.
constexpr int wavisthesong = 253;

// The most blocks a WAV file can say: the larger of its 32-bit size
// fields, the RIFF chunk's, counts the samples' bytes and 36 of the header,
// so the samples take at most 4294967295 - 36 bytes, 262143 whole blocks
// (a little over 6 hours and 12 minutes). A longer recording is refused
// before the work, with this line and this status, in both recorders.
constexpr uint64_t largestrecording = (UINT32_MAX - (wavheadersize - 8)) / recordblock;
constexpr const char *wavovertext = "?WAV Over 4 GiB  ERROR";
constexpr int wavover4gib = 252;

// Whether a recording of blocks blocks is more than a WAV file can say.
inline bool pastwavlimit(uint64_t blocks)
{
    return blocks > largestrecording;
}
