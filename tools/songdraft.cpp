/*
 * Converts a song between three forms: a songdraft in memory, the bytes of a song file and a text
 * listing. songfile lays the registers out through framearea, packs them if asked and puts header
 * and title in front; writelisting and readlisting go to text and back, with escapetitle and
 * unescapetitle as a matching pair for the title. loadeddraft makes a draft from a song already
 * loaded in an instance. The draft's regs hold frames one after another, so the code that indexes
 * or counts them relies on voices being at least 1 and unchanged once frames are stored.
 */
#include "tools/songdraft.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "synth/fetch.h"
#include "synth/instance.h"

// Contiguous: each frame's records in voice order, pitch low byte first.
// Columns: six planes (pitch high, pitch low, pulse width, control, volume,
// cutoff), each holding voice 0's bytes for all frames, then voice 1's...
std::vector<uint8_t> framearea(const songdraft &draft)
{
    // With 2 frames and 2 voices the area is 24 bytes. Frame 1 of voice 1 starts at (1 * 2 + 1) *
    // 6 = 18 when contiguous; in columns its pulse width, plane 2, is at 2 * 2 * 2 + 1 * 2 + 1 =
    // 11.
    const size_t frames = draft.framecount(), voices = size_t(draft.voices);
    std::vector<uint8_t> area(6 * frames * voices);
    for (size_t f = 0; f < frames; f++)
        for (size_t v = 0; v < voices; v++) {
            const voicerec &r = draft.regs[f * voices + v];
            const uint8_t bytes[6] = {uint8_t(r.pitch), uint8_t(r.pitch >> 8), r.pulsewidth,
                                      r.control, r.volume, r.cutoff};
            if (draft.contiguous) {
                std::copy(bytes, bytes + 6, area.begin() + long((f * voices + v) * 6));
                continue;
            }
            // The pitch bytes change places here: columns put the high byte's plane first, while a
            // contiguous record starts with the low byte.
            const uint8_t planes[6] = {bytes[1], bytes[0], bytes[2], bytes[3], bytes[4], bytes[5]};
            for (size_t k = 0; k < 6; k++)
                area[k * voices * frames + v * frames + f] = planes[k];
        }
    return area;
}

// Joins header, title and frame area, in that order. A packed draft must hold at least one frame,
// since pack takes no empty input, and the title must fit the 16-bit length field, a limit
// readlisting checks.
std::vector<uint8_t> songfile(const songdraft &draft, packstats *stats)
{
    std::vector<uint8_t> area = framearea(draft);
    // Taken before pack replaces area, because the header records the size the stream unpacks to,
    // not its packed size.
    const uint32_t unpacked = uint32_t(area.size());
    if (draft.packed)
        area = pack(area.data(), area.size(), stats);

    std::vector<uint8_t> b(headersize + draft.title.size() + area.size());
    b[0] = uint8_t(draft.sid ? 'C' : 'S'), b[1] = 'Y', b[2] = 'N';
    // The voice count and both layout flags share one byte; loadeddraft reads the flags back from
    // the same place.
    b[flagsat] = uint8_t(draft.voices | (draft.contiguous ? contiguousflag : 0) | (draft.packed ? packedflag : 0));
    put16(&b[framerateat], draft.framerate);
    put32(&b[loopframeat], draft.loopframe);
    put16(&b[titlelenat], uint32_t(draft.title.size()));
    put32(&b[unpackedsizeat], draft.packed ? unpacked : 0);
    // The inner copy runs first and returns the end of the title, which is where the area begins.
    std::copy(area.begin(), area.end(), std::copy(draft.title.begin(), draft.title.end(), b.begin() + headersize));
    return b;
}

