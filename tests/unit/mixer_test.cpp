// The oscillator bank and mixer, driven one sample at a time with hand-set
// oscillators, and renderaudio driven with small in-memory songs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "enginestate.h"

// The engine's tests' own instance (enginestate.h), its parts by their
// usual names.
static oscrec (&oscillators)[8] = enginetests.oscillators;
static playrec &playstate = enginetests.playstate;
static enginerec &engine = enginetests.engine;
static uint8_t (&wavetable)[2][512] = enginetests.wavetable;

namespace {

struct stereo {
    int16_t left, right;
};

// Samples are interleaved as left then right, each low byte first. The conversion to int16_t
// restores the sign: bytes 0x80 0x80 make 0x8080, which is -32640.
stereo word(const uint8_t *p)
{
    return {int16_t(p[0] | p[1] << 8), int16_t(p[2] | p[3] << 8)};
}

// Advances the engine by exactly one sample, so calls in a row carry on from the oscillator state
// the last one left. The null pointer means no scope is written.
stereo mixone()
{
    uint8_t out[4];
    mixsamples(enginetests, out, 1, nullptr);
    return word(out);
}

// Half 0 is the first 256 bytes of a slot and half 1 the rest. A phase byte below the voice's
// width reads half 1, one at or above it reads half 0, so a width of 0 plays half 0 alone.
void fillslot(int w, uint8_t half0, uint8_t half1)
{
    std::memset(wavetable[w], half0, 256);
    std::memset(wavetable[w] + 256, half1, 256);
}

// A voice that plays a constant wave byte straight through: no filtering,
// full volume, no shifts, not moving.
oscrec &plainvoice(int v, int wave = 0)
{
    // Phase, lastphase, width, pulsewidth, shifts, noise and wrapped are not set here. A test that
    // takes a voice a second time gets the values its earlier samples left, and must set or clear
    // those it depends on.
    oscrec &o = oscillators[v];
    o.step = 0;
    o.volume = 255;
    o.cutoff = 255;
    o.syncsource = nosource;
    o.ringsource = nosource;
    o.wave = uint8_t(wave);
    // A wave byte of 128 is the zero level, so the filter and the ring modulation start from
    // silence.
    o.lowpass = 128;
    o.output = 128;
    return o;
}

using mixer = enginetest;

TEST_F(mixer, fullscaleofonevoice)
{
    // A sample is (byte - 128) * volume: 127 * 255 = 32385 at the top and -128 * 255 = -32640 at
    // the bottom, so one voice at full volume just fits in 16 bits.
    plainvoice(0);
    fillslot(0, 255, 255);
    stereo s = mixone();
    EXPECT_EQ(s.left, 32385);
    EXPECT_EQ(s.right, 32385);
    EXPECT_EQ(oscillators[0].lowpass, 255) << "cutoff 255 copies the wave byte";
    EXPECT_EQ(oscillators[0].output, 255);

    fillslot(0, 0, 0);
    s = mixone();
    EXPECT_EQ(s.left, -32640);
    EXPECT_EQ(s.right, -32640);
}

TEST_F(mixer, channelshiftsfloor)
{
    // The shifts round towards minus infinity, so a negative sample never shifts away to 0: byte 1
    // gives -127 * 255 = -32385, which is -126.5 and so -127 after 8 shifts, and -1 after 15. A
    // positive one does reach 0, as 32385 does after 16.
    const struct {
        uint8_t byte, leftshift, rightshift;
        int16_t left, right;
    } cases[] = {
        {0, 1, 3, -16320, -4080}, {255, 1, 3, 16192, 4048}, {0, 16, 0, -1, -32640},
        {255, 16, 16, 0, 0},      {1, 8, 15, -127, -1},     {128, 16, 16, 0, 0},
    };
    for (const auto &c : cases) {
        oscrec &o = plainvoice(0);
        o.leftshift = c.leftshift;
        o.rightshift = c.rightshift;
        fillslot(0, c.byte, c.byte);
        stereo s = mixone();
        EXPECT_EQ(s.left, c.left) << "byte " << int(c.byte) << " shift " << int(c.leftshift);
        EXPECT_EQ(s.right, c.right) << "byte " << int(c.byte) << " shift " << int(c.rightshift);
    }
}

TEST_F(mixer, voicesaresummed)
{
    // mixlast is the index of the last voice mixed, not a count, so 1 means voices 0 and 1.
    engine.mixlast = 1;
    for (int v = 0; v < 2; v++) {
        plainvoice(v).leftshift = 1;
        oscillators[v].rightshift = 1;
    }
    fillslot(0, 0, 0);
    stereo s = mixone();
    EXPECT_EQ(s.left, -32640);
    fillslot(0, 255, 255);
    s = mixone();
    // Each voice is shifted before the sum, so the halves lost add up: 32385 >> 1 is 16192, and
    // twice that is 32384, not 32385.
    EXPECT_EQ(s.left, 32384);
    EXPECT_EQ(s.right, 32384);
}

TEST_F(mixer, silentvoicekeepsrunning)
{
    oscrec &o = plainvoice(0);
    // Volume 0 must silence the output without skipping the voice: its phase and filter have to be
    // in the right place when the volume comes back, and other voices may be driven by it.
    o.volume = 0;
    o.step = 0x10000;
    fillslot(0, 255, 255);
    stereo s = mixone();
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 0);
    EXPECT_EQ(o.phase, 0x10000u);
    EXPECT_EQ(o.lowpass, 255);
}

