// Builds song files in memory for tests: header, title and frames in either
// layout, optionally packed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace songbytes {

struct regs {
    uint16_t pitch;
    uint8_t pulsewidth, control, volume, cutoff;
};

using frame = std::vector<regs>;  // one entry per voice

struct song {
    std::string signature = "SYN";
    int voices = 1;
    bool contiguous = true;
    bool packed = false;
    uint16_t framerate = 50;
    uint32_t loopframe = 0;
    std::string title;
    std::vector<frame> frames;
    uint8_t extraflags = 0;         // or-ed into the flags byte
    std::vector<uint8_t> tail;      // bytes after the frame area
};

// The frame area of s in its layout, before packing.
inline std::vector<uint8_t> framearea(const song &s)
{
    const size_t f = s.frames.size(), n = size_t(s.voices);
    std::vector<uint8_t> a(6 * n * f);
    for (size_t i = 0; i < f; i++)
        for (size_t v = 0; v < n; v++) {
            const regs &r = s.frames[i][v];
            const uint8_t bytes[6] = {uint8_t(r.pitch), uint8_t(r.pitch >> 8), r.pulsewidth,
                                      r.control, r.volume, r.cutoff};
            if (s.contiguous) {
                for (int k = 0; k < 6; k++)
                    a[(i * n + v) * 6 + k] = bytes[k];
            } else {
                // Planes: pitch high first, then pitch low, then the rest.
                const uint8_t planes[6] = {bytes[1], bytes[0], bytes[2], bytes[3], bytes[4], bytes[5]};
                for (int k = 0; k < 6; k++)
                    a[k * n * f + v * f + i] = planes[k];
            }
        }
    a.insert(a.end(), s.tail.begin(), s.tail.end());
    return a;
}

// A valid packed stream for data that uses literals, zero bytes as tiny
// tokens, and short matches for repeats of the byte two back.
inline std::vector<uint8_t> pack(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    size_t tagpos = 0;
    int bitsleft = 0;
    // A tag byte is placed where the decoder will need its first bit.
    auto bit = [&](int b) {
        if (bitsleft == 0) {
            tagpos = out.size();
            out.push_back(0);
            bitsleft = 8;
        }
        bitsleft--;
        if (b)
            out[tagpos] |= uint8_t(1 << bitsleft);
    };
    out.push_back(data.at(0));
    for (size_t i = 1; i < data.size();) {
        if (i >= 2 && i + 1 < data.size() && data[i] == data[i - 2] && data[i + 1] == data[i - 1]) {
            bit(1), bit(1), bit(0);
            out.push_back(2 << 1);  // offset 2, length 2
            i += 2;
        } else if (data[i] == 0) {
            bit(1), bit(1), bit(1), bit(0), bit(0), bit(0), bit(0);
            i++;
        } else {
            bit(0);
            out.push_back(data[i++]);
        }
    }
    bit(1), bit(1), bit(0);
    out.push_back(0);
    return out;
}

inline std::vector<uint8_t> bytes(const song &s)
{
    std::vector<uint8_t> area = framearea(s);
    const uint32_t unpacked = uint32_t(area.size());
    if (s.packed)
        area = pack(area);
    const uint8_t flags = uint8_t(s.voices & 15) | (s.contiguous ? 0x10 : 0) | (s.packed ? 0x40 : 0) |
                          s.extraflags;
    std::vector<uint8_t> b(s.signature.begin(), s.signature.end());
    b.resize(3);
    const uint16_t titlelen = uint16_t(s.title.size());
    const uint8_t header[13] = {flags,
                                uint8_t(s.framerate), uint8_t(s.framerate >> 8),
                                uint8_t(s.loopframe), uint8_t(s.loopframe >> 8),
                                uint8_t(s.loopframe >> 16), uint8_t(s.loopframe >> 24),
                                uint8_t(titlelen), uint8_t(titlelen >> 8),
                                uint8_t(unpacked), uint8_t(unpacked >> 8),
                                uint8_t(unpacked >> 16), uint8_t(unpacked >> 24)};
    b.insert(b.end(), header, header + 13);
    b.insert(b.end(), s.title.begin(), s.title.end());
    b.insert(b.end(), area.begin(), area.end());
    return b;
}

// A little tune: voice v plays a note that moves every few frames, with the
// pulse width, volume and cutoff sweeping, so that every register matters.
inline song tune(int voices, int frames, bool sid)
{
    song s;
    s.signature = sid ? "CYN" : "SYN";
    s.voices = voices;
    s.title = "tune";
    static const uint8_t sidcontrols[] = {0x41, 0x11, 0x21, 0x81, 0x43, 0x15, 0x49, 0x61};
    static const uint8_t nativecontrols[] = {0x00, 0x10, 0x20, 0x00};
    for (int f = 0; f < frames; f++) {
        frame fr;
        for (int v = 0; v < voices; v++) {
            regs r;
            const int note = (f / 6 + 3 * v) % 12;
            const uint16_t octave = uint16_t(2 + (v + f / 24) % 4);
            const uint16_t noise = (v == voices - 1 && f % 8 == 0) ? 0x800 : 0;
            const uint16_t att = uint16_t(((v + f / 16) % 3) << 12 | ((v + 1) % 3) << 14);
            r.pitch = uint16_t(note * 21) | uint16_t(octave << 8) | noise | att;
            r.pulsewidth = uint8_t(f * 7 + v * 40);
            r.control = sid ? sidcontrols[(f / 4 + v) % 8] : nativecontrols[(f / 5 + v) % 4];
            r.volume = uint8_t(255 - (f % 6) * 40);
            r.cutoff = uint8_t(f * 13 + v * 50);
            fr.push_back(r);
        }
        s.frames.push_back(fr);
    }
    return s;
}

}  // namespace songbytes