// Works on single bytes, as titles are code page 437 and not UTF-8: byte 9B becomes the three
// characters \9B, while E9 stays as it is.
std::string escapetitle(const std::string &title)
{
    std::string text;
    text.reserve(title.size());
    for (char c : title) {
        const auto b = uint8_t(c);
        if (b < 0x20 || (b >= 0x7F && b <= 0x9F) || c == '\\') {
            char hex[4];
            snprintf(hex, sizeof hex, "\\%02X", b);
            text += hex;
        } else {
            text += c;
        }
    }
    return text;
}

// The bytes that continue a UTF-8 sequence begun with lead, or 0 where lead
// begins none; the second byte's range rules out overlong forms, the
// surrogates and what lies past U+10FFFF.
static int utf8sequence(const uint8_t *b, size_t left)
{
    const uint8_t lead = b[0];
    int more;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        more = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        more = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    // left counts the lead byte too, so E2 82 at the end of a text (more 2, left 2) is refused
    // before a byte past the end is read. ED A0 80, a surrogate, fails as A0 is above the limit of
    // 9F.
    if (size_t(more) >= left || b[1] < low || b[1] > high)
        return 0;
    for (int i = 2; i <= more; i++)
        if (b[i] < 0x80 || b[i] > 0xBF)
            return 0;
    return more;
}

// Where a byte begins no valid sequence, only that byte is escaped and the scan resumes at the
// next one, so readable text after a broken sequence survives: E2 41 is shown as \E2A.
std::string escapetext(const std::string &text)
{
    std::string shown;
    const auto *b = reinterpret_cast<const uint8_t *>(text.data());
    for (size_t i = 0; i < text.size(); i++) {
        if (b[i] >= 0x80) {
            // U+0080 to U+009F, the C1 controls (CSI, OSC, ST...), are
            // escaped byte by byte like the C0 ones.
            const int more = utf8sequence(b + i, text.size() - i);
            // A nonzero more guarantees that b[i + 1] exists. C2 9B is well formed but a C1
            // control, so it falls through to \C2, and 9B, which begins no sequence, follows as
            // \9B.
            if (more && !(b[i] == 0xC2 && b[i + 1] <= 0x9F)) {
                shown.append(text, i, size_t(more) + 1);
                // Skips the continuation bytes; the loop's own step covers the lead.
                i += size_t(more);
                continue;
            }
        } else if (b[i] >= 0x20 && b[i] != 0x7F && b[i] != '\\') {
            shown += char(b[i]);
            continue;
        }
        char hex[4];
        snprintf(hex, sizeof hex, "\\%02X", b[i]);
        shown += hex;
    }
    return shown;
}

// The title and voices lines have to come before "frames", since readlisting takes each line after
// that word as a frame and checks it against the voice count.
void writelisting(std::ostream &out, const songdraft &draft)
{
    out << "signature " << (draft.sid ? "CYN" : "SYN") << '\n'
        << "layout " << (draft.contiguous ? "contiguous" : "columns") << '\n'
        << "packed " << (draft.packed ? "yes" : "no") << '\n'
        << "rate " << draft.framerate << '\n'
        << "loop " << draft.loopframe << '\n'
        << "title " << escapetitle(draft.title) << '\n'
        << "voices " << draft.voices << '\n'
        << "frames\n";
    // The longest piece is 18 characters, two blanks, four pitch digits and four times a blank
    // with two digits, and the terminating null.
    char text[24];
    for (size_t f = 0; f < draft.framecount(); f++) {
        for (int v = 0; v < draft.voices; v++) {
            const voicerec &r = draft.regs[f * size_t(draft.voices) + size_t(v)];
            snprintf(text, sizeof text, "%s%04X %02X %02X %02X %02X", v ? "  " : "", r.pitch, r.pulsewidth,
                     r.control, r.volume, r.cutoff);
            out << text;
        }
        out << '\n';
    }
}

