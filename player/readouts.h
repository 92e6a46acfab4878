// The readouts the play screen, the waveform editor and the history view
// all write: hexadecimal bytes and words, minutes and seconds, note names.
// They stand apart so that those three units use them without using each
// other.
#pragma once

#include <cstdint>
#include <string>

extern const char hexdigits[17];
extern const char *const notenames[32];  // 0..15 two characters, 16..31 one

std::string hex2(uint8_t b);
std::string hex3(uint16_t v);
std::string mmss(uint32_t seconds);
