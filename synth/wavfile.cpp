/*
 * Builds the 44-byte header from constant bytes, the rate and the data size, capping sizes that 32
 * bits cannot hold.
 */
#include "synth/wavfile.h"

#include "song/song.h"

static uint32_t sizefield(uint64_t size)
{
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

std::array<uint8_t, wavheadersize> wavheader(uint32_t rate, uint64_t datasize)
{
    std::array<uint8_t, wavheadersize> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(&h[24], rate);
    put32(&h[28], rate * 4u);
    h[32] = 4;
    h[34] = 16;
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    if (datasize) {
        // This size leaves out the 8 bytes up to its own end: 1000 data bytes give 1036.
        put32(&h[4], sizefield(datasize + wavheadersize - 8));
        put32(&h[40], sizefield(datasize));
    }
    return h;
}