namespace {

// Digits only: no sign, no "0x", and few enough that strtoul cannot
// overflow before the limit is checked.
bool number(const std::string &word, unsigned long limit, unsigned long &value, int base = 10)
{
    if (word.empty() || word.size() > 10)
        return false;
    // The casts matter: isdigit and isxdigit are undefined for negative values, which a plain char
    // of 80 or more can be.
    for (char c : word)
        if (!(base == 16 ? isxdigit(uint8_t(c)) : isdigit(uint8_t(c))))
            return false;
    value = strtoul(word.c_str(), nullptr, base);
    return value <= limit;
}

// Leaves value alone when word is neither choice; a missing value arrives as an empty word and is
// refused that way.
bool choose(const std::string &word, const char *no, const char *yes, bool &value)
{
    if (word != no && word != yes)
        return false;
    value = word == yes;
    return true;
}

// False when a backslash is not followed by two hex digits.
bool unescapetitle(const std::string &text, std::string &title)
{
    // title is filled as the scan goes, so after a failure it holds only the part before the bad
    // backslash. The two digits must lie within the text: "\5C" passes with i + 2 = 2 below 3,
    // "\5" does not.
    title.clear();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned long b;
        if (text[i] != '\\') {
            title += text[i];
        } else if (i + 2 < text.size() && number(text.substr(i + 1, 2), 0xFF, b, 16)) {
            title += char(b);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// No line the tool writes comes near this (an escaped title of 65535
// bytes is under 200 KiB); a longer one is not a listing, and reading it
// whole could take all the memory there is.
constexpr size_t longestline = 1 << 20;

enum class lineread { line, end, toolong, unreadable };

lineread nextline(std::istream &in, std::vector<char> &buffer, std::string &line)
{
    in.getline(buffer.data(), std::streamsize(buffer.size()));
    const auto got = size_t(in.gcount());
    // Tested before fail(), which is also true for a bad stream and would hide the read error.
    if (in.bad())
        return lineread::unreadable;
    // getline fails either because nothing was left to read, which also sets eof, or because the
    // buffer filled before a line feed came. An empty line is neither, as its line feed counts as
    // read.
    if (in.fail())
        return in.eof() ? lineread::end : lineread::toolong;
    // The line feed is counted but not stored; at the end there may be none.
    line.assign(buffer.data(), in.eof() ? got : got - 1);
    return lineread::line;
}

}  // namespace

// Directives may come in any order before "frames"; a repeated one overrides the earlier, and one
// left out keeps songdraft's default. draft is reset first and filled line by line, so its content
// is meaningful only when true is returned.
bool readlisting(std::istream &in, songdraft &draft, std::string &error)
{
    draft = songdraft{};
    std::string line;
    // One byte more than the longest line, for the null that getline adds.
    std::vector<char> buffer(longestline + 1);
    int lineno = 0;
    bool inframes = false;
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(lineno) + ": " + why;
        return false;
    };
    for (;;) {
        lineno++;
        const lineread got = nextline(in, buffer, line);
        if (got == lineread::end)
            break;
        if (got == lineread::unreadable)
            return fail("could not be read");
        if (got == lineread::toolong)
            return fail("longer than " + std::to_string(longestline) + " bytes");
        // Listings with CR LF line ends read the same. A carriage return belonging to a title is
        // not lost, as the writer escapes it as \0D.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Where the first word begins, by the blanks the words are split at.
        const size_t start = line.find_first_not_of(" \t\v\f\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.empty())
            continue;
        if (inframes) {
            // A frame is collected apart and joins draft.regs only once its voice count and the
            // song's total size have passed.
            std::vector<voicerec> frame;
            for (std::istringstream all(line); all >> word;) {
                unsigned long pitch, b[4];
                // number accepts shorter words, so the length is checked as well: "C45" is refused
                // where "0C45" is meant.
                if (!number(word, 0xFFFF, pitch, 16) || word.size() != 4)
                    return fail("a pitch word of four hex digits expected, not \"" + word + "\"");
                for (unsigned long &x : b)
                    if (!(all >> word) || word.size() != 2 || !number(word, 0xFF, x, 16))
                        return fail("four bytes of two hex digits expected after each pitch word");
                frame.push_back({uint16_t(pitch), uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])});
            }
            if (int(frame.size()) != draft.voices)
                return fail(std::to_string(draft.voices) + " voices expected, " + std::to_string(frame.size()) +
                            " found");
            // Packed or not, the player must be able to hold the whole song.
            if (16 + draft.title.size() + 6 * (draft.regs.size() + frame.size()) > largestsong)
                return fail("more frames than a song can hold (4 GiB)");
            draft.regs.insert(draft.regs.end(), frame.begin(), frame.end());
            continue;
        }
        // Cut from the raw line instead of the split words, to keep blanks within the title. start
        // + 6 passes the five letters and one blank: "title  A" gives " A", and "title" alone an
        // empty title.
        if (word == "title") {
            // Whatever blank ends the word "title" belongs to the line, not
            // to the title: titles may begin with blanks of their own.
            if (!unescapetitle(line.size() > start + 6 ? line.substr(start + 6) : "", draft.title))
                return fail("a backslash in a title stands before two hex digits (\\5C for a backslash)");
            // Measured after unescaping, since the file stores the plain bytes.
            if (draft.title.size() > 0xFFFF)
                return fail("title longer than 65535 bytes");
            continue;
        }
        // A missing value stays empty, which "frames" requires and the other directives' checks
        // refuse.
        std::string value, extra;
        words >> value;
        if (words >> extra)
            return fail("\"" + extra + "\" after " + word + " " + value + ": one value only");
        unsigned long n;
        if (word == "frames") {
            if (!value.empty())
                return fail("\"" + value + "\" after frames: frame lines follow on lines of their own");
            inframes = true;
        } else if (word == "signature") {
            if (value != "SYN" && value != "CYN")
                return fail("signature SYN or CYN expected");
            draft.sid = value == "CYN";
        } else if (word == "layout") {
            if (!choose(value, "columns", "contiguous", draft.contiguous))
                return fail("layout contiguous or columns expected");
        } else if (word == "packed") {
            if (!choose(value, "no", "yes", draft.packed))
                return fail("packed yes or no expected");
        } else if (word == "rate") {
            if (!number(value, 0xFFFF, n) || n == 0)
                return fail("a frame rate of 1 to 65535 expected");
            draft.framerate = uint16_t(n);
        } else if (word == "loop") {
            if (!number(value, 0xFFFFFFFF, n))
                return fail("a loop frame of 0 to 4294967295 expected");
            draft.loopframe = uint32_t(n);
        } else if (word == "voices") {
            // Zero is refused because framecount divides by the number of voices.
            if (!number(value, 8, n) || n == 0)
                return fail("1 to 8 voices expected");
            draft.voices = int(n);
        } else {
            return fail("unknown directive \"" + word + "\"");
        }
    }
    // Catches "frames" with nothing after it as well as its absence, so an accepted draft has at
    // least one frame.
    if (!inframes || draft.regs.empty())
        return fail("no frames");
    return true;
}

// Steps the instance through the song and copies the registers fetchframe leaves for each frame,
// so the same loop serves every layout. This changes t's frame position and voice registers.
songdraft loadeddraft(instancerec &t)
{
    songdraft draft;
    draft.sid = t.song.sidmode;
    draft.contiguous = t.song.magic[flagsat] & contiguousflag;
    draft.packed = t.song.magic[flagsat] & packedflag;
    draft.framerate = t.song.framerate;
    draft.loopframe = t.song.loopframe;
    draft.title = t.song.title;
    // lastvoice is an index counted from 0, so a song of one voice has 0 there.
    draft.voices = t.song.lastvoice + 1;
    draft.regs.reserve(size_t(t.song.framecount) * size_t(draft.voices));
    for (uint32_t f = 0; f < t.song.framecount; f++) {
        t.playstate.frame = f;
        fetchframe(t);
        draft.regs.insert(draft.regs.end(), t.voiceregs, t.voiceregs + draft.voices);
    }
    return draft;
}