TEST_F(mixer, voicesbeyondmixlastarenotadvanced)
{
    // mixlast is not set here. The test relies on the fixture leaving it at 0, so that voice 1
    // lies outside the mix.
    plainvoice(0);
    oscrec &other = plainvoice(1);
    other.step = 0x10000;
    fillslot(0, 255, 255);
    stereo s = mixone();
    EXPECT_EQ(s.left, 32385);
    EXPECT_EQ(other.phase, 0u);
    EXPECT_EQ(other.lowpass, 128);
}

TEST_F(mixer, lowpassfilter)
{
    // The values expected here fit a filter that adds (byte - lowpass) * (cutoff + 1) / 256,
    // rounded down, for each sample. At cutoff 0, a fall from 200 towards 100 gives -100 / 256,
    // which rounds to -1, while a rise from 200 towards 250 gives 50 / 256, which rounds to 0. At
    // cutoff 127 the first rise is 255 * 128 / 256 = 127.5, cut to 127, and the next is 128 / 2 =
    // 64, giving 191.
    oscrec &o = plainvoice(0);
    o.volume = 0;
    // Cutoff 0 falls by exactly 1 per sample and never rises.
    o.cutoff = 0;
    o.lowpass = 200;
    fillslot(0, 100, 100);
    for (int k = 1; k <= 100; k++) {
        mixone();
        ASSERT_EQ(o.lowpass, 200 - k) << "sample " << k;
    }
    mixone();
    EXPECT_EQ(o.lowpass, 100);
    fillslot(0, 250, 250);
    o.lowpass = 200;
    for (int k = 0; k < 50; k++)
        mixone();
    EXPECT_EQ(o.lowpass, 200);

    // A middle cutoff: 0 -> 127 -> 191 rising, 255 -> 127 falling (floor of -127.5).
    o.cutoff = 127;
    o.lowpass = 0;
    fillslot(0, 255, 255);
    mixone();
    EXPECT_EQ(o.lowpass, 127);
    mixone();
    EXPECT_EQ(o.lowpass, 191);
    o.lowpass = 255;
    fillslot(0, 0, 0);
    mixone();
    EXPECT_EQ(o.lowpass, 127);
    EXPECT_EQ(o.output, 0) << "output is the wave byte before the filter";
}

