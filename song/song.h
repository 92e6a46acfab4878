// The loaded song: its file, header, title and frame geometry, the checks a
// file must pass before it is played or recorded, and the two frame fetch
// routines that copy one frame into the voice registers.
//
// File layout (little-endian):
//   0  3  signature "SYN" (native registers) or "CYN" (SID-style control)
//   3  1  flags: bits 0-3 voices 1..8, 0x10 contiguous layout, 0x40 packed
//   4  2  frame rate, frames per second
//   6  4  loop frame
//  10  2  title length
//  12  4  unpacked size of the frame area (packed songs only)
//  16  .. title, then the frame area
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The six register bytes of one voice in the current frame. In a contiguous
// frame the bytes lie in exactly this order, pitch low byte first.
struct voicerec {
    uint16_t pitch;  // fine 0-7, octave 8-10, noise 11, right att 12-13, left att 14-15
    uint8_t pulsewidth;
    uint8_t control;
    uint8_t volume;
    uint8_t cutoff;
};

// What fetchframe writes and the engine decodes: voices 0..lastvoice are
// refreshed each frame, the rest keep what they last held.
extern voicerec voiceregs[8];

struct songrec {
    std::string filename;
    std::unique_ptr<uint8_t[]> data;  // the whole file; after unpacking header, title and frames
    uint32_t datasize;
    uint8_t magic[4];
    uint16_t framerate;
    uint32_t loopframe;
    uint16_t titlelen;
    uint32_t unpackedsize;
    std::string title;
    uint32_t dataoffset;  // 16 + titlelen: where the frame area starts
    uint8_t lastvoice;
    uint8_t framesize;
    uint32_t framecount;
    bool sidmode;
    void (*fetchframe)();
};

extern songrec songinfo;

// The reasons a file is not played. The first four are the classic ones;
// the last three cover files whose header promises more than the file holds
// or that could not be timed.
enum class songoutcome : uint8_t {
    accepted,
    notasong,           // signature neither "SYN" nor "CYN"
    packedsizemissing,  // packed, but no unpacked size given
    unpackingfailed,    // broken stream, or not exactly the promised size
    badvoicecount,      // voice nibble 0 or 9..15
    truncated,          // the file ends inside its header or title
    noframerate,        // a frame rate of 0
    noframes,           // not one whole frame
};

// The text a recorder shows for a rejected song; none for a bad voice count.
const char *rejectiontext(songoutcome outcome);

// A song from a pipe or a device has no size to read in one piece; it is
// read to its end, up to this much, which no song comes near, so that an
// endless source (/dev/zero) ends within a second and without taking the
// machine's memory.
constexpr uint32_t streamlimit = 64u << 20;

// Reads the whole file named by filename into data and datasize, in one
// piece of its length for a regular file, to its end (up to streamlimit) for
// a pipe, a FIFO or a device; a FIFO without a writer reads as empty. The
// old data stays until the new is read. Returns 0 when it was read, the
// system's error number (errno) when the system refused, or one of these:
constexpr int songcutshort = -1;  // the file ended before its length was read
constexpr int songtoolarge = -2;  // more than a song buffer holds (4 GiB, or streamlimit)
int readsong();
songoutcome parsesong();
bool unpacksong();
void releasesong();

void fetchcontiguous();
void fetchcolumns();
