// The phase-domain forward leaves every field of the oscillators, the voice
// registers and the play position as rendering does, all but the filter
// states of the voices whose filters it does not follow: over one run of
// the mixer whatever drives what, and over a stream with its repeats, frame
// resets, sync and ring. It counts the voice-samples it took one at a
// time.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "enginestate.h"
#include "synth/forward.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/stream.h"

static oscrec (&oscillators)[8] = enginetests.oscillators;

namespace {

void shapedwaves(instancerec &t)
{
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 512; i++)
            t.wavetable[w][i] = uint8_t(i * (w ? 7 : 3) + (i >> 4));
}

// The oscillators with the filter states taken from another set but for
// the voices in followed, so that the rest compares whole.
void samefilters(oscrec (&o)[8], const oscrec (&from)[8], uint8_t followed = 0)
{
    for (int v = 0; v < 8; v++)
        if (!(followed >> v & 1))
            o[v].lowpass = from[v].lowpass;
}

// Any settings and running state, sources anywhere: circles of two and
// three, chains, sources above the last voice; steps of the pitch table
// and, now and then, any step at all, half a cycle and more among them.
void randomise(std::mt19937 &rng)
{
    auto byte = [&] { return uint8_t(rng()); };
    auto source = [&](int v) {
        uint8_t s = uint8_t(rng() % 10);
        return s >= 8 || s == v ? nosource : s;
    };
    enginetests.engine.mixlast = uint8_t(rng() % 8);
    for (int v = 0; v < 8; v++) {
        oscrec &o = oscillators[v];
        o.step = rng() % 8 ? enginetests.pitchtable[16 + rng() % 4073] : uint32_t(rng());
        o.pulsewidth = byte();
        o.volume = byte();
        o.cutoff = byte();
        o.syncsource = rng() % 3 ? nosource : source(v);
        o.ringsource = rng() % 3 ? nosource : source(v);
        o.wave = rng() & 1;
        o.noise = rng() % 4 == 0;
        o.lowpass = byte();
        o.leftshift = uint8_t(rng() % 17);
        o.rightshift = uint8_t(rng() % 17);
        o.width = byte();
        o.lastphase = byte();
        o.output = byte();
        o.wrapped = rng() & 1;
        o.phase = rng();
    }
}

}  // namespace

TEST_F(enginetest, forwardleavesthevoicesasthemixer)
{
    shapedwaves(enginetests);
    std::mt19937 rng(2027);
    std::vector<uint8_t> out(4 * 65536);
    for (int round = 0; round < 1500; round++) {
        randomise(rng);
        // Runs of a few samples, around the tail that goes sample by sample,
        // and up to the longest frame.
        const uint32_t count = round % 3 == 0 ? 1 + rng() % 20 : round % 3 == 1 ? 1 + rng() % 3000 : 1 + rng() % 65536;
        // Half the rounds follow some voices' filters.
        const uint8_t followed = round % 2 ? uint8_t(rng()) : 0;
        oscrec start[8];
        std::memcpy(start, oscillators, sizeof start);
        mixinorder(enginetests, out.data(), int(count), nullptr);
        oscrec rendered[8];
        std::memcpy(rendered, oscillators, sizeof rendered);

        std::memcpy(oscillators, start, sizeof start);
        forwardvoices(enginetests, count, followed);
        samefilters(oscillators, rendered, followed);
        ASSERT_EQ(std::memcmp(oscillators, rendered, sizeof rendered), 0) << "round " << round << ", " << count;
    }
}

namespace {

struct forwardcase {
    const char *what;
    int voices;
    int frames;
    bool sid;
    uint16_t framerate;  // above 48000 a frame lasts 65536 samples
    uint32_t loopframe;
    uint32_t loops;
    bool syncring;     // the user's switch
    uint8_t followed;  // the voices whose filters the forward follows
};

}  // namespace

