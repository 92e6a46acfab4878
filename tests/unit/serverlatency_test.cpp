// The length live play asks the sound server for, from the user's
// PULSE_LATENCY_MSEC: the user's where the PulseAudio client library takes
// it and it plays, 150 ms otherwise.
#include <gtest/gtest.h>

#include "player/playback.h"

TEST(serverlatency, theuserswhereitplays)
{
    const struct {
        const char *user;  // null: unset
        uint32_t ms;
    } cases[] = {
        {nullptr, 150},
        {"60", 60},
        {"1", 1},
        {"2000", 2000},
        {"300", 300},
        {"060", 60},    // the library reads leading zeros as decimal
        {"0x3c", 60},   // and hex after "0x", in either case of digit
        {"0x3C", 60},
        {"0x7D0", 2000},
        // What the library ignores.
        {"", 150},
        {"abc", 150},
        {"0", 150},
        {"0x0", 150},
        {"0x", 150},
        {"0X3C", 150},
        {"-5", 150},
        {"+60", 150},
        {" 60", 150},
        {"60 ", 150},
        {"60ms", 150},
        {"1e3", 150},
        {"60.0", 150},
        {"4294967296", 150},
        // What it takes but loses sound with.
        {"2001", 150},
        {"5000", 150},
        {"99999", 150},
        {"0x7D1", 150},
        {"4294967295", 150},
        {"00000000000000000000000000099999", 150},
        {"184467440737095516170", 150},
    };
    for (auto c : cases)
        EXPECT_EQ(serverlatency(c.user), c.ms) << (c.user ? c.user : "unset");
}
