#include "player/readouts.h"

const char hexdigits[17] = "0123456789ABCDEF";

// The sixteen equal steps of an octave named by the nearest note: F, G#, A
// and B come twice. The one-letter names are lower case for a natural note
// and upper case for its sharp.
const char *const notenames[32] = {
    "C-", "C#", "D-", "D#", "E-", "F-", "F-", "F#", "G-", "G#", "G#", "A-", "A-", "A#", "B-", "B-",
    "c",  "C",  "d",  "D",  "e",  "f",  "f",  "F",  "g",  "G",  "G",  "a",  "a",  "A",  "b",  "b",
};

std::string hex2(uint8_t b)
{
    return {hexdigits[b >> 4], hexdigits[b & 15]};
}

std::string hex3(uint16_t v)
{
    return {hexdigits[(v >> 8) & 15], hexdigits[(v >> 4) & 15], hexdigits[v & 15]};
}

// The tens of minutes are one hexadecimal digit, A..F for 100 to 159
// minutes; from 160 minutes on the readout stays at F9:59.
std::string mmss(uint32_t seconds)
{
    const uint32_t s = seconds < 9600 ? seconds : 9599;
    return {hexdigits[s / 600], hexdigits[s / 60 % 10], ':', hexdigits[s % 60 / 10], hexdigits[s % 10]};
}
