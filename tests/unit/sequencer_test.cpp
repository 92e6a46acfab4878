// The frame sequencer: play position, looping, play time, and the decoding
// of both register dialects into oscillator settings.
#include <gtest/gtest.h>

#include <cstring>

#include "enginestate.h"

// The engine's tests' own instance (enginestate.h), its parts by their
// usual names.
static songrec &songinfo = enginetests.song;
static voicerec (&voiceregs)[8] = enginetests.voiceregs;
// Both names are references to whole arrays, not pointers, so sizeof covers all eight records. The
// tests that fill the oscillators and registers with memset depend on that.
static oscrec (&oscillators)[8] = enginetests.oscillators;
static playrec &playstate = enginetests.playstate;
static enginerec &engine = enginetests.engine;

namespace {

// One frame for `voices` voices that all carry the registers r.
void decodeone(const voicerec &r, bool sidmode, int voices = 1)
{
    installsong(enginetests, {std::vector<voicerec>(voices, r)}, sidmode);
    // Decoding moves the position on, and many tests call this helper repeatedly within one
    // fixture, so each call goes back to the only frame there is.
    playstate.frame = 0;
    decodeframe(enginetests);
}

// Frames that carry their own index in voice 0's cutoff register.
songbytes::framelist numberedframes(int count)
{
    // The offset of 100 tells frame 0 apart from a cleared register, which fetchedframe would
    // report as -100. It holds for up to 156 frames: index 155 gives 255, and the next would wrap
    // to 0.
    songbytes::framelist frames(count, std::vector<voicerec>(1));
    for (int f = 0; f < count; f++)
        frames[f][0].cutoff = uint8_t(100 + f);
    return frames;
}

int fetchedframe()
{
    // Reads the register copy that decodeframe filled in, so it names the frame last fetched,
    // while playstate.frame has already moved on.
    return voiceregs[0].cutoff - 100;
}

using sequencer = enginetest;

TEST_F(sequencer, nonloopingsongendswithitslastframe)
{
    installsong(enginetests, numberedframes(3), false);
    for (int f = 0; f < 3; f++) {
        EXPECT_FALSE(playstate.ended) << "before decode " << f;
        decodeframe(enginetests);
        EXPECT_EQ(fetchedframe(), f);
    }
    // The end is set by the decode that fetches the last frame, not by a further one: the loop saw
    // it still clear just before decode 2. The position then stands one past the last index.
    EXPECT_TRUE(playstate.ended);
    EXPECT_EQ(playstate.frame, 3u);

    // Decodes after the end fetch nothing new and never clear the end.
    decodeframe(enginetests);
    EXPECT_EQ(fetchedframe(), 2);
    EXPECT_TRUE(playstate.ended);
}

TEST_F(sequencer, loopingsongcontinuesatitsloopframe)
{
    installsong(enginetests, numberedframes(4), false, 50, 2);
    playstate.looping = true;
    const int expected[] = {0, 1, 2, 3, 2, 3, 2, 3, 2, 3};
    for (int i = 0; i < 10; i++) {
        decodeframe(enginetests);
        EXPECT_EQ(fetchedframe(), expected[i]) << "decode " << i;
        // The jump back belongs to the decode that fetches the last frame. After frame 3 the
        // position already reads 2 and is never left at 4 for the next decode to correct.
        if (i == 3) {
            EXPECT_EQ(playstate.frame, 2u);
        }
    }
    EXPECT_FALSE(playstate.ended);
}

TEST_F(sequencer, loopframenotbelowtheendrestartsatzero)
{
    // The values are the frame count itself, which is the first one out of range, one well past
    // it, and the largest a uint32_t holds.
    for (uint32_t loopframe : {4u, 9u, 0xFFFFFFFFu}) {
        installsong(enginetests, numberedframes(4), false, 50, loopframe);
        // Each round starts from a fresh play state, so nothing carries over from the previous
        // loop frame. The reset comes after the install and also discards the samples per frame,
        // hence the 960 put back below, which is 48000 / 50.
        playstate = playrec{};
        playstate.looping = true;
        playstate.samplesperframe = 960;
        const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3, 0};
        for (int i = 0; i < 9; i++) {
            decodeframe(enginetests);
            EXPECT_EQ(fetchedframe(), expected[i]) << "loop frame " << loopframe << " decode " << i;
        }
        EXPECT_FALSE(playstate.ended);
        releasesong(songinfo);
    }
}

