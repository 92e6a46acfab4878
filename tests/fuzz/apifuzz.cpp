// The library's calls in any order the input says, every promise checked:
// whatever was opened, looped, sought, muted and rendered before, the
// samples a render gives are those of a fresh instance rendered from the
// start to there, with the voices muted that are muted then.
//
// The input is a song followed by the calls: its last byte says how many
// bytes before it are calls (so any song file is an input), each call one
// byte of what and one of how much.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quortun.h"

namespace {

// Positions stay just past the first checkpoint, so that the fresh
// instance can always get there by rendering; a render is a few blocks.
constexpr uint64_t farthest = (uint64_t(1) << 20) + 20000;
constexpr size_t mostrender = 3 * 4096 + 17;

void require(bool promise)
{
    if (!promise)
        abort();
}

// The road every other is held to: open, loop, render on from the start.
struct reference {
    quortun *q = nullptr;
    const uint8_t *song;
    size_t size;
    uint32_t loops = 0;
    std::vector<int16_t> scratch = std::vector<int16_t>(2 * 65536);

    void reopen()
    {
        quortun_close(q);
        q = quortun_open(song, size, nullptr);
        require(q && quortun_set_loops(q, loops) == QUORTUN_OK);
    }

    // The samples at position with the mutes given, into out.
    size_t at(uint64_t position, const bool (&mutes)[8], int16_t *out, size_t count)
    {
        if (quortun_tell(q) > position)
            reopen();
        while (quortun_tell(q) < position) {
            const size_t n = size_t(std::min<uint64_t>(65536, position - quortun_tell(q)));
            require(quortun_render(q, scratch.data(), n) == n);
        }
        for (int v = 0; v < 8; v++)
            quortun_set_mute(q, v, mutes[v]);
        return quortun_render(q, out, count);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t callbytes = std::min<size_t>(data[size - 1], size - 1) & ~size_t(1);
    const size_t songsize = size - 1 - callbytes;
    const uint8_t *calls = data + songsize;

    quortun *q = quortun_open(data, songsize, nullptr);
    if (!q)
        return 0;
    reference fresh{};
    fresh.song = data;
    fresh.size = songsize;
    fresh.reopen();

    bool mutes[8] = {};
    uint32_t loops = 0;
    static int16_t got[2 * mostrender], expected[2 * mostrender];
    for (size_t i = 0; i < callbytes; i += 2) {
        const uint8_t what = calls[i] % 6, much = calls[i + 1];
        const uint64_t length = quortun_length(q), limit = std::min(length, farthest);
        const uint64_t somewhere = limit * much / 255;
        switch (what) {
        case 0: {  // render
            const uint64_t from = quortun_tell(q);
            const size_t count = std::min<size_t>(mostrender, size_t(much) * 53 + 1);
            const size_t n = quortun_render(q, got, count);
            require(n == std::min<uint64_t>(count, length - from) && quortun_tell(q) == from + n);
            if (from < farthest) {
                require(fresh.at(from, mutes, expected, n) == n);
                require(!memcmp(got, expected, 4 * n));
            }
            break;
        }
        case 1:  // seek
            require(quortun_seek(q, somewhere) == QUORTUN_OK && quortun_tell(q) == somewhere);
            break;
        case 2: {  // a seek in pieces, interrupted where the input says
            const uint64_t budget = uint64_t(much & 15) << 12;
            int status = quortun_seek_step(q, somewhere, budget);
            require(status == QUORTUN_OK || status == QUORTUN_SEEKING);
            require((status == QUORTUN_OK) == (quortun_tell(q) == somewhere) && quortun_tell(q) <= length);
            if (much & 16) {
                while ((status = quortun_seek_step(q, somewhere, budget + 1)) == QUORTUN_SEEKING) {
                }
                require(status == QUORTUN_OK && quortun_tell(q) == somewhere);
            }
            break;
        }
        case 3:  // mute or unmute
            mutes[much & 7] = much & 8;
            require(quortun_set_mute(q, much & 7, much & 8) == QUORTUN_OK);
            break;
        case 4:  // loops: the stream starts again
            loops = much & 3;
            require(quortun_set_loops(q, loops) == QUORTUN_OK && quortun_tell(q) == 0);
            fresh.loops = loops;
            fresh.reopen();
            break;
        case 5: {  // what the song is, which nothing above changes but the length
            quortun_info info{};
            require(quortun_get_info(q, &info) == QUORTUN_OK);
            require(info.voices >= 1 && info.voices <= 8 && info.frames > 0);
            require(info.recording_samples % 4096 == 0 && info.recording_samples > 0);
            require(loops || quortun_length(q) == info.recording_samples);
            require(quortun_length(q) >= info.recording_samples);
            break;
        }
        }
    }
    quortun_close(fresh.q);
    quortun_close(q);
    return 0;
}
