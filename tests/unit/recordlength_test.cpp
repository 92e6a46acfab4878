// The length of a recording is known before its first block: the block in
// which the song's last frame is fetched is the last one, and the header
// carries the sizes from the start.
#include <gtest/gtest.h>

#include "enginestate.h"
#include "shell/recorder.h"
#include "synth/stream.h"

// The engine's tests' own instance (enginestate.h), its parts by their
// usual names.
static playrec &playstate = enginetests.playstate;

TEST_F(enginetest, recordingendsintheblockthefigurespromise)
{
    struct {
        int frames;
        uint16_t framerate;
        uint64_t blocks;
    } cases[] = {
        {1, 50, 1},
        {100, 50, 24},     // the last frame is fetched at sample 95040, in block 23
        {43, 44, 12},      // 1090 samples a frame, the remainder dropped
        {5, 1, 47},        // 48000 samples a frame
        {30, 60000, 465},  // above the sample rate a frame lasts 65536 samples
        {2, 48000, 1},
        {4097, 48000, 2},  // one sample a frame: the last fetch opens block 1
    };
    for (auto c : cases) {
        resetengine(enginetests);
        installsong(enginetests, songbytes::tune(2, c.frames, false), false, c.framerate);
        streamrec stream;
        startstream(enginetests, stream, 0);
        const uint64_t blocks = streamblocks(stream);
        EXPECT_EQ(blocks, c.blocks) << c.frames << " frames at " << c.framerate;
        for (uint64_t i = 0; i + 1 < blocks; i++)
            renderaudio(&enginetests, recordbuf, recordblock);
        EXPECT_FALSE(playstate.ended) << c.frames << " frames at " << c.framerate;
        renderaudio(&enginetests, recordbuf, recordblock);
        EXPECT_TRUE(playstate.ended) << c.frames << " frames at " << c.framerate;
    }
}

// A WAV header says at most 4294967295 - 36 bytes of samples, its RIFF size
// counting 36 bytes of header besides them: 262143 whole blocks. Above
// 48000 frames a second each frame lasts 65536 samples, 16 blocks: 16384
// frames end in block 262129, within it, and 16385 in block 262145, past
// it, which the recorders refuse.
TEST_F(enginetest, recordingswithinwhatawavheadersays)
{
    EXPECT_EQ(largestrecording, 262143u);
    EXPECT_LE(largestrecording * recordblock + 36, uint64_t(UINT32_MAX));
    EXPECT_GT((largestrecording + 1) * recordblock + 36, uint64_t(UINT32_MAX));
    EXPECT_FALSE(pastwavlimit(largestrecording));
    EXPECT_TRUE(pastwavlimit(largestrecording + 1));
    const struct {
        int frames;
        uint64_t blocks;
        bool past;
    } cases[] = {{16384, 262129, false}, {16385, 262145, true}};
    for (auto c : cases) {
        resetengine(enginetests);
        installsong(enginetests, songbytes::framelist(size_t(c.frames), {voicerec{}}), false, 65535);
        streamrec stream;
        startstream(enginetests, stream, 0);
        EXPECT_EQ(streamblocks(stream), c.blocks) << c.frames;
        EXPECT_EQ(pastwavlimit(streamblocks(stream)), c.past) << c.frames;
    }
}
