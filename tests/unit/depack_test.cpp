// The packed stream decoder. Streams are either the worked examples written
// out byte by byte, or built token by token with packedwriter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "support/packedbits.h"
#include "song/depack.h"

namespace {

using bytes = std::vector<uint8_t>;

struct result {
    int64_t count;
    bytes out;  // the bytes produced, when count >= 0
};

result unpack(const bytes &src, size_t capacity = 1 << 16)
{
    bytes dst(capacity + 1, 0xEE);
    int64_t n = depack(src.data(), src.size(), dst.data(), capacity);
    EXPECT_EQ(dst[capacity], 0xEE) << "wrote past the capacity";
    // Every stream of these tests, good or broken, is counted as it is made.
    EXPECT_EQ(depackedsize(src.data(), src.size(), capacity), n) << "counting disagrees with unpacking";
    result r{n, {}};
    if (n >= 0 && size_t(n) <= capacity)
        r.out.assign(dst.begin(), dst.begin() + n);
    return r;
}

bytes text(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

const bytes abcstream = {0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00};
const bytes shortandtiny = {0x78, 0xDC, 0x03, 0x39, 0x60, 0x00};
const bytes reusestream = {0x61, 0x64, 0x62, 0x04, 0x63, 0x18, 0x00};

TEST(depack, workedexamples)
{
    result r = unpack(abcstream);
    EXPECT_EQ(r.count, 12);
    EXPECT_EQ(r.out, text("abcabcabcabc"));

    r = unpack(shortandtiny);
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(r.out, (bytes{0x78, 0x78, 0x78, 0x78, 0x00, 0x78}));

    // g = 2 after a literal reuses the short match's offset 2, length 2 as coded.
    r = unpack(reusestream);
    EXPECT_EQ(r.count, 7);
    EXPECT_EQ(r.out, text("ababcbc"));
}

TEST(depack, endmarkasfirsttoken)
{
    // Tag 1100 0000: short match with byte 00, or 01, ends the stream.
    for (uint8_t endbyte : {0x00, 0x01}) {
        result r = unpack({0x41, 0xC0, endbyte});
        EXPECT_EQ(r.count, 1) << "end byte " << int(endbyte);
        EXPECT_EQ(r.out, text("A"));
    }
}

TEST(depack, bytesaftertheendmarkareignored)
{
    bytes src = abcstream;
    src.insert(src.end(), {0xFF, 0xFF, 0xFF});
    result r = unpack(src);
    EXPECT_EQ(r.count, 12);
    EXPECT_EQ(r.out, text("abcabcabcabc"));
}

// Source and destination each end right at an unreadable page, in a child
// process: a read past the source or a write past the destination kills it.
void guardeddepack(const bytes &src, size_t capacity, int64_t expected)
{
    long page = sysconf(_SC_PAGESIZE);
    auto guarded = [page](size_t size) {
        size_t pages = (size + page - 1) / page + 1;
        auto *base = static_cast<uint8_t *>(
            mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED || mprotect(base + (pages - 1) * page, page, PROT_NONE))
            _exit(3);
        return base + (pages - 1) * page - size;
    };
    uint8_t *in = guarded(src.size());
    std::memcpy(in, src.data(), src.size());
    uint8_t *out = guarded(capacity);
    _exit(depack(in, src.size(), out, capacity) == expected ? 0 : 1);
}

TEST(depackDeathTest, neverreadsorwritespastitsbuffers)
{
    EXPECT_EXIT(guardeddepack(abcstream, 12, 12), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(guardeddepack(abcstream, 11, -1), ::testing::ExitedWithCode(0), "");
    bytes cut(abcstream.begin(), abcstream.end() - 1);
    EXPECT_EXIT(guardeddepack(cut, 64, -1), ::testing::ExitedWithCode(0), "");
}

// The prefix that block matches copy from: neighbouring bytes all differ, so
// a copy from the wrong offset shows.
uint8_t pattern(size_t i)
{
    return uint8_t(i * 7 % 251);
}

TEST(depack, lengthcorrectionbyoffset)
{
    const size_t prefix = 32016;
    const struct {
        uint32_t offset;
        size_t copied;
    } cases[] = {{127, 4}, {128, 2}, {1279, 2}, {1280, 3}, {31999, 3}, {32000, 4}};
    for (const auto &c : cases) {
        packedwriter w(pattern(0));
        for (size_t i = 1; i < prefix; i++)
            w.literal(pattern(i));
        // After a literal, g = high + 3.
        w.blockmatch((c.offset >> 8) + 3, uint8_t(c.offset), 2);
        w.end();
        result r = unpack(w.bytes, 40000);
        ASSERT_EQ(r.count, int64_t(prefix + c.copied)) << "offset " << c.offset;
        for (size_t k = 0; k < c.copied; k++)
            EXPECT_EQ(r.out[prefix + k], pattern(prefix - c.offset + k))
                << "offset " << c.offset << " byte " << k;
    }
}

TEST(depack, gammatwoafteramatchisanewoffset)
{
    // Short match (offset 2, length 2), then g = 2: high 0, offset 3, length 2 + 2.
    packedwriter w('a');
    w.literal('b');
    w.literal('c');
    w.shortmatch(0x04);
    w.blockmatch(2, 3, 2);
    w.end();
    result r = unpack(w.bytes);
    EXPECT_EQ(r.count, 9);
    EXPECT_EQ(r.out, text("abcbccbcc"));
}

TEST(depack, highbyteafteramatchisgammaminustwo)
{
    // After a short match g = 3 means offset 256 + low; after a literal it
    // would mean low alone (and a corrected length of 4 instead of 2).
    const size_t prefix = 300;
    packedwriter w(pattern(0));
    for (size_t i = 1; i < prefix; i++)
        w.literal(pattern(i));
    w.shortmatch(0x04);
    w.blockmatch(3, 10, 2);
    w.end();
    result r = unpack(w.bytes);
    ASSERT_EQ(r.count, int64_t(prefix + 2 + 2));
    EXPECT_EQ(r.out[prefix + 2], r.out[prefix + 2 - 266]);
    EXPECT_EQ(r.out[prefix + 3], r.out[prefix + 3 - 266]);
}

TEST(depack, lastoffsetcomesfromblockandshortmatchesonly)
{
    // A block match sets the last offset; a later reuse copies from it.
    packedwriter w('a');
    for (char ch : std::string("bcdefgh"))
        w.literal(uint8_t(ch));
    w.blockmatch(3, 5, 2);  // offset 5, length 4: defg
    w.literal('z');
    w.reuse(3);             // offset 5 again: def
    w.end();
    result r = unpack(w.bytes);
    EXPECT_EQ(r.out, text("abcdefghdefgzdef"));

    // A tiny token neither sets the last offset nor counts as a match.
    packedwriter t('a');
    t.literal('b');
    t.literal('c');
    t.literal('d');
    t.shortmatch(0x06);  // offset 3, length 2: bc
    t.tiny(4);           // c
    t.reuse(2);          // offset 3: bc
    t.end();
    r = unpack(t.bytes);
    EXPECT_EQ(r.out, text("abcdbccbc"));
}

TEST(depack, offsetsreachexactlythestartoftheoutput)
{
    packedwriter block('a');
    block.literal('b');
    block.blockmatch(3, 2, 2);  // offset 2 = everything produced
    block.end();
    EXPECT_EQ(unpack(block.bytes).out, text("ababab"));

    packedwriter tiny('a');
    tiny.literal('b');
    tiny.tiny(2);
    tiny.end();
    EXPECT_EQ(unpack(tiny.bytes).out, text("aba"));
}

TEST(depack, failures)
{
    auto stream = [](auto build) {
        packedwriter w('a');
        w.literal('b');
        build(w);
        w.end();
        return w.bytes;
    };
    const struct {
        const char *why;
        bytes src;
        size_t capacity;
    } cases[] = {
        {"empty source", {}, 64},
        {"no room for the first byte", {0x41, 0xC0, 0x00}, 0},
        {"output one byte beyond the capacity", abcstream, 11},
        {"block match from offset 0", stream([](packedwriter &w) { w.blockmatch(3, 0, 2); }), 64},
        {"block match beyond the output", stream([](packedwriter &w) { w.blockmatch(3, 3, 2); }), 64},
        {"block offset of 2^32 + 1", stream([](packedwriter &w) { w.blockmatch((1u << 24) + 3, 1, 2); }), 64},
        {"short match beyond the output", stream([](packedwriter &w) { w.shortmatch(0x06); }), 64},
        {"tiny token beyond the output", stream([](packedwriter &w) { w.tiny(3); }), 64},
        {"reuse before any offset", stream([](packedwriter &w) { w.reuse(2); }), 64},
        {"gamma number far beyond 2^31", stream([](packedwriter &w) {
             w.bit(1);
             w.bit(0);
             for (int i = 0; i < 40; i++) {
                 w.bit(1);
                 w.bit(1);
             }
             w.bit(0);
             w.bit(0);
             w.bytes.push_back(1);
             w.gamma(2);
         }), 64},
        {"gamma number of 2000 bits", stream([](packedwriter &w) {
             w.bit(1);
             w.bit(0);
             for (int i = 0; i < 4000; i++)
                 w.bit(1);
         }), 64},
        {"source ends inside a gamma number", [] {
             packedwriter w('a');
             w.bit(1);
             w.bit(0);
             for (int i = 0; i < 4000; i++)
                 w.bit(1);
             return w.bytes;
         }(), 64},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unpack(c.src, c.capacity).count, -1) << c.why;
}

TEST(depack, streamendingbeforeitsendmarkfails)
{
    for (const bytes *full : {&abcstream, &shortandtiny, &reusestream})
        for (size_t len = 0; len < full->size(); len++) {
            bytes cut(full->begin(), full->begin() + len);
            EXPECT_EQ(unpack(cut).count, -1) << "first " << len << " of " << full->size() << " bytes";
        }
}

TEST(depack, exactcapacityisenough)
{
    EXPECT_EQ(unpack(abcstream, 12).count, 12);
    EXPECT_EQ(unpack({0x41, 0xC0, 0x00}, 1).count, 1);
}

}  // namespace

// Counting needs no room for what it counts: two block matches of almost
// 2^31 bytes each make nearly 4 GiB from 21 bytes of stream, and their
// count is exact; one byte less room and the stream does not fit.
TEST(depack, countingneedsnoroom)
{
    packedwriter w(0);
    w.blockmatch(3, 1, 0x7FFFFFFF);  // offset 1, length + 2
    w.blockmatch(2, 1, 0x7FFFFFE0);  // after a match, g = 2 is offset 1 again
    w.end();
    const bytes stream = w.bytes;
    const uint64_t made = 1 + (0x7FFFFFFFull + 2) + (0x7FFFFFE0ull + 2);
    EXPECT_EQ(depackedsize(stream.data(), stream.size(), SIZE_MAX), int64_t(made));
    EXPECT_EQ(depackedsize(stream.data(), stream.size(), made), int64_t(made));
    EXPECT_EQ(depackedsize(stream.data(), stream.size(), made - 1), -1);
}