TEST_F(sequencer, elapsedtime)
{
    // Time counts in units of 1/300000 second, and a frame adds 300000 / framerate rounded down:
    // 300000 / 70 is 4285.7, so 4285.
    const struct {
        uint16_t framerate;
        uint32_t perframe;
    } cases[] = {{50, 6000}, {70, 4285}, {1, 300000}, {44, 6818}};
    for (const auto &c : cases) {
        installsong(enginetests, numberedframes(2), false, c.framerate);
        playstate.looping = true;
        engine.elapsed = 1000;
        decodeframe(enginetests);
        EXPECT_EQ(engine.elapsed, 1000 + c.perframe) << "frame rate " << c.framerate;
        // The lost fraction is not carried over. At 70 frames a second two decodes add 8570, where
        // an exact sum rounded down would give 8571.
        decodeframe(enginetests);
        EXPECT_EQ(engine.elapsed, 1000 + 2 * c.perframe) << "frame rate " << c.framerate;
        releasesong(songinfo);
    }
}

TEST_F(sequencer, elapsedsaturatesjustunderonehundredminutes)
{
    // One hundred minutes are 100 * 60 * 300000 = 1800000000 units, so the highest value kept is
    // one less.
    installsong(enginetests, numberedframes(2), false, 50);
    playstate.looping = true;
    // One frame at this rate adds 6000, so the first decode lands exactly on the limit and the
    // second has to stay there.
    engine.elapsed = 1799999999 - 6000;
    decodeframe(enginetests);
    EXPECT_EQ(engine.elapsed, 1799999999u);
    decodeframe(enginetests);
    EXPECT_EQ(engine.elapsed, 1799999999u);
    // Starting one unit later, the sum would be 1800000000. It is cut to the limit and does not
    // wrap to zero.
    engine.elapsed = 1799999999 - 5999;
    decodeframe(enginetests);
    EXPECT_EQ(engine.elapsed, 1799999999u);
}

TEST_F(sequencer, nativepulsewidthcodes)
{
    // The whole control byte selects the case: 0x10 and 0x20 force the width to 0 and 0x80, while
    // 0x11 and 0x30 leave the register alone. Folding applies to control 0 only. It maps w below
    // 0x80 to 2w + 1 and the rest to 2(255 - w) + 1, so 0x30 gives 0x61 and 0xF0 gives 2 * 15 + 1
    // = 0x1F.
    const struct {
        uint8_t control, reg;
        bool fold;
        uint8_t regafter, width;
    } cases[] = {
        {0x10, 0x55, false, 0x00, 0x00}, {0x10, 0x55, true, 0x00, 0x00}, {0x20, 0x55, false, 0x80, 0x80},
        {0x20, 0x55, true, 0x80, 0x80},  {0x00, 0x30, true, 0x30, 0x61}, {0x00, 0xF0, true, 0xF0, 0x1F},
        {0x00, 0x80, true, 0x80, 0xFF},  {0x00, 0x7F, true, 0x7F, 0xFF}, {0x00, 0x00, true, 0x00, 0x01},
        {0x00, 0xFF, true, 0xFF, 0x01},  {0x00, 0x30, false, 0x30, 0x30}, {0x11, 0x55, true, 0x55, 0x55},
        {0x40, 0x30, true, 0x30, 0x30},  {0x30, 0x55, true, 0x55, 0x55},
    };
    for (const auto &c : cases) {
        engine.pulsefold = c.fold;
        decodeone({0, c.reg, c.control, 200, 0}, false);
        std::string where = "control " + std::to_string(c.control) + " register " + std::to_string(c.reg) +
                            (c.fold ? " folded" : "");
        // The forced width is written back to the register copy, but the folded one goes to the
        // oscillator alone.
        EXPECT_EQ(voiceregs[0].pulsewidth, c.regafter) << where;
        EXPECT_EQ(oscillators[0].pulsewidth, c.width) << where;
        releasesong(songinfo);
    }
}

