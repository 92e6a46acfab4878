/*
 * Packs a byte buffer into a bit-tagged stream of literals, tiny copies and matches. At each
 * position pack prices the possible codings, takes the one that saves most, writes it through the
 * bit writer and enters the covered bytes into the hash chains, so later positions can refer to
 * them. The last match offset and whether a match came just before steer both the choice and the
 * written codes, so they must change in step with the decoder.
 */
#include "tools/encoder.h"

#include <algorithm>

namespace {

// Control bits gather into tag bytes that sit in the stream where the
// decoder fetches them: at the moment the first bit of a tag is needed.
struct bitwriter {
    // The newest tag byte may lie behind data bytes already written, so its position is kept and
    // its bits are filled in later, highest first.
    std::vector<uint8_t> out;
    size_t tagpos = 0;
    int bitsleft = 0;

    void byte(uint8_t b) { out.push_back(b); }

    void bit(unsigned b)
    {
        if (bitsleft == 0) {
            tagpos = out.size();
            out.push_back(0);
            bitsleft = 8;
        }
        bitsleft--;
        out[tagpos] |= uint8_t((b & 1) << bitsleft);
    }

    // v >= 2: the bits below the leading 1, each followed by a continue bit.
    void gamma(size_t v)
    {
        // For v = 5, binary 101, this writes 0, 1, 1, 0: each lower bit, then whether another
        // follows. A value of 0 has no leading 1 and must not be passed.
        int top = 63 - __builtin_clzll(v);
        for (int i = top - 1; i >= 0; i--) {
            bit(unsigned(v >> i) & 1);
            bit(i > 0);
        }
    }
};

int gammabits(size_t v)
{
    return 2 * (63 - __builtin_clzll(v));
}

// What the decoder adds to a block match's coded length, by its offset.
int lengthcorrection(size_t offset)
{
    // Near and very far matches must be longer to pay off, so the coded length is smaller: 6 bytes
    // at offset 100 are coded as 4.
    if (offset >= 32000 || offset < 128)
        return 2;
    return offset >= 1280 ? 1 : 0;
}

int rangeof(size_t offset)
{
    return offset < 128 ? 0 : offset < 1280 ? 1 : offset < 32000 ? 2 : 3;
}

constexpr int hashbits = 16;
constexpr int chaindepth = 48;
constexpr size_t nowhere = SIZE_MAX;

struct matchfinder {
    const uint8_t *data;
    size_t size;
    // head holds the newest position for each hash and prev links to the one before it. Positions
    // must be inserted once and in rising order, or a chain could loop.
    std::vector<size_t> head, prev;

    matchfinder(const uint8_t *d, size_t n) : data(d), size(n), head(1 << hashbits, nowhere), prev(n, nowhere) {}

    unsigned hash(size_t i) const
    {
        // Reads three bytes, so callers check i + 3 <= size. Different bytes can share a hash,
        // hence length compares the data itself.
        uint32_t v = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
        return (v * 2654435761u) >> (32 - hashbits);
    }

    void insert(size_t i)
    {
        if (i + 3 > size)
            return;
        unsigned h = hash(i);
        prev[i] = head[h];
        head[h] = i;
    }

    size_t length(size_t from, size_t at, size_t limit = SIZE_MAX) const
    {
        size_t n = 0;
        // The source may run into the bytes being matched, so a run of one value matches at offset
        // 1.
        while (n < limit && at + n < size && data[from + n] == data[at + n])
            n++;
        return n;
    }
};

// A way to code the bytes at one position: how many it covers and what it
// costs in bits.
struct choice {
    enum kind { literal, block, reuse, shortmatch, tinyzero, tinycopy } what;
    size_t length;
    size_t offset;
    int bits;
};

}  // namespace

