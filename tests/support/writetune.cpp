// Writes the test tune that examples/tune.sng holds: four SID-style voices,
// 20 seconds at 50 frames per second.
#include <cstdio>

#include "support/songbytes.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: writetune FILE\n", stderr);
        return 2;
    }
    songbytes::songimage s = songbytes::makesong(songbytes::tune(4, 1000, true), "CYN", true, false);
    s.title = "Test tune for four voices";
    std::vector<uint8_t> b = s.bytes();
    FILE *f = fopen(argv[1], "wb");
    return f && fwrite(b.data(), 1, b.size(), f) == b.size() && fclose(f) == 0 ? 0 : 1;
}