TEST_F(sequencer, nativevoicesuseslotzeroandnosources)
{
    // Leftovers as a frame of the other dialect might leave them, so the checks show that the
    // native decode overwrites these fields and does not merely skip them.
    oscillators[0].wave = 1;
    oscillators[0].syncsource = 2;
    oscillators[0].ringsource = 2;
    oscillators[0].noise = true;
    // Control 0 is a sounding pulse voice in the native dialect, and the
    // sync, ring and test bits of the other dialect mean nothing here.
    oscillators[0].phase = 0x12345678;
    decodeone({0x0400, 0x40, 0x0E, 201, 0x66}, false);
    EXPECT_EQ(oscillators[0].wave, 0);
    EXPECT_EQ(oscillators[0].syncsource, nosource);
    EXPECT_EQ(oscillators[0].ringsource, nosource);
    EXPECT_FALSE(oscillators[0].noise);
    EXPECT_EQ(oscillators[0].volume, 201);
    EXPECT_EQ(oscillators[0].cutoff, 0x66);
    EXPECT_EQ(oscillators[0].step, 89478u);
    EXPECT_EQ(oscillators[0].phase, 0x12345678u);

    decodeone({0, 0x40, 0x00, 202, 0}, false);
    EXPECT_EQ(oscillators[0].volume, 202);
}

TEST_F(sequencer, sidmodewaveformnibble)
{
    const struct {
        uint8_t control, reg;
        bool fold;
        uint8_t before;  // wave slot of the previous frame
        uint8_t wave, regafter, width;
    } cases[] = {
        {0x41, 0x80, true, 1, 0, 0x80, 0xFF},   // pulse alone: slot 0, folded
        {0x41, 0x80, false, 1, 0, 0x80, 0x80},
        {0x40, 0x30, true, 1, 0, 0x30, 0x61},
        {0x51, 0x30, true, 0, 1, 0x30, 0x61},   // pulse with triangle: slot 1
        {0x61, 0xF0, true, 0, 1, 0xF0, 0x1F},
        {0xC1, 0x30, true, 0, 1, 0x30, 0x61},
        {0x11, 0x55, true, 0, 1, 0x80, 0x80},   // triangle: forced to 0x80, not folded
        {0x21, 0x55, true, 0, 1, 0x00, 0x00},   // sawtooth: forced to 0
        {0x81, 0x55, true, 0, 1, 0x55, 0x55},   // noise alone
        {0x31, 0x55, true, 0, 0, 0x55, 0x55},   // other nibbles keep the slot
        {0x31, 0x55, true, 1, 1, 0x55, 0x55},
        {0x91, 0x55, false, 0, 0, 0x55, 0x55},
        {0xA1, 0x55, false, 1, 1, 0x55, 0x55},
        {0xB1, 0x55, false, 0, 0, 0x55, 0x55},
        {0x01, 0x55, true, 1, 1, 0x55, 0x55},
        {0x00, 0x55, true, 0, 0, 0x55, 0x55},
    };
    for (const auto &c : cases) {
        engine.pulsefold = c.fold;
        // Nibbles that select no slot keep the old one, so the outcome depends on this value and
        // it must be set before the decode.
        oscillators[0].wave = c.before;
        decodeone({0, c.reg, c.control, 200, 0}, true);
        std::string where = "control " + std::to_string(c.control) + " register " + std::to_string(c.reg) +
                            " previous slot " + std::to_string(c.before) + (c.fold ? " folded" : "");
        EXPECT_EQ(oscillators[0].wave, c.wave) << where;
        EXPECT_EQ(voiceregs[0].pulsewidth, c.regafter) << where;
        EXPECT_EQ(oscillators[0].pulsewidth, c.width) << where;
        // With an empty upper nibble no waveform is selected and the voice is silenced, unlike in
        // the native dialect, where control 0 sounds.
        EXPECT_EQ(oscillators[0].volume, (c.control >> 4) ? 200 : 0) << where;
        releasesong(songinfo);
    }
}

