#include "song/depack.h"

namespace {

// Reading state: data bytes and tag bytes share one stream, and a tag byte
// is fetched only at the moment a control bit is needed and the current tag
// is spent, so the order of reads below is part of the format.
struct reader {
    const uint8_t *src;
    const uint8_t *end;
    uint8_t tag;
    int tagbits;
    bool overrun;

    uint8_t byte()
    {
        if (src == end) {
            overrun = true;
            return 0;
        }
        return *src++;
    }

    unsigned bit()
    {
        if (tagbits == 0) {
            tag = byte();
            tagbits = 8;
        }
        tagbits--;
        unsigned b = tag >> 7;
        tag <<= 1;
        return b;
    }

    // Pairs of (data bit, continue bit) below an implicit leading 1. No
    // valid stream needs 32 bits; a longer number marks a broken one.
    uint64_t gamma()
    {
        uint64_t v = 1;
        do {
            v = v << 1 | bit();
            if (v >= 1ull << 31)
                overrun = true;
        } while (bit() && !overrun);
        return v;
    }
};

// One decoder for both uses: with keep it writes the output, without it
// only counts it. Every check a stream must pass depends on counts alone
// (an offset within what was made, a copy within the room), so counting
// decides exactly what writing would, without the room.
template <bool keep>
int64_t run(const uint8_t *src, size_t srclen, uint8_t *dst, size_t dstcap)
{
    reader in{src, src + srclen, 0, 0, false};
    size_t out = 0;
    uint64_t lastoffset = 0;  // 0: not set yet, and never a valid distance
    bool aftermatch = false;

    // Appends n bytes copied from offset bytes back, one at a time so that an
    // offset below n repeats the output it is making.
    auto copy = [&](uint64_t offset, uint64_t n) {
        if (offset == 0 || offset > out || n > dstcap - out)
            return false;
        if (!keep) {
            out += n;
            return true;
        }
        for (; n; n--, out++)
            dst[out] = dst[out - offset];
        return true;
    };
    auto put = [&](uint8_t b) {
        if (keep)
            dst[out] = b;
        out++;
    };

    if (dstcap == 0)
        return -1;
    put(in.byte());
    while (!in.overrun) {
        if (!in.bit()) {  // literal
            uint8_t b = in.byte();
            if (in.overrun || out == dstcap)
                return -1;
            put(b);
            aftermatch = false;
        } else if (!in.bit()) {  // block match
            uint64_t g = in.gamma();
            if (!aftermatch && g == 2) {
                uint64_t n = in.gamma();
                if (in.overrun || !copy(lastoffset, n))
                    return -1;
            } else {
                uint64_t high = g - (aftermatch ? 2 : 3);
                uint64_t offset = high << 8 | in.byte();
                uint64_t n = in.gamma();
                if (offset >= 32000)
                    n += 2;
                else if (offset >= 1280)
                    n += 1;
                else if (offset < 128)
                    n += 2;
                if (in.overrun || !copy(offset, n))
                    return -1;
                lastoffset = offset;
            }
            aftermatch = true;
        } else if (!in.bit()) {  // short match, or the end mark
            uint8_t b = in.byte();
            if (in.overrun)
                return -1;
            if (b >> 1 == 0)
                return int64_t(out);
            if (!copy(b >> 1, 2 + (b & 1)))
                return -1;
            lastoffset = b >> 1;
            aftermatch = true;
        } else {  // tiny: one byte from up to 15 back, or a zero
            unsigned offset = 0;
            for (int i = 0; i < 4; i++)
                offset = offset << 1 | in.bit();
            if (in.overrun)
                return -1;
            if (offset == 0) {
                if (out == dstcap)
                    return -1;
                put(0);
            } else if (!copy(offset, 1)) {
                return -1;
            }
            aftermatch = false;
        }
    }
    return -1;
}

}  // namespace

int64_t depack(const uint8_t *src, size_t srclen, uint8_t *dst, size_t dstcap)
{
    return run<true>(src, srclen, dst, dstcap);
}

int64_t depackedsize(const uint8_t *src, size_t srclen, size_t dstcap)
{
    return run<false>(src, srclen, nullptr, dstcap);
}
