// Any bytes as a song file: the loader, the unpacker and a few frames of
// rendering must neither crash nor read or write out of bounds, and the
// fast mixing order must agree with the defining one on whatever the song
// sets up. The library for other players gets the same bytes: opened,
// rendered a little, sought through, closed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quortun.h"
#include "song/song.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"

// This program's one instance, and its parts by their usual names.
static instancerec tune;
static songrec &songinfo = tune.song;
static playrec &playstate = tune.playstate;
static oscrec (&oscillators)[8] = tune.oscillators;

// A few bytes of packed stream may really make up to 4 GiB of frames, which
// the loader then sets aside (it refuses a promise the stream does not keep
// before that); running out of memory is the reporter's business, not what
// is looked for here.
constexpr uint32_t largestunpacked = 16 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        readyinstance(tune);
        return true;
    }();
    (void)ready;

    if (size >= headersize && (data[flagsat] & packedflag) && get32(data + unpackedsizeat) > largestunpacked)
        return 0;

    if (quortun *q = quortun_open(data, size, nullptr)) {
        // A seek renders everything before it the first time, and a song may
        // last days: a few thousand samples show what the bytes do to the
        // library; the checkpoints far in are the unit tests' to see.
        static int16_t samples[2 * 1024];
        quortun_set_loops(q, size & 3);
        quortun_render(q, samples, 1024);
        const uint64_t length = quortun_length(q), near = 4096;
        for (uint64_t at : {std::min(length / 2, near), std::min(length - 1, near + 5), uint64_t(0)})
            if (quortun_seek(q, at) != QUORTUN_OK || quortun_render(q, samples, 100) > 100)
                abort();
        quortun_close(q);
    }
    songinfo.data = std::make_unique<uint8_t[]>(size);
    if (size)
        memcpy(songinfo.data.get(), data, size);
    songinfo.datasize = uint32_t(size);
    playstate.ended = false;
    playstate.looping = size & 1;
    if (loadsong(tune) != songoutcome::accepted) {
        releasesong(songinfo);
        return 0;
    }

    // From the start, and from the last frame on past the end.
    static uint8_t buffer[4096];
    for (uint32_t start : {0u, songinfo.framecount - 1}) {
        playstate.frame = start;
        playstate.countdown = 0;
        for (int call = 0; call < 2; call++)
            renderaudio(&tune, buffer, sizeof buffer);
    }

    // Then once more with wave slots of the input's own bytes, which the
    // fast order's rows must follow.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1)
            for (int i = 0; i < 1024; i++)
                tune.wavetable[i / 512][i % 512] = data[i % size];
        oscrec before[8];
        memcpy(before, oscillators, sizeof before);
        static uint8_t fast[1024], defining[1024];
        mixsamples(tune, fast, 256, nullptr);
        oscrec after[8];
        memcpy(after, oscillators, sizeof after);
        memcpy(oscillators, before, sizeof before);
        mixinorder(tune, defining, 256, nullptr);
        if (memcmp(fast, defining, sizeof fast) || memcmp(after, oscillators, sizeof after))
            abort();
    }
    loaddefaultwaves(tune);  // the next input starts from the slots every run mode has

    releasesong(songinfo);
    return 0;
}