TEST_F(mixer, waveslotandpulseshaping)
{
    fillslot(0, 10, 240);
    fillslot(1, 60, 190);
    oscrec &o = plainvoice(0);
    o.width = 128;
    const struct {
        uint8_t wave, phasebyte, byte;
    } cases[] = {{0, 50, 240}, {0, 127, 240}, {0, 128, 10}, {0, 200, 10}, {1, 50, 190}, {1, 200, 60}};
    for (const auto &c : cases) {
        o.wave = c.wave;
        o.phase = uint32_t(c.phasebyte) << 16;
        // lastphase has to match the phase byte set by hand. If it were higher, the sample would
        // count as a wrap and load pulsewidth over the width under test.
        o.lastphase = c.phasebyte;
        mixone();
        EXPECT_EQ(o.output, c.byte) << "slot " << int(c.wave) << " phase byte " << int(c.phasebyte);
    }

    // Shaping stretches each half: phase byte 64 of width 128 reads offset
    // 256 + 64 * 256 / 129 = 383.
    for (int i = 0; i < 512; i++)
        wavetable[0][i] = uint8_t(i / 2);
    o.wave = 0;
    o.phase = 64u << 16;
    o.lastphase = 64;
    mixone();
    // The slot now holds half of each offset, so offset 383 reads as 191.
    EXPECT_EQ(o.output, 191);
}

TEST_F(mixer, pulsewidthtakeseffectatthewraponly)
{
    fillslot(0, 0, 255);  // half 1 (the pulse part) high, half 0 low
    oscrec &o = plainvoice(0);
    o.step = 0x10000;  // one phase byte per sample
    // The phase byte is bits 16 to 23 of the phase, so the next three samples play bytes 254, 255
    // and 0.
    o.phase = 0x00FD0000;
    o.lastphase = 0xFD;
    o.width = 0;
    o.pulsewidth = 200;

    stereo s = mixone();  // 254
    EXPECT_EQ(o.width, 0);
    EXPECT_FALSE(o.wrapped);
    EXPECT_EQ(s.left, -32640);
    mixone();  // 255
    EXPECT_EQ(o.width, 0);
    s = mixone();  // 0: the cycle wrapped
    EXPECT_TRUE(o.wrapped);
    EXPECT_EQ(o.width, 200);
    // The new width already holds for the sample that wraps: phase byte 0 is below 200 and reads
    // the high half.
    EXPECT_EQ(s.left, 32385);
    mixone();
    EXPECT_FALSE(o.wrapped);

    // A change in mid-cycle waits, even across the middle of the cycle.
    o.pulsewidth = 10;
    // The bits above the phase byte count whole cycles and play no part in finding a wrap, which
    // shows as a phase byte lower than lastphase.
    o.phase = 0x017E0000;
    o.lastphase = 0x7E;
    mixone();
    mixone();
    EXPECT_EQ(o.lastphase, 0x80);
    EXPECT_EQ(o.width, 200);
    // A jump from any upper value to any lower one is a wrap.
    o.step = 0x00A00000;  // 160 phase bytes: 128 -> 32
    mixone();
    EXPECT_TRUE(o.wrapped);
    EXPECT_EQ(o.width, 10);
}

TEST_F(mixer, hardsyncbylowerandhighervoices)
{
    engine.mixlast = 1;
    // Voice 0 wraps in the first sample; voice 1 follows it at once.
    oscrec &source = plainvoice(0);
    // Phase byte 0xFF plus 2 gives 1, which is a wrap. Voices run in index order, so voice 1 sees
    // the flag in the same sample and goes to phase 0 instead of stepping to 0x41.
    source.step = 0x20000;
    source.phase = 0x00FF0000;
    source.lastphase = 0xFF;
    oscrec &synced = plainvoice(1);
    synced.syncsource = 0;
    synced.step = 0x10000;
    synced.phase = 0x00400000;
    synced.lastphase = 0x40;
    mixone();
    EXPECT_TRUE(source.wrapped);
    EXPECT_EQ(synced.phase, 0u);
    EXPECT_EQ(synced.lastphase, 0);
    EXPECT_FALSE(synced.wrapped) << "a sync reset is not a wrap of its own";

    // Voice 0 synced by voice 1 sees the wrap one sample later.
    std::memset(oscillators, 0, sizeof oscillators);
    // Voice 0 runs before voice 1, so it steps to 0x41 in the first sample and finds voice 1's
    // wrapped flag in the second.
    oscrec &late = plainvoice(0);
    late.syncsource = 1;
    late.step = 0x10000;
    late.phase = 0x00400000;
    late.lastphase = 0x40;
    oscrec &higher = plainvoice(1);
    higher.step = 0x20000;
    higher.phase = 0x00FF0000;
    higher.lastphase = 0xFF;
    mixone();
    EXPECT_TRUE(higher.wrapped);
    EXPECT_EQ(late.phase, 0x00410000u);
    mixone();
    EXPECT_EQ(late.phase, 0u);
    EXPECT_FALSE(higher.wrapped);
}

