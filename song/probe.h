// What a file's first bytes say of it before it is read: whether they begin
// like a song at all, whether they are a song's header by content (the rule
// of the desktop's file type, data/quortun.xml, and of the players' type
// finders), whether they may be a broken song worth handing to a decoder,
// and what the loader would refuse the file as from its header and size
// alone. Every reader and type finder tells songs by these, so that they
// agree on every file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/song.h"

// Each looks at head, a file's first count bytes, and at no more of them
// than the header's 16.

// The signature, "SYN" or "CYN": all the loader asks before it reads a
// file whole.
bool hassignature(const uint8_t *head, size_t count);

// A song's header by its content, whatever the file's name: the signature,
// 1 to 8 voices in the low nibble of the flags byte with the bits that
// mean nothing clear, and a zero byte among the numbers after it (bytes 4
// to 15), which text never has. Only a whole header is one.
bool songbycontent(const uint8_t *head, size_t count);

// A file that may be a song, cut short or with a header the player would
// refuse, worth handing to a decoder that says what is wrong with it: the
// signature and a control byte after it (a zero, or one below a space
// other than tab, line feed, vertical tab, form feed and carriage return),
// which text that begins like a song ("SYNOPSIS", "CYNTHIA") has not.
// Every song by content is one.
bool maybesong(const uint8_t *head, size_t count);

// The size to give probeheader for a file whose size is not known (a
// pipe).
constexpr uint64_t unknownsize = UINT64_MAX;

// What reading the whole file and parsesong would come to where the header
// and size already decide it, for a file of size bytes (head holding its
// first 16, or all of it when shorter) read by a reader that takes at most
// limit bytes: overlimit for a larger file, then, in parsesong's order,
// notasong, truncated (the file ends inside its header or title) and
// packedsizemissing; accepted where only the rest of the file can tell. A
// file of unknown size may be as long as the limit: a short head of one is
// all that has come so far, and only what the header says counts.
songoutcome probeheader(const uint8_t *head, size_t count, uint64_t size, uint64_t limit);