TEST_F(sequencer, sidmodesyncandringbits)
{
    // Bit 1 asks for sync and bit 2 for ring modulation. When they are ignored, ring's forced
    // width goes too: 0x27 then gets the sawtooth's 0 instead of 0x80.
    const struct {
        uint8_t control;
        bool honoured;
        uint8_t sync, ring, regafter;
    } cases[] = {
        {0x25, true, nosource, 2, 0x80},   // ring wins over the sawtooth's 0
        {0x23, true, 2, nosource, 0x00},
        {0x27, true, 2, 2, 0x80},
        {0x27, false, nosource, nosource, 0x00},
        {0x21, true, nosource, nosource, 0x00},
    };
    for (const auto &c : cases) {
        engine.syncring = c.honoured;
        // A stale source in both fields shows that the decode writes nosource itself when a bit is
        // clear or ignored.
        oscillators[0].syncsource = 7;
        oscillators[0].ringsource = 7;
        decodeone({0, 0x55, c.control, 200, 0}, true, 3);
        std::string where = "control " + std::to_string(c.control) + (c.honoured ? "" : " ignored");
        EXPECT_EQ(oscillators[0].syncsource, c.sync) << where;
        EXPECT_EQ(oscillators[0].ringsource, c.ring) << where;
        EXPECT_EQ(voiceregs[0].pulsewidth, c.regafter) << where;
        EXPECT_EQ(oscillators[0].pulsewidth, c.regafter) << where;
        releasesong(songinfo);
    }

    // Ring modulation on a pulse voice forces 0x80, which then folds to 255.
    engine.syncring = true;
    engine.pulsefold = true;
    // The register's own 0x10 would have folded to 0x21, so 255 shows that the width is forced
    // first and folded afterwards.
    decodeone({0, 0x10, 0x45, 200, 0}, true, 3);
    EXPECT_EQ(voiceregs[0].pulsewidth, 0x80);
    EXPECT_EQ(oscillators[0].pulsewidth, 0xFF);
    EXPECT_EQ(oscillators[0].wave, 0);
}

TEST_F(sequencer, sourceswithingroupsofthree)
{
    decodeone({0, 0, 0x06, 200, 0}, true, 8);
    // Each voice takes the one before it in its group of three, and the first takes the last: 0
    // from 2, 3 from 5. Voice 6 would need voice 8.
    const uint8_t expected[8] = {2, 0, 1, 5, 3, 4, nosource, 6};  // voice 8 does not exist
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(oscillators[v].syncsource, expected[v]) << "voice " << v;
        EXPECT_EQ(oscillators[v].ringsource, expected[v]) << "voice " << v;
    }
    releasesong(songinfo);
    // The eight-voice decode already gave voice 3 the source 5, so without this clearing the check
    // below would pass on the old value.
    std::memset(oscillators, 0, sizeof oscillators);
    decodeone({0, 0, 0x06, 200, 0}, true, 4);
    EXPECT_EQ(oscillators[3].syncsource, 5) << "a source the song does not use";
}

TEST_F(sequencer, testbitclearsonlythephase)
{
    oscrec &o = oscillators[0];
    // Every field gets a value other than zero or false, so any field the decode clears by mistake
    // shows up.
    auto running = [&o] {
        o.phase = 0x12345678;
        o.lastphase = 0x34;
        o.lowpass = 11;
        o.width = 22;
        o.output = 33;
        o.wrapped = true;
    };
    running();
    decodeone({0, 0x80, 0x41, 200, 0}, true);
    EXPECT_EQ(o.phase, 0x12345678u);
    EXPECT_EQ(o.lastphase, 0x34);
    releasesong(songinfo);

    running();
    // 0x49 is the 0x41 of the first half plus the test bit, 0x08, so that bit alone accounts for
    // the difference.
    decodeone({0, 0x80, 0x49, 200, 0}, true);
    EXPECT_EQ(o.phase, 0u);
    EXPECT_EQ(o.lastphase, 0);
    EXPECT_EQ(o.lowpass, 11);
    EXPECT_EQ(o.width, 22);
    EXPECT_EQ(o.output, 33);
    EXPECT_TRUE(o.wrapped);
    EXPECT_EQ(o.volume, 200) << "the test bit is not a silencing waveform nibble";
}

