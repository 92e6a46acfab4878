/*
 * Works out a stream's length from the song's frames, then renders it piece by piece. A song must
 * be loaded before startstream, which resets the instance and fills the streamrec; renderstream
 * then advances its position.
 */
#include "synth/stream.h"

#include <algorithm>

#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"

// With 10 frames, loop frame 4 and 2 repeats, 10 + 2 * 6 = 22 frames play; the first is fetched at
// sample 0, so the last comes 21 frame lengths later.
uint64_t finalfetch(const instancerec &t, uint32_t loops)
{
    const songrec &s = t.song;
    const uint64_t loopfrom = s.loopframe < s.framecount ? s.loopframe : 0;
    const uint64_t frames = s.framecount + uint64_t(loops) * (s.framecount - loopfrom);
    return (frames - 1) * framelength(t.playstate);
}

uint64_t streamlength(const instancerec &t, uint32_t loops)
{
    // A final fetch exactly at sample 8192 still opens a third block, giving 12288.
    return (finalfetch(t, loops) / blocksamples + 1) * blocksamples;
}

void startstream(instancerec &t, streamrec &s, uint32_t loops)
{
    // This clears looping, so it has to run before looping is set.
    startrecording(t);
    t.playstate.looping = loops > 0;
    s = {loops, finalfetch(t, loops), streamlength(t, loops), 0};
}

uint64_t streampiece(const instancerec &t, const streamrec &s, uint64_t most)
{
    const uint64_t n = std::min<uint64_t>(blocksamples, most);
    return t.playstate.looping && s.position < s.finalfetch ? std::min(n, s.finalfetch - s.position) : n;
}

// Looping stops once the final fetch is next, before the call that makes
// it, so that its decode ends the song instead of going round again.
void renderstream(instancerec &t, streamrec &s, uint8_t *out, uint64_t count)
{
    for (uint64_t done = 0; done < count;) {
        if (t.playstate.looping && s.position >= s.finalfetch)
            t.playstate.looping = false;
        // Never 0, since looping is already off once the final fetch is reached.
        const uint64_t n = streampiece(t, s, count - done);
        renderunseen(t, out + 4 * done, int(n));
        done += n;
        s.position += n;
    }
}

bool endedbyitself(const instancerec &t)
{
    return peek(t.playstate.ended) && peek(t.playstate.frame) >= t.song.framecount;
}
