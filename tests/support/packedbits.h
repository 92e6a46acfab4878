// Writes packed frame-area streams token by token, so that a test can say
// what it means ("a literal, then a block match from offset 1280 of coded
// length 2") instead of spelling out tag bytes by hand. Control bits are
// gathered into tag bytes the way the decoder consumes them: a tag byte is
// placed into the stream at the moment its first bit is needed, and data
// bytes follow in the order the decoder reaches them.
//
// It is a writer of its own, apart from the song tool's encoder, on purpose:
// the decoder's tests must not share a misreading of the format with the
// encoder they would then agree with.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

class packedwriter {
public:
    // Every stream starts with one plain byte, copied before any control bit.
    explicit packedwriter(uint8_t first) { bytes.push_back(first); }

    void literal(uint8_t b)
    {
        bit(0);
        bytes.push_back(b);
    }

    // A block match with gamma number g, offset low byte and coded length
    // (before the decoder's correction by offset).
    void blockmatch(uint32_t g, uint8_t low, uint32_t codedlength)
    {
        bit(1);
        bit(0);
        gamma(g);
        bytes.push_back(low);
        gamma(codedlength);
    }

    // g = 2 right after a literal or tiny token: copy from the last offset.
    void reuse(uint32_t length)
    {
        bit(1);
        bit(0);
        gamma(2);
        gamma(length);
    }

    void shortmatch(uint8_t b)
    {
        bit(1);
        bit(1);
        bit(0);
        bytes.push_back(b);
    }

    void tiny(uint8_t offset)
    {
        bit(1);
        bit(1);
        bit(1);
        for (int i = 3; i >= 0; i--)
            bit((offset >> i) & 1);
    }

    void end() { shortmatch(0); }

    // Pairs of (data bit, continue bit) for the bits below the leading 1.
    void gamma(uint32_t v)
    {
        int top = 31 - std::countl_zero(v);
        for (int i = top - 1; i >= 0; i--) {
            bit((v >> i) & 1);
            bit(i > 0);
        }
    }

    void bit(int b)
    {
        if (bitsleft == 0) {
            tagpos = bytes.size();
            bytes.push_back(0);
            bitsleft = 8;
        }
        bitsleft--;
        if (b)
            bytes[tagpos] |= uint8_t(1u << bitsleft);
    }

    std::vector<uint8_t> bytes;

private:
    size_t tagpos = 0;
    int bitsleft = 0;
};

// A stream that unpacks to exactly the given bytes, all literals.
inline std::vector<uint8_t> packliterals(const std::vector<uint8_t> &plain)
{
    packedwriter w(plain.at(0));
    for (size_t i = 1; i < plain.size(); i++)
        w.literal(plain[i]);
    w.end();
    return w.bytes;
}

