// The song tool's encoder against the program's decoder: whatever goes in
// comes back out, and the streams use every kind of token.
#include <gtest/gtest.h>

#include <random>

#include "song/depack.h"
#include "tools/encoder.h"

namespace {

using bytes = std::vector<uint8_t>;

// Text made of copies: pieces repeated from near and far back, runs, zero
// bytes and fresh noise, so that every token has a reason to appear.
bytes repetitive(std::mt19937 &rng, size_t size)
{
    bytes b;
    while (b.size() < size) {
        switch (rng() % 6) {
        case 0:
            b.push_back(uint8_t(rng()));
            break;
        case 1:
            b.insert(b.end(), 1 + rng() % 12, 0);
            break;
        case 2:
        case 3:
            if (!b.empty()) {
                size_t back = 1 + rng() % std::min<size_t>(b.size(), rng() % 3 ? 300 : 60000);
                size_t length = 2 + rng() % 40;
                for (size_t k = 0; k < length; k++)
                    b.push_back(b[b.size() - back]);
            }
            break;
        default:
            b.push_back(uint8_t("aeiou"[rng() % 5]));
        }
    }
    b.resize(size);
    return b;
}

void expectroundtrip(const bytes &in, packstats &total)
{
    packstats stats;
    bytes stream = pack(in.data(), in.size(), &stats);
    bytes out(in.size());
    ASSERT_EQ(depack(stream.data(), stream.size(), out.data(), out.size()), int64_t(in.size()));
    ASSERT_TRUE(out == in);
    total.literals += stats.literals;
    for (int k = 0; k < 4; k++)
        total.blocks[k] += stats.blocks[k];
    total.reuses += stats.reuses;
    total.shorts += stats.shorts;
    total.tinyzeros += stats.tinyzeros;
    total.tinycopies += stats.tinycopies;
    total.ends += stats.ends;
}

}  // namespace

TEST(encoder, unpackstoitsinput)
{
    std::mt19937 rng(77);
    packstats total{};
    for (int round = 0; round < 300; round++) {
        size_t size = 1 + rng() % (round % 50 == 0 ? 120000 : 3000);
        bytes in = rng() % 4 ? repetitive(rng, size) : bytes(size);
        if (rng() % 5 == 0)
            for (uint8_t &b : in)
                b = uint8_t(rng());
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " bytes");
        expectroundtrip(in, total);
    }
    EXPECT_GT(total.literals, 0u);
    for (int k = 0; k < 4; k++)
        EXPECT_GT(total.blocks[k], 0u) << "block matches in offset range " << k;
    EXPECT_GT(total.reuses, 0u);
    EXPECT_GT(total.shorts, 0u);
    EXPECT_GT(total.tinyzeros, 0u);
    EXPECT_GT(total.tinycopies, 0u);
    EXPECT_EQ(total.ends, 300u);
}

TEST(encoder, edgesizes)
{
    packstats total{};
    for (bytes in : {bytes{7}, bytes{0, 0}, bytes(70000, 0x55), bytes{1, 2, 1, 2, 1, 2, 1}})
        expectroundtrip(in, total);
}