// Greedy: at each position the choice that saves most bits against plain
// literals.
std::vector<uint8_t> pack(const uint8_t *data, size_t size, packstats *stats)
{
    packstats counts{};
    bitwriter w;
    matchfinder finder(data, size);
    size_t lastoffset = 0;  // 0: none yet
    bool aftermatch = false;

    auto best = [&](size_t i) {
        choice c{choice::literal, 1, 0, 9};
        auto consider = [&](choice candidate) {
            long saving = 9L * long(candidate.length) - candidate.bits;
            long current = 9L * long(c.length) - c.bits;
            // On a tie the earlier candidate stays.
            if (saving > current)
                c = candidate;
        };
        if (data[i] == 0)
            consider({choice::tinyzero, 1, 0, 7});
        for (size_t d = 1; d <= 15 && d <= i; d++)
            if (data[i - d] == data[i]) {
                consider({choice::tinycopy, 1, d, 7});
                break;
            }
        if (!aftermatch && lastoffset && lastoffset <= i) {
            size_t n = finder.length(i - lastoffset, i);
            if (n >= 2)
                consider({choice::reuse, n, lastoffset, 4 + gammabits(n)});
        }
        // Seven bits hold the offset and one the length, hence distances below 128 and lengths of
        // 2 or 3.
        for (size_t d = 1; d < 128 && d <= i; d++)
            if (size_t n = finder.length(i - d, i, 3); n >= 2) {
                consider({choice::shortmatch, n, d, 11});
                break;
            }
        if (i + 3 <= size) {
            size_t j = finder.head[finder.hash(i)];
            for (int depth = 0; j != nowhere && depth < chaindepth; depth++, j = finder.prev[j]) {
                size_t d = i - j, n = finder.length(j, i);
                size_t coded = n >= size_t(lengthcorrection(d)) ? n - lengthcorrection(d) : 0;
                if (coded < 2)
                    continue;
                // Outside a match the value 2 announces a reused offset, so high bytes start at 3.
                // Right after a match reuse is not offered and they start at 2. Offset 500 gives 1
                // + 3 = 4.
                size_t g = (d >> 8) + (aftermatch ? 2 : 3);
                consider({choice::block, n, d, 2 + gammabits(g) + 8 + gammabits(coded)});
            }
        }
        return c;
    };

    // The first byte goes out without a tag bit, so size must be at least 1.
    w.byte(data[0]);
    finder.insert(0);
    for (size_t i = 1; i < size;) {
        const choice c = best(i);
        switch (c.what) {
        case choice::literal:
            w.bit(0);
            w.byte(data[i]);
            aftermatch = false;
            counts.literals++;
            break;
        case choice::tinyzero:
        case choice::tinycopy:
            w.bit(1), w.bit(1), w.bit(1);
            for (int b = 3; b >= 0; b--)
                w.bit(unsigned(c.offset >> b) & 1);
            aftermatch = false;
            (c.what == choice::tinyzero ? counts.tinyzeros : counts.tinycopies)++;
            break;
        case choice::shortmatch:
            w.bit(1), w.bit(1), w.bit(0);
            w.byte(uint8_t(c.offset << 1 | (c.length - 2)));
            lastoffset = c.offset;
            aftermatch = true;
            counts.shorts++;
            break;
        case choice::reuse:
            w.bit(1), w.bit(0);
            w.gamma(2);
            w.gamma(c.length);
            aftermatch = true;
            counts.reuses++;
            break;
        case choice::block:
            w.bit(1), w.bit(0);
            w.gamma((c.offset >> 8) + (aftermatch ? 2 : 3));
            w.byte(uint8_t(c.offset));
            w.gamma(c.length - lengthcorrection(c.offset));
            lastoffset = c.offset;
            aftermatch = true;
            counts.blocks[rangeof(c.offset)]++;
            break;
        }
        // Every covered position is entered, so later matches can start inside this one.
        for (size_t k = 0; k < c.length; k++)
            finder.insert(i + k);
        i += c.length;
    }
    // A short match with offset 0 marks the end; real ones start at offset 1.
    w.bit(1), w.bit(1), w.bit(0);
    w.byte(0);
    counts.ends++;
    if (stats)
        *stats = counts;
    return w.out;
}
