// songtool render: a song into a WAV file as the player records it, with
// the choices of a listener (repeats, a length, a fade, a gain) on top.
//
// With no option the output is the very file "quortun SONG OUT.wav"
// writes: the recorder's set-up, block count, header and samples. Options
// change only what they name:
//
//   --loops N    the song plays its frames 0..last, then N times the frames
//                from its loop frame to the last; it ends, like a plain
//                recording, in whole blocks up to and including the one in
//                which the final last frame is fetched.
//   --seconds S  the output ends after exactly S seconds (rounded to the
//                nearest sample), or at the song's end as above if that
//                comes first.
//   --fade S     the level falls in a straight line over the last S seconds
//                of the output (all of it if it is shorter), from just below
//                full to silence on the very last sample.
//   --gain DB    every sample scaled by 10^(DB/20), clipped to 16 bits.
//
// Each option is given once at most. An output longer than a WAV file can
// say (4 GiB) is refused, whether repeats or the song alone make it so.
#pragma once

#include <cstdint>
#include <string>

// The gain and the fade are factors with 16 fraction bits; this is 1.
constexpr int64_t unitgain = 1 << 16;

struct renderrec {
    // Asked for on the command line.
    const char *song = nullptr;
    const char *out = nullptr;  // "-" for standard output
    uint32_t loops = 0;
    uint64_t cut = 0;           // --seconds in samples; 0 when not given
    uint64_t fadeasked = 0;     // --fade in samples
    int64_t gain = unitgain;

    // Worked out for the loaded song by planrender.
    uint64_t length = 0;    // samples in the output
    uint64_t fadefrom = 0;  // first sample of the fade; length when there is none
    uint64_t fadestep = 0;  // 1 / fade length, 48 fraction bits
};

extern renderrec rendering;

// Reads the render command's arguments (options before, between or after
// the two file names). False with a line saying what is wrong when they
// cannot be used.
bool parserender(int count, char **args, std::string &error);

struct instancerec;

// The length of the output and the point where the fade begins, for the song just loaded into t and the options read. False, with
// the line saying why, when the output would be longer than a WAV file can
// say (4 GiB): with repeats, naming the count and the most that fit;
// without, naming the song, which the player refuses to record as well.
bool planrender(const instancerec &t, std::string &error);

// Records the loaded song into rendering.out as planned. False, with the
// line saying why, when the output could not be made or written; a file
// that stood at the name then stays as it was.
bool rendersong(instancerec &t, std::string &error);
