#include "tools/songdraft.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

#include "synth/sequencer.h"

static void put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

static void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Contiguous: each frame's records in voice order, pitch low byte first.
// Columns: six planes (pitch high, pitch low, pulse width, control, volume,
// cutoff), each holding voice 0's bytes for all frames, then voice 1's...
std::vector<uint8_t> framearea(const songdraft &draft)
{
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
            const uint8_t planes[6] = {bytes[1], bytes[0], bytes[2], bytes[3], bytes[4], bytes[5]};
            for (size_t k = 0; k < 6; k++)
                area[k * voices * frames + v * frames + f] = planes[k];
        }
    return area;
}

std::vector<uint8_t> songfile(const songdraft &draft, packstats *stats)
{
    std::vector<uint8_t> area = framearea(draft);
    const uint32_t unpacked = uint32_t(area.size());
    if (draft.packed)
        area = pack(area.data(), area.size(), stats);

    std::vector<uint8_t> b{uint8_t(draft.sid ? 'C' : 'S'), 'Y', 'N'};
    b.push_back(uint8_t(draft.voices | (draft.contiguous ? 0x10 : 0) | (draft.packed ? 0x40 : 0)));
    put16(b, draft.framerate);
    put32(b, draft.loopframe);
    put16(b, uint32_t(draft.title.size()));
    put32(b, draft.packed ? unpacked : 0);
    b.insert(b.end(), draft.title.begin(), draft.title.end());
    b.insert(b.end(), area.begin(), area.end());
    return b;
}

void writelisting(std::ostream &out, const songdraft &draft)
{
    out << "signature " << (draft.sid ? "CYN" : "SYN") << '\n'
        << "layout " << (draft.contiguous ? "contiguous" : "columns") << '\n'
        << "packed " << (draft.packed ? "yes" : "no") << '\n'
        << "rate " << draft.framerate << '\n'
        << "loop " << draft.loopframe << '\n'
        << "title " << draft.title << '\n'
        << "voices " << draft.voices << '\n'
        << "frames\n";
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

bool number(const std::string &word, unsigned long limit, unsigned long &value, int base = 10)
{
    if (word.empty() || word.size() > 10)
        return false;
    char *end;
    value = strtoul(word.c_str(), &end, base);
    return *end == 0 && value <= limit && word[0] != '-' && word[0] != '+';
}

bool choose(const std::string &word, const char *no, const char *yes, bool &value)
{
    if (word != no && word != yes)
        return false;
    value = word == yes;
    return true;
}

}  // namespace

bool readlisting(std::istream &in, songdraft &draft, std::string &error)
{
    draft = songdraft{};
    std::string line;
    int lineno = 0;
    bool inframes = false;
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(lineno) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.empty())
            continue;
        if (inframes) {
            std::vector<voicerec> frame;
            for (std::istringstream all(line); all >> word;) {
                unsigned long pitch, b[4];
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
            draft.regs.insert(draft.regs.end(), frame.begin(), frame.end());
            continue;
        }
        std::string value;
        words >> value;
        unsigned long n;
        if (word == "frames") {
            inframes = true;
        } else if (word == "title") {
            draft.title = line.size() > 6 ? line.substr(6) : "";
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
                return fail("a loop frame number expected");
            draft.loopframe = uint32_t(n);
        } else if (word == "voices") {
            if (!number(value, 8, n) || n == 0)
                return fail("1 to 8 voices expected");
            draft.voices = int(n);
        } else {
            return fail("unknown directive \"" + word + "\"");
        }
    }
    lineno++;
    if (!inframes || draft.regs.empty())
        return fail("no frames");
    if (draft.title.size() > 0xFFFF)
        return fail("title longer than 65535 bytes");
    return true;
}

songdraft loadeddraft()
{
    songdraft draft;
    draft.sid = songinfo.sidmode;
    draft.contiguous = songinfo.magic[3] & 0x10;
    draft.packed = songinfo.magic[3] & 0x40;
    draft.framerate = songinfo.framerate;
    draft.loopframe = songinfo.loopframe;
    draft.title = songinfo.title;
    draft.voices = songinfo.lastvoice + 1;
    for (uint32_t f = 0; f < songinfo.framecount; f++) {
        playstate.frame = f;
        songinfo.fetchframe();
        draft.regs.insert(draft.regs.end(), voiceregs, voiceregs + draft.voices);
    }
    return draft;
}
