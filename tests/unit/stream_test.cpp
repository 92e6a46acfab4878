// The stream is the player's recording: whole blocks up to and including
// the one in which the final frame is fetched, the repeats going round from
// the loop frame (from 0 where it lies past the end). Its samples are
// those of the same song with its repeats written out frame by frame and
// recorded as the recorders always did, block by block through renderaudio
// until the sequencer has ended.
#include <gtest/gtest.h>

#include <vector>

#include "enginestate.h"
#include "synth/stream.h"

namespace {

// Waves that are not flat, so that every frame is heard.
void shapedwaves(instancerec &t)
{
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 512; i++)
            t.wavetable[w][i] = uint8_t(i * (w ? 7 : 3) + (i >> 4));
}

struct streamcase {
    int frames;
    uint16_t framerate;  // above 48000 a frame lasts 65536 samples
    uint32_t loopframe;
    uint32_t loops;
    uint64_t blocks;
};

}  // namespace

TEST_F(enginetest, streamisthesongwithitsrepeatsrecorded)
{
    const streamcase cases[] = {
        {10, 50, 0, 0, 3},         // the final fetch at 9 * 960 = 8640, in block 2
        {10, 50, 4, 1, 4},         // 16 frames: 15 * 960 = 14400
        {10, 50, 4, 3, 7},         // 28 frames: 25920
        {10, 50, 12, 3, 10},       // the loop frame past the end repeats all 10: 40 frames
        {1, 50, 0, 3, 1},          // 4 frames in one block
        {43, 44, 40, 3, 14},       // 1090 samples a frame: 52 frames, 55590
        {5, 60000, 2, 0, 65},      // 65536 samples a frame: 4 * 65536 opens block 64
        {5, 60000, 2, 1, 113},     // 8 frames
        {3, 60000, 5, 3, 177},     // 12 frames
        {4097, 48000, 4096, 1, 2}, // one sample a frame: 4098 frames, the last fetch opens block 1
    };
    for (const streamcase &c : cases) {
        const std::string what = std::to_string(c.frames) + " frames at " + std::to_string(c.framerate) + ", loop " +
                                 std::to_string(c.loopframe) + ", " + std::to_string(c.loops) + " repeats";
        const songbytes::framelist song = songbytes::tune(2, c.frames, false);
        songbytes::framelist unrolled = song;
        const size_t loopfrom = c.loopframe < uint32_t(c.frames) ? c.loopframe : 0;
        for (uint32_t r = 0; r < c.loops; r++)
            unrolled.insert(unrolled.end(), song.begin() + long(loopfrom), song.end());

        // The repeats written out, recorded as the recorders did: block by
        // block until the block in which the sequencer ended.
        resetengine(enginetests);
        shapedwaves(enginetests);
        installsong(enginetests, unrolled, false, c.framerate);
        startrecording(enginetests);
        std::vector<uint8_t> recorded;
        uint8_t block[recordblock];
        while (!enginetests.playstate.ended) {
            renderaudio(&enginetests, block, recordblock);
            recorded.insert(recorded.end(), block, block + recordblock);
        }
        ASSERT_EQ(recorded.size(), c.blocks * recordblock) << what;

        // The stream of the song with its repeats, in pieces that are not
        // blocks, as the library's callers ask for them.
        resetengine(enginetests);
        shapedwaves(enginetests);
        installsong(enginetests, song, false, c.framerate, c.loopframe);
        streamrec s;
        startstream(enginetests, s, c.loops);
        EXPECT_EQ(s.length, c.blocks * blocksamples) << what;
        EXPECT_EQ(streamblocks(s), c.blocks) << what;
        EXPECT_EQ(streamlength(enginetests, c.loops), s.length) << what;
        std::vector<uint8_t> streamed(size_t(s.length) * 4);
        while (!streamended(s)) {
            // Live play's end rule says the same at every block's end.
            if (s.position % blocksamples == 0) {
                ASSERT_FALSE(endsbeforesample(enginetests, s.position)) << what << " at " << s.position;
            }
            const uint64_t n = std::min<uint64_t>(3001, s.length - s.position);
            renderstream(enginetests, s, streamed.data() + 4 * s.position, n);
        }
        EXPECT_TRUE(endsbeforesample(enginetests, s.position)) << what;
        EXPECT_EQ(s.position, s.length) << what;
        EXPECT_TRUE(streamed == recorded) << what;
    }
}
