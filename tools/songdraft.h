// A song as the tool sees it: header choices and every frame's registers,
// written out as a song file or as a text listing, and read back from both.
//
// Listing: directives, then "frames" and one line per frame holding, for
// each voice, the pitch word in four hex digits and the pulse width,
// control, volume and cutoff bytes in two:
//
//   signature CYN            SYN native, CYN SID-style control
//   layout columns           or contiguous
//   packed yes               or no
//   rate 50                  frames per second
//   loop 0                   frame a looping song goes on at
//   title Night Parade       the rest of the line, code page 437
//   voices 2                 1..8
//   frames
//   0C45 80 41 FF 80  0630 00 11 C0 FF
//
// Any line may be indented with blanks and tabs. Blank lines and lines whose
// first other character is "#" are passed over.
//
// A title may hold any byte. Those that would break the line or be lost in
// an editor, the control bytes 00-1F and 7F (line feed and carriage return
// among them), are written as a backslash and two hex digits, and so is the
// backslash itself: "title One\09Two\5CThree". Bytes 80-FF stay as they are.
// Reading takes the hex digits in either case; a backslash not followed by
// two of them is an error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "song/song.h"
#include "tools/encoder.h"

// The player reads no song file larger than this, nor unpacks one past it.
constexpr uint64_t largestsong = UINT32_MAX;

struct songdraft {
    bool sid = false;
    bool contiguous = true;
    bool packed = false;
    uint16_t framerate = 50;
    uint32_t loopframe = 0;
    std::string title;
    int voices = 1;
    std::vector<voicerec> regs;  // frame after frame, voices in order

    size_t framecount() const { return regs.size() / size_t(voices); }
};

std::vector<uint8_t> songfile(const songdraft &draft, packstats *stats = nullptr);

// The frame area in the draft's layout, before any packing.
std::vector<uint8_t> framearea(const songdraft &draft);

// The title as a listing line holds it, escapes and all: the control
// bytes, C0 (00 to 1F, 7F) and C1 (80 to 9F, which a terminal may take for
// CSI, OSC or ST), and the backslash as \XX, so that neither a terminal
// nor a listing reads more into the line than the title.
std::string escapetitle(const std::string &title);

// A line of text for the terminal: control bytes (C0, and C1 whether as a
// lone byte or in UTF-8, U+0080 to U+009F), backslashes and bytes that are
// not part of well-formed UTF-8 as \XX, byte by byte, the rest as it is.
std::string escapetext(const std::string &text);

// False with a message naming the line when the listing is not well formed,
// could not be read, or describes more than a song can hold.
bool readlisting(std::istream &in, songdraft &draft, std::string &error);
void writelisting(std::ostream &out, const songdraft &draft);

struct instancerec;

// The song that loadsong has just accepted into t.
songdraft loadeddraft(instancerec &t);
