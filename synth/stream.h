// The player's recording as a stream of samples: the song plays its frames
// once and then its repeats from the loop frame (from 0 where the loop
// frame lies past the end), and ends in whole blocks of blocksamples, up to
// and including the block in which the final frame is fetched, its voices
// holding that frame to the block's end. The two recorders, the song tool
// and the library render through it; live play, which loops at the user's
// word and renders frame by frame, takes its end rule from here.
#pragma once

#include <cstdint>

#include "synth/wavfile.h"

struct instancerec;

// A stream of an instance: its repeats, the sample at which the last pass
// fetches its last frame, its length in samples (a whole number of blocks)
// and the position of the next sample. The instance is the caller's; only
// the stream's operations render it while it is open as a stream.
struct streamrec {
    uint32_t loops;
    uint64_t finalfetch;
    uint64_t length;
    uint64_t position;
};

// The sample at which the last frame is fetched when the instance's song
// plays its frames once and then loops more times from its loop frame. A
// song holds fewer than 2^30 frames, so with 65536 samples a frame and up
// to 65535 repeats the count stays below 2^62, and its bytes below 2^64.
uint64_t finalfetch(const instancerec &t, uint32_t loops);

// The samples of a stream of the loaded song with loops repeats: the
// blocks up to and including the one of the final fetch.
uint64_t streamlength(const instancerec &t, uint32_t loops);

// Opens the instance's loaded song as a stream with loops repeats: the
// engine as every recording starts (startrecording), looping on while
// repeats remain, and the stream at its first sample.
void startstream(instancerec &t, streamrec &s, uint32_t loops);

// The samples the next call of the engine takes, most at most: a block at
// most, and none past the final fetch while the song still loops.
uint64_t streampiece(const instancerec &t, const streamrec &s, uint64_t most);

// Renders the next count samples (at most what remains) into out, 4 bytes
// each, a call of the engine a block at most, cut where looping stops so
// that the decode at the final fetch sees it off. Allocates nothing.
void renderstream(instancerec &t, streamrec &s, uint8_t *out, uint64_t count);

// The blocks of the stream.
inline uint64_t streamblocks(const streamrec &s)
{
    return s.length / blocksamples;
}

// Whether every sample of the stream has been rendered.
inline bool streamended(const streamrec &s)
{
    return s.position == s.length;
}

// Whether the song ended by itself: the sequencer fetched its last frame
// with looping off (Escape ends it with the position short of that). Live
// play asks it from both its threads, so the reads are crossthread.h's.
bool endedbyitself(const instancerec &t);

// Whether a song that plays on its own ends before the next sample when
// sent samples of it have gone out: at a block's end once it ended by
// itself, where the stream ends too.
inline bool endsbeforesample(const instancerec &t, uint64_t sent)
{
    return sent % blocksamples == 0 && endedbyitself(t);
}