TEST_F(enginetest, forwardstreamisthestreamrendered)
{
    const forwardcase cases[] = {
        {"native, 8 voices", 8, 300, false, 50, 0, 0, true, 0},
        {"native, 8 voices, 2 filters followed", 8, 300, false, 50, 0, 0, true, 0x21},
        {"SID-style, 8 voices: sync, ring, test resets", 8, 300, true, 50, 0, 0, true, 0},
        {"SID-style, every filter followed", 8, 300, true, 50, 0, 0, true, 0xFF},
        {"SID-style without sync and ring", 8, 200, true, 50, 0, 0, false, 0x10},
        {"SID-style, 2 voices: sources above the last", 2, 200, true, 50, 0, 0, true, 0x02},
        {"SID-style, repeats through the loop frame", 6, 120, true, 60, 70, 2, true, 0x09},
        {"native, a loop frame past the end", 4, 90, false, 50, 200, 1, true, 0},
        {"frames of 65536 samples", 3, 6, true, 60000, 2, 1, true, 0x04},
        {"a sample a frame", 5, 3000, true, 48000, 10, 0, true, 0x03},
    };
    std::mt19937 rng(11);
    for (const forwardcase &c : cases) {
        const songbytes::framelist song = songbytes::tune(c.voices, c.frames, c.sid);
        auto open = [&](streamrec &s) {
            resetengine(enginetests);
            shapedwaves(enginetests);
            enginetests.engine.syncring = c.syncring;
            installsong(enginetests, song, c.sid, c.framerate, c.loopframe);
            startstream(enginetests, s, c.loops);
        };
        streamrec rendered, forwarded;
        open(forwarded);
        // The forwarded state at a few stops, each compared with rendering
        // from the start to there.
        std::vector<uint64_t> stops;
        for (int k = 0; k < 4; k++)
            stops.push_back(std::min<uint64_t>(forwarded.length * (k + 1) / 5 + rng() % 1000, forwarded.length));
        stops.push_back(forwarded.length);
        std::vector<oscrec> forwardosc;
        std::vector<voicerec> forwardregs;
        std::vector<playrec> forwardplay;
        std::vector<uint32_t> forwardelapsed;
        uint64_t single = 0;
        for (uint64_t stop : stops) {
            while (forwarded.position < stop)
                single += forwardstream(enginetests, forwarded,
                                        std::min<uint64_t>(stop - forwarded.position, 1 + rng() % 50000), c.followed);
            forwardosc.insert(forwardosc.end(), std::begin(oscillators), std::end(oscillators));
            forwardregs.insert(forwardregs.end(), std::begin(enginetests.voiceregs), std::end(enginetests.voiceregs));
            forwardplay.push_back(enginetests.playstate);
            forwardelapsed.push_back(enginetests.engine.elapsed);
        }

        open(rendered);
        std::vector<uint8_t> out(4 * blocksamples);
        for (size_t k = 0; k < stops.size(); k++) {
            while (rendered.position < stops[k])
                renderstream(enginetests, rendered, out.data(), std::min<uint64_t>(stops[k] - rendered.position, blocksamples));
            oscrec got[8];
            std::copy(forwardosc.begin() + long(8 * k), forwardosc.begin() + long(8 * k + 8), got);
            samefilters(got, oscillators, c.followed);
            EXPECT_EQ(std::memcmp(got, oscillators, sizeof got), 0) << c.what << " at " << stops[k];
            EXPECT_EQ(std::memcmp(&forwardregs[8 * k], enginetests.voiceregs, sizeof enginetests.voiceregs), 0)
                << c.what << " at " << stops[k];
            const playrec &p = forwardplay[k], &q = enginetests.playstate;
            EXPECT_TRUE(p.frame == q.frame && p.looping == q.looping && p.ended == q.ended &&
                        p.countdown == q.countdown)
                << c.what << " at " << stops[k];
            EXPECT_EQ(forwardelapsed[k], enginetests.engine.elapsed) << c.what;
        }
        EXPECT_TRUE(streamended(rendered) && endedbyitself(enginetests)) << c.what;
        // A followed filter takes its voice a sample at a time, and nothing
        // else does in a native song, which neither syncs nor rings; where
        // every filter is followed every voice goes so.
        const uint8_t voices = uint8_t((1 << c.voices) - 1);
        if (!c.sid || c.followed == voices) {
            EXPECT_EQ(single, forwarded.length * uint64_t(std::popcount(uint8_t(c.followed & voices)))) << c.what;
        }
    }
}
