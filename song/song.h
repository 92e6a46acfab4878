// Song files: the format, the loaded song and the checks a file must pass
// before it is played or recorded. The song folder knows songs only; the
// engine takes a checked song into its instance and fetches its frames
// (synth/sequencer.h, synth/fetch.h). The loader, the engine's fetch, the
// song tool and its encoder speak of the format in these words only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// ---- The format ----
//
// A 16-byte header, the title, then the frame area; numbers little-endian:
//
//   0  3  signature "SYN" (native registers) or "CYN" (SID-style control)
//   3  1  flags: bits 0-3 voices 1..8, 0x10 contiguous layout, 0x40 packed;
//         0x20 and 0x80 mean nothing
//   4  2  frame rate, frames per second
//   6  4  loop frame: where a looping song goes on after its last frame
//  10  2  title length
//  12  4  unpacked size of the frame area (packed songs only)
//  16  .. title (code page 437, no terminator), then the frame area
//
// Frame area: for every frame and voice the six bytes of a voicerec.
// Contiguous, frame after frame, each voice's bytes in voicerec order.
// Columns, six planes of voices x frames bytes, one per register byte
// (pitch high, pitch low, pulse width, control, volume, cutoff), each
// holding voice 0's bytes for all frames, then voice 1's, and so on. A
// packed area is one stream that song/depack.h turns into either.

constexpr uint32_t headersize = 16;

enum : uint32_t {  // where the header's fields lie
    flagsat = 3,
    framerateat = 4,
    loopframeat = 6,
    titlelenat = 10,
    unpackedsizeat = 12,
};

enum : uint8_t {  // the bits of the flags byte
    voicemask = 0x0F,
    contiguousflag = 0x10,
    packedflag = 0x40,
    spareflags = 0xA0,  // 0x20 and 0x80, unused: clear in a song told by content
};

inline uint16_t get16(const uint8_t *b)
{
    return uint16_t(b[0] | b[1] << 8);
}

inline uint32_t get32(const uint8_t *b)
{
    return uint32_t(b[0] | b[1] << 8 | b[2] << 16) | uint32_t(b[3]) << 24;
}

inline void put16(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

inline void put32(uint8_t *b, uint32_t v)
{
    put16(b, v);
    put16(b + 2, v >> 16);
}

// ---- The loaded song ----

// The six register bytes of one voice in the current frame. In a contiguous
// frame the bytes lie in exactly this order, pitch low byte first.
struct voicerec {
    uint16_t pitch;  // fine 0-7, octave 8-10, noise 11, right att 12-13, left att 14-15
    uint8_t pulsewidth;
    uint8_t control;
    uint8_t volume;
    uint8_t cutoff;
};

// The song an instance has loaded; its fields describe the last file
// parsed, also one that was rejected (as far as the checks got).
struct songrec {
    std::string filename;
    std::unique_ptr<uint8_t[]> data;  // the whole file; after unpacking header, title and frames
    uint32_t datasize;
    uint8_t magic[4];  // signature and flags
    uint16_t framerate;
    uint32_t loopframe;
    uint16_t titlelen;
    uint32_t unpackedsize;
    std::string title;
    uint32_t dataoffset;  // 16 + titlelen: where the frame area starts
    uint8_t lastvoice;    // voices - 1
    uint8_t framesize;    // bytes a frame: 6 per voice
    uint32_t framecount;  // whole frames in the area
    bool sidmode;         // signature "CYN"
    bool contiguous;      // flags bit 0x10: frame after frame, else in columns
};

// ---- Loading ----

// A song from a pipe or a device has no size to read in one piece; it is
// read to its end, up to this much, which no song comes near, so that an
// endless source (/dev/zero) ends within a second and without taking the
// machine's memory.
constexpr uint32_t streamlimit = 64u << 20;

// Reads the whole file named by filename ("-": standard input) into data
// and datasize, in one piece of its length for a regular file, to its end
// (up to streamlimit) for a pipe, a FIFO or a device; a FIFO is waited on
// until it has a writer. A regular file that does not begin with a song's
// signature is not read past its header: data holds just those bytes,
// enough for parsesong to refuse it. The old data stays until the new is
// read. Returns 0 when it was read, the system's error number (errno) when
// the system refused, or one of these:
constexpr int songcutshort = -1;  // the file ended before its length was read
constexpr int songtoolarge = -2;  // more than a song buffer holds (4 GiB, or streamlimit)
int readsong(songrec &s);

// What parsesong makes of a file. The first five are the classic ones; the
// next three cover files whose header promises more than the file holds or
// that could not be timed; the last, frames beyond what the reader allows.
enum class songoutcome : uint8_t {
    accepted,
    notasong,           // signature neither "SYN" nor "CYN"
    packedsizemissing,  // packed, but no unpacked size given
    unpackingfailed,    // broken stream, or not exactly the promised size
    badvoicecount,      // voice nibble 0 or 9..15
    truncated,          // the file ends inside its header or title
    noframerate,        // a frame rate of 0
    noframes,           // not one whole frame
    overlimit,          // a frame area larger than songreading's framelimit
};

// What a reader needs of a song besides its checks. The player and the
// recorders take any song whole. A reader that opens files nobody chose
// bounds the frame area it sets aside; one that only describes songs
// needs no frames at all: a packed stream is then run through and counted
// (song/depack.h) but not unpacked, data keeps the file as read, and
// framecount comes from the unpacked size the stream was found to make.
struct songreading {
    uint32_t framelimit = UINT32_MAX;  // bytes of frame area, stored or unpacked
    bool frames = true;                // false: checks and numbers only
};

// Checks s's data as readsong left it, in a fixed order that decides what
// a file with several faults is rejected as, and fills s; a packed song is
// unpacked into a new data buffer first, once its stream is known to make
// exactly the promised bytes, so that a header's promise alone never sets
// memory aside. The frame limit is looked at where the unpacking is, after
// the stream was found to keep its promise: a song the player refuses is
// refused in the player's words. The fields stand as far as the checks got,
// which is how far the engine takes them (loadsong, synth/sequencer.h).
// Only an accepted song read with frames may be fetched from.
songoutcome parsesong(songrec &s, const songreading &reading = {});

// The text a recorder shows for a rejected song; none (null) for a bad
// voice count, of which the player says nothing, and for frames over a
// reader's limit, which the player has none of (the reader says it).
const char *rejectiontext(songoutcome outcome);

// What the library and the song tool, which do say it, call a bad voice
// count: in the words of the other rejections, as the player would word it.
constexpr const char voicecounttext[] = "?Voice Count  ERROR";

// Lets the song's data go; the player calls it only after the device that
// fetched from it is closed.
void releasesong(songrec &s);