TEST_F(sequencer, pitchwordfields)
{
    // The low byte is the fine pitch, bits 8 to 10 the octave and bit 11 noise. Bits 12 and 13
    // attenuate the right side, 14 and 15 the left: codes 1 and 2 add 1 and 3 to the headroom
    // shift, while code 3 gives 16 whatever the headroom. With eight voices, 0x8000 thus gives 3 +
    // 3 = 6 on the left.
    const struct {
        uint16_t pitch;
        int voices;
        uint32_t step;
        bool noise;
        uint8_t left, right;
    } cases[] = {
        {0x0000, 1, 5592, false, 0, 0},
        {0x0400, 1, 89478, false, 0, 0},
        {0x0800, 1, 5592, true, 0, 0},
        {0xC000, 1, 5592, false, 16, 0},
        {0xC000, 3, 5592, false, 16, 2},
        {0x4000, 8, 5592, false, 4, 3},
        {0x8000, 8, 5592, false, 6, 3},
        {0x1000, 8, 5592, false, 3, 4},
        {0x2000, 2, 5592, false, 1, 4},
        {0x3000, 8, 5592, false, 3, 16},
        {0xF7FF, 1, 0, false, 16, 16},  // fine 255, octave 7: entry 4088
        {0x0FFF, 2, 0, true, 1, 1},
    };
    for (const auto &c : cases) {
        // Starts from the opposite of the expected flag, so a decode that left it alone would
        // fail.
        oscillators[0].noise = !c.noise;
        decodeone({c.pitch, 0, 0x10, 200, 0}, false, c.voices);
        std::string where = "pitch " + std::to_string(c.pitch) + " voices " + std::to_string(c.voices);
        // A step of 0 in the table stands for pitch table entry 4088, (256 + 255) * 128 / 16, the
        // highest a pitch word reaches.
        EXPECT_EQ(oscillators[0].step, c.step ? c.step : enginetests.pitchtable[4088]) << where;
        EXPECT_EQ(oscillators[0].noise, c.noise) << where;
        EXPECT_EQ(oscillators[0].leftshift, c.left) << where;
        EXPECT_EQ(oscillators[0].rightshift, c.right) << where;
        releasesong(songinfo);
    }
}

TEST_F(sequencer, headroomgrowswiththevoicecount)
{
    // The shift is the smallest whose power of two is not below the voice count: five voices need
    // 3, because 4 is too few and 8 is enough.
    const uint8_t headroom[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    for (int voices = 1; voices <= 8; voices++) {
        decodeone({0, 0, 0x10, 200, 0}, false, voices);
        for (int v = 0; v < voices; v++) {
            EXPECT_EQ(oscillators[v].leftshift, headroom[voices - 1]) << voices << " voices, voice " << v;
            EXPECT_EQ(oscillators[v].rightshift, headroom[voices - 1]) << voices << " voices, voice " << v;
        }
        releasesong(songinfo);
    }
}

TEST_F(sequencer, mutedvoicekeepseverythingbutitsvolume)
{
    // The mute is engine state rather than part of the song, so it holds for both songs installed
    // in the loop.
    engine.mutes[1] = true;
    for (bool sid : {false, true}) {
        decodeone({0x0400, 0x30, 0x41, 200, 0x66}, sid, 3);
        EXPECT_EQ(oscillators[0].volume, 200);
        EXPECT_EQ(oscillators[1].volume, 0);
        EXPECT_EQ(oscillators[2].volume, 200);
        EXPECT_EQ(oscillators[1].step, 89478u);
        EXPECT_EQ(oscillators[1].cutoff, 0x66);
        releasesong(songinfo);
    }
}

TEST_F(sequencer, voicesbeyondthesongareleftalone)
{
    // The fill pattern has to be in place before the decode, so that any write to voices 3 to 7
    // breaks it.
    std::memset(oscillators, 0x5A, sizeof oscillators);
    std::memset(voiceregs, 0x5A, sizeof voiceregs);
    decodeone({0x0400, 0x30, 0x41, 200, 0x66}, true, 3);
    uint8_t untouched[5 * sizeof(oscrec)];
    std::memset(untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&oscillators[3], untouched, sizeof untouched), 0);
    // The same buffer serves both comparisons, which requires that a voicerec is no larger than an
    // oscrec.
    EXPECT_EQ(std::memcmp(&voiceregs[3], untouched, 5 * sizeof(voicerec)), 0);
    // The last voice of the song was decoded, so the untouched range begins exactly at voice 3.
    EXPECT_EQ(oscillators[2].step, 89478u);
}

}  // namespace
