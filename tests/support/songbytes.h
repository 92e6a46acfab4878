// Builds song files byte by byte: header, title, frame area in either
// layout, optionally packed.
//
// The offsets, flag bits and byte order are written out here again rather
// than taken from song/song.h on purpose: a fixture built with the loader's
// own words could not catch a mistake in them. Packing, which is no part of
// what the loader checks, uses the song tool's encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/song.h"
#include "tools/encoder.h"

namespace songbytes {

inline void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// frames[f][v]: the registers of voice v in frame f.
using framelist = std::vector<std::vector<voicerec>>;

// Frame after frame, each voice's six bytes in register order, pitch low
// byte first.
inline std::vector<uint8_t> contiguous(const framelist &frames)
{
    std::vector<uint8_t> out;
    for (const auto &frame : frames)
        for (const voicerec &r : frame) {
            put16(out, r.pitch);
            out.push_back(r.pulsewidth);
            out.push_back(r.control);
            out.push_back(r.volume);
            out.push_back(r.cutoff);
        }
    return out;
}

// Six planes (pitch high, pitch low, pulse width, control, volume, cutoff),
// each holding voice 0's bytes for all frames, then voice 1's, and so on.
inline std::vector<uint8_t> columns(const framelist &frames)
{
    std::vector<uint8_t> out;
    size_t voices = frames.empty() ? 0 : frames[0].size();
    for (int plane = 0; plane < 6; plane++)
        for (size_t v = 0; v < voices; v++)
            for (const auto &frame : frames) {
                const voicerec &r = frame[v];
                uint8_t b[6] = {uint8_t(r.pitch >> 8), uint8_t(r.pitch), r.pulsewidth,
                                r.control,           r.volume,         r.cutoff};
                out.push_back(b[plane]);
            }
    return out;
}

struct songimage {
    std::string signature = "SYN";
    uint8_t flags = 0x13;
    uint16_t framerate = 50;
    uint32_t loopframe = 0;
    std::string title;
    std::optional<uint16_t> titlelen;  // the title's length unless given
    uint32_t unpackedsize = 0;
    std::vector<uint8_t> area;         // frame area or packed stream, as stored

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(signature.begin(), signature.end());
        out.push_back(flags);
        put16(out, framerate);
        put32(out, loopframe);
        put16(out, titlelen ? *titlelen : uint16_t(title.size()));
        put32(out, unpackedsize);
        out.insert(out.end(), title.begin(), title.end());
        out.insert(out.end(), area.begin(), area.end());
        return out;
    }
};

// A song of these frames, stored in either layout and packed or not.
inline songimage makesong(const framelist &frames, const std::string &signature, bool contiguousarea,
                          bool packed)
{
    songimage s;
    s.signature = signature;
    s.flags = uint8_t(frames.at(0).size() | (contiguousarea ? 0x10 : 0) | (packed ? 0x40 : 0));
    s.area = contiguousarea ? contiguous(frames) : columns(frames);
    if (packed) {
        s.unpackedsize = uint32_t(s.area.size());
        s.area = pack(s.area.data(), s.area.size());
    }
    return s;
}

// A little tune: voice v plays a note that moves every few frames, with the
// pulse width, volume and cutoff sweeping, so that every register matters.
inline framelist tune(int voices, int frames, bool sid)
{
    static const uint8_t sidcontrols[] = {0x41, 0x11, 0x21, 0x81, 0x43, 0x15, 0x49, 0x61};
    static const uint8_t nativecontrols[] = {0x00, 0x10, 0x20, 0x00};
    framelist list;
    for (int f = 0; f < frames; f++) {
        std::vector<voicerec> frame;
        for (int v = 0; v < voices; v++) {
            const int note = (f / 6 + 3 * v) % 12;
            const int octave = 2 + (v + f / 24) % 4;
            const int noise = (v == voices - 1 && f % 8 == 0) ? 0x800 : 0;
            const int att = ((v + f / 16) % 3) << 12 | ((v + 1) % 3) << 14;
            voicerec r;
            r.pitch = uint16_t(note * 21 | octave << 8 | noise | att);
            r.pulsewidth = uint8_t(f * 7 + v * 40);
            r.control = sid ? sidcontrols[(f / 4 + v) % 8] : nativecontrols[(f / 5 + v) % 4];
            r.volume = uint8_t(255 - (f % 6) * 40);
            r.cutoff = uint8_t(f * 13 + v * 50);
            frame.push_back(r);
        }
        list.push_back(frame);
    }
    return list;
}

}  // namespace songbytes