TEST_F(mixer, voicesyncedbyafasteroneneverwraps)
{
    engine.mixlast = 1;
    oscrec &fast = plainvoice(0);
    fast.step = 0x40000;  // a cycle every 64 samples
    oscrec &slow = plainvoice(1);
    slow.syncsource = 0;
    slow.step = 0x10000;  // would take 256 samples
    // The width is loaded at a voice's own wrap and a sync reset is not one, so this value must
    // never reach width. The slow voice is sent back after about 64 of the 256 samples it needs,
    // and the fast one wraps some 156 times in 10000.
    slow.pulsewidth = 77;
    int fastwraps = 0;
    for (int k = 0; k < 10000; k++) {
        mixone();
        fastwraps += fast.wrapped;
        ASSERT_FALSE(slow.wrapped) << "sample " << k;
        ASSERT_LT(slow.lastphase, 128) << "sample " << k;
    }
    EXPECT_GT(fastwraps, 100);
    EXPECT_EQ(slow.width, 0);
}

TEST_F(mixer, ringmodulation)
{
    // The result is (source - 128) * (own - 128) / 128 + 128, cut towards zero and kept to a byte.
    // For 64 and 200 that is -64 * 72 / 128 = -36, giving 92. For 0 and 0 it is 128 + 128 = 256,
    // which wraps to 0.
    const struct {
        uint8_t source, own, result;
    } cases[] = {
        {0, 0, 0},       // -128 x -128 wraps to -128, not 127
        {128, 0, 128},   {128, 200, 128}, {255, 0, 1}, {0, 255, 1}, {255, 255, 254},
        {127, 129, 128}, {129, 127, 128}, {64, 200, 92},
        {100, 200, 113},  // -28 x 72 / 128 = -15.75, truncated to -15
    };
    engine.mixlast = 1;
    for (const auto &c : cases) {
        plainvoice(0, 0);
        oscrec &o = plainvoice(1, 1);
        o.ringsource = 0;
        fillslot(0, c.source, c.source);
        fillslot(1, c.own, c.own);
        mixone();
        EXPECT_EQ(o.output, c.result) << int(c.source) << " x " << int(c.own);
        // The filter comes after the ring modulation, so with cutoff 255 lowpass holds the
        // modulated byte too.
        EXPECT_EQ(o.lowpass, c.result) << int(c.source) << " x " << int(c.own);
    }
}

TEST_F(mixer, ringsourceaboveisreadasitwas)
{
    engine.mixlast = 1;
    oscrec &o = plainvoice(0, 0);
    o.ringsource = 1;
    oscrec &source = plainvoice(1, 1);
    // Voice 0 plays first and reads the output voice 1 left behind: 127 * -128 / 128 = -127, so
    // byte 1. By the second sample that output is 128, and a silent source silences voice 0.
    source.output = 255;  // last sample's byte, +127
    fillslot(0, 0, 0);
    fillslot(1, 128, 128);  // what the source plays in this sample
    mixone();
    EXPECT_EQ(o.output, 1);
    EXPECT_EQ(source.output, 128);
    mixone();
    EXPECT_EQ(o.output, 128);
}

