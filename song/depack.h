// Decoder of the packed frame-area stream: an LZ77 byte stream with control
// bits interleaved between the data bytes, gamma-coded numbers, a reusable
// last offset and an explicit end mark.
#pragma once

#include <cstddef>
#include <cstdint>

// Unpacks src into dst. Returns the number of bytes produced when the end
// mark is read, or -1 when the stream refers outside what was produced,
// would overrun dst, or ends before its end mark. Never reads past srclen
// or writes past dstcap; dst may hold partial output after a failure.
int64_t depack(const uint8_t *src, size_t srclen, uint8_t *dst, size_t dstcap);

// What depack would return for a destination of dstcap bytes, found
// without one: the stream is run through and its output only counted, in
// time of the order of the stream's length however much it would make.
// A reader asks this before it sets aside the room a header promises.
int64_t depackedsize(const uint8_t *src, size_t srclen, size_t dstcap);