TEST_F(mixer, mutedvoicestillsyncsandmodulates)
{
    engine.mixlast = 1;
    oscrec &muted = plainvoice(0, 0);
    muted.volume = 0;
    muted.step = 0x20000;
    muted.phase = 0x00FF0000;
    muted.lastphase = 0xFF;
    oscrec &o = plainvoice(1, 1);
    o.ringsource = 0;
    o.syncsource = 0;
    o.phase = 0x00400000;
    o.lastphase = 0x40;
    fillslot(0, 255, 255);
    fillslot(1, 0, 0);
    stereo s = mixone();
    EXPECT_EQ(o.phase, 0u);
    EXPECT_EQ(o.output, 1);
    // The muted voice adds nothing to the sum, so the sample is voice 1 alone, playing its
    // modulated byte 1.
    EXPECT_EQ(s.left, (1 - 128) * 255);
}

TEST_F(mixer, noisereplacesthephasebyte)
{
    // Slot 0's first half holds its own offsets; width 0 reads it straight.
    for (int i = 0; i < 256; i++)
        wavetable[0][i] = uint8_t(i);
    oscrec &o = plainvoice(0);
    o.noise = true;
    o.step = 0x00100000;  // one noise position per sample
    // The noise position is the top 12 bits of the phase, so the first step moves it from 0xABB to
    // 0xABC. The phase byte wraps between 0xABF and 0xAC0 and loads pulsewidth, which must
    // therefore be 0 as well for the voice to go on reading half 0.
    o.phase = 0xABB00000;
    o.lastphase = 0xB0;
    for (uint32_t position = 0xABC; position < 0xAC4; position++) {
        mixone();
        EXPECT_EQ(o.output, noisetable[position]) << "noise position " << position;
    }
    EXPECT_EQ(o.lastphase, 0x30) << "the phase byte still advances";
}

TEST_F(mixer, mixsampleswritescountsamples)
{
    plainvoice(0);
    fillslot(0, 255, 255);
    oscillators[0].step = 0x1234;
    uint8_t out[16];
    std::memset(out, 0x77, sizeof out);
    mixsamples(enginetests, out, 3, nullptr);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(word(out + 4 * k).left, 32385) << "sample " << k;
    // Three samples take 12 bytes, and the byte after them must keep its filling.
    EXPECT_EQ(out[12], 0x77);
    EXPECT_EQ(oscillators[0].phase, 3u * 0x1234);
}

// One voice, native dialect: frame f plays at volume volumes[f] from a slot
// filled with 255, so every sample shows which frame was in force.
void installvolumes(const std::vector<uint8_t> &volumes)
{
    songbytes::framelist frames;
    for (uint8_t v : volumes)
        frames.push_back({voicerec{0, 0, 0x10, v, 255}});
    installsong(enginetests, frames, false);
    fillslot(0, 255, 255);
}

TEST_F(mixer, firstsampleoftherunisprecededbyadecode)
{
    installvolumes({255, 0});
    // A countdown of 0 makes a decode due before the next sample. The decode moves frame on to 1,
    // and the sample itself uses up one of the 960 it sets, leaving 959.
    playstate.countdown = 0;
    uint8_t out[4];
    renderaudio(&enginetests, out, 4);
    EXPECT_EQ(word(out).left, 32385);
    EXPECT_EQ(playstate.frame, 1u);
    EXPECT_EQ(playstate.countdown, 959);
    EXPECT_EQ(engine.scopecount, 1u);
}

TEST_F(mixer, frameslastexactlysamplesperframe)
{
    installvolumes({255, 0, 255, 0});
    playstate.samplesperframe = 2;
    uint8_t out[40];
    renderaudio(&enginetests, out, 32);
    // Decodes fall before samples 0, 2, 4 and 6. The song is over with the fourth frame, and the
    // eighth sample uses up its countdown.
    const int16_t expected[8] = {32385, 32385, 0, 0, 32385, 32385, 0, 0};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(word(out + 4 * k).left, expected[k]) << "sample " << k;
    EXPECT_TRUE(playstate.ended);
    EXPECT_EQ(playstate.countdown, 0);
}

TEST_F(mixer, countdowncarriesacrosscalls)
{
    installvolumes({255, 0, 255, 0, 255});
    std::vector<uint8_t> out(16384);
    // Exactly one frame's worth of samples. The countdown reaches 0, but the next decode waits
    // until another sample is asked for, so frame stays at 1.
    renderaudio(&enginetests, out.data(), 960 * 4);
    EXPECT_EQ(playstate.frame, 1u);
    EXPECT_EQ(playstate.countdown, 0);
    renderaudio(&enginetests, out.data(), 4);
    EXPECT_EQ(playstate.frame, 2u);
    EXPECT_EQ(playstate.countdown, 959);
    EXPECT_EQ(word(out.data()).left, 0);

    // A countdown left over from elsewhere delays the first decode.
    playstate.frame = 0;
    playstate.countdown = 3;
    // Four samples: three use up the old countdown at volume 0, then frame 0 is decoded and the
    // fourth, at byte 12, sounds at full volume.
    renderaudio(&enginetests, out.data(), 16);
    EXPECT_EQ(playstate.frame, 1u);
    EXPECT_EQ(word(out.data()).left, 0) << "still the old frame";
    EXPECT_EQ(word(out.data() + 12).left, 32385);

    // Only the low 16 bits of the frame length count.
    playstate.samplesperframe = 0x10005;
    playstate.countdown = 0;
    renderaudio(&enginetests, out.data(), 4);
    // 0x10005 counts as 5, and the one sample rendered leaves 4.
    EXPECT_EQ(playstate.countdown, 4);
}

TEST_F(mixer, devicesizedbufferandscope)
{
    installvolumes({255, 0, 255, 0});
    // The four extra bytes lie beyond the length passed to renderaudio and show any write past it.
    std::vector<uint8_t> out(8192 + 4, 0x77);
    renderaudio(&enginetests, out.data(), 8192);
    EXPECT_EQ(engine.scopecount, 2048u);
    EXPECT_EQ(playstate.frame, 3u) << "decodes before samples 0, 960 and 1920";
    // Three decodes set 2880 samples in all, of which 2048 are used, so 832 carry over to the next
    // call.
    EXPECT_EQ(playstate.countdown, 960 * 3 - 2048);
    for (int k = 0; k < 2048; k++)
        ASSERT_EQ(engine.scopebuf[k], word(out.data() + 4 * k).left) << "sample " << k;
    EXPECT_EQ(engine.scopebuf[959], 32385);
    EXPECT_EQ(engine.scopebuf[960], 0);
    EXPECT_EQ(engine.scopebuf[1920], 32385);
    EXPECT_EQ(out[8192], 0x77);
}

TEST_F(mixer, scopekeepstheleftchannel)
{
    // The two channels must differ for the scope check to mean anything: the right one is shifted
    // by 1, so -32640 becomes -16320 there.
    songbytes::framelist frames = {{voicerec{0x1000, 0, 0x10, 255, 255}}};  // right code 1
    installsong(enginetests, frames, false);
    playstate.looping = true;
    fillslot(0, 0, 0);
    uint8_t out[16];
    renderaudio(&enginetests, out, 16);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(word(out + 4 * k).left, -32640);
        EXPECT_EQ(word(out + 4 * k).right, -16320);
        EXPECT_EQ(engine.scopebuf[k], -32640);
    }
    EXPECT_EQ(engine.scopecount, 4u);
}

TEST_F(mixer, lessthanonesamplewritesnothing)
{
    installvolumes({255, 0});
    // Lengths are in bytes and a sample takes four, so these round down to no samples at all. Not
    // even the decode that comes before a first sample may happen, or a frame would be lost
    // without being heard.
    for (int len : {0, 1, 2, 3}) {
        uint8_t out[4] = {0x77, 0x77, 0x77, 0x77};
        renderaudio(&enginetests, out, len);
        for (uint8_t b : out)
            EXPECT_EQ(b, 0x77) << "len " << len;
        EXPECT_EQ(playstate.frame, 0u) << "len " << len;
        EXPECT_EQ(oscillators[0].phase, 0u) << "len " << len;
    }
}

}  // namespace
