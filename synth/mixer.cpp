#include "synth/mixer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "synth/sequencer.h"
#include "synth/shared.h"
#include "synth/tables.h"

int16_t scopebuf[scopesize];
uint32_t scopecount = 2048;

namespace {

// One oscillator as the sample loops see it: a local copy for the length of
// a run, so that stores of output samples cannot alias it and its fields
// stay in registers.
struct lane {
    uint32_t phase;
    uint32_t step;
    uint32_t lastphase;
    uint32_t width;
    uint32_t pulsewidth;
    int32_t lowpass;
    int32_t gain;  // cutoff + 1
    int32_t volume;
    int32_t output;
    uint32_t leftshift;
    uint32_t rightshift;
    uint32_t wrapped;
    bool noise;
    uint8_t sync;
    uint8_t ring;
    const uint8_t *slot;
};

lane loadlane(const oscrec &o)
{
    return {o.phase,     o.step,       o.lastphase, o.width,  o.pulsewidth,
            o.lowpass,   o.cutoff + 1, o.volume,    o.output, o.leftshift,
            o.rightshift, o.wrapped,   o.noise,     o.syncsource, o.ringsource,
            wavetable[o.wave]};
}

void storelane(const lane &l, oscrec &o)
{
    o.phase = l.phase;
    o.lastphase = uint8_t(l.lastphase);
    o.width = uint8_t(l.width);
    o.lowpass = uint8_t(l.lowpass);
    o.output = uint8_t(l.output);
    o.wrapped = l.wrapped;
}

void putsample(uint8_t *out, int32_t left, int32_t right)
{
    out[0] = uint8_t(left);
    out[1] = uint8_t(left >> 8);
    out[2] = uint8_t(right);
    out[3] = uint8_t(right >> 8);
}

enum feature { off, on, either };  // either: the lane decides at run time

// One sample of one voice; returns its signed sample before the channel
// shifts. The phase byte falling from the upper to the lower half is a new
// cycle, and only then does a new pulse width take over; a sync reset comes
// after that test and never counts as a wrap of the voice itself.
template <feature noise, bool sync, feature ring>
inline int32_t advance(lane &o, bool syncnow, int32_t ringsource)
{
    o.phase += o.step;
    uint32_t p = (o.phase >> 16) & 255;
    o.wrapped = o.lastphase & ~p & 0x80;
    if (o.wrapped)
        o.width = o.pulsewidth;
    if (sync && syncnow) {
        o.phase = 0;
        p = 0;
    }
    o.lastphase = p;

    // The noise position is the top 12 bits of the phase: 16 new bytes per
    // cycle, restarted by a sync.
    bool noisy = noise == on || (noise == either && o.noise);
    uint32_t c = noisy ? noisetable[o.phase >> 20] : p;
    int32_t s = peek(o.slot[shapetable[o.width][c]]);

    // Product of two signed bytes over 128; only -128 * -128 leaves the
    // byte and wraps to 0.
    if (ring == on || (ring == either && o.ring != nosource))
        s = uint8_t((ringsource - 128) * (s - 128) / 128 + 128);
    o.output = s;

    // One-pole low-pass; >> 8 floors, so the state never overshoots.
    o.lowpass += ((s - o.lowpass) * o.gain) >> 8;
    return (o.lowpass - 128) * o.volume;
}

}  // namespace

// The order that defines the sound: sample by sample, all voices of a
// sample in ascending order before the next. Sync and ring modulation read
// the other voice's wrap flag and output as they stand at that moment, so a
// lower-numbered source acts within the same sample and a higher-numbered
// one a sample late.
void mixinorder(uint8_t *out, int count)
{
    lane lanes[8];  // all eight: a source above the last voice reads as it was left
    for (int v = 0; v < 8; v++)
        lanes[v] = loadlane(oscillators[v]);
    const int last = mixlast;
    for (int i = 0; i < count; i++, out += 4) {
        int32_t left = 0, right = 0;
        for (int v = 0; v <= last; v++) {
            lane &o = lanes[v];
            bool syncnow = o.sync != nosource && lanes[o.sync].wrapped;
            int32_t x = advance<either, true, either>(o, syncnow, lanes[o.ring & 7].output);
            left += x >> o.leftshift;
            right += x >> o.rightshift;
        }
        putsample(out, left, right);
    }
    for (int v = 0; v <= last; v++)
        storelane(lanes[v], oscillators[v]);
}

// The fast order gives the same samples. Voices that do not drive each
// other in a circle run one at a time over a stretch of samples, each in a
// loop made for its features, in an order that puts every sync or ring
// source before the voices it drives; a circle (at most the three voices of
// one SID-style group) runs sample by sample among itself. A source leaves
// its wrap flags and outputs behind, entry 0 holding the value from before
// the stretch: a voice reads its source's entry of the same sample when the
// source is numbered below it (already advanced in that sample) and of the
// sample before otherwise.

namespace {

constexpr int stretch = 512;  // samples per pass over the voices

struct history {
    uint8_t wrapped[stretch + 1];
    uint8_t output[stretch + 1];
};

// Where a voice finds the wrap flags or outputs of its sync or ring source.
struct inputs {
    const uint8_t *syncflags;
    const uint8_t *ringbytes;
};

template <feature noise, bool sync, bool ring, bool source>
void runvoice(lane &l, int n, int32_t *left, int32_t *right, inputs in, history *keep)
{
    lane o = l;
    for (int i = 0; i < n; i++) {
        int32_t x = advance<noise, sync, ring ? on : off>(o, sync && in.syncflags[i],
                                                          ring ? in.ringbytes[i] : 0);
        if (source) {
            keep->wrapped[i + 1] = o.wrapped != 0;
            keep->output[i + 1] = uint8_t(o.output);
        }
        left[i] += x >> o.leftshift;
        right[i] += x >> o.rightshift;
    }
    l = o;
}

using voicerun = void (*)(lane &, int, int32_t *, int32_t *, inputs, history *);

template <int f> constexpr voicerun runfor()
{
    return runvoice<f & 1 ? on : off, (f & 2) != 0, (f & 4) != 0, (f & 8) != 0>;
}

template <int... f> constexpr std::array<voicerun, sizeof...(f)> runtable(std::integer_sequence<int, f...>)
{
    return {runfor<f>()...};
}

constexpr auto voiceruns = runtable(std::make_integer_sequence<int, 16>());

struct plan {
    int voices;
    uint8_t groups[8];  // a bit mask of voices per group, in running order
    int groupcount;
    bool source[8];     // drives another playing voice
};

// Groups are the circles of the drive relation (single voices where there
// is none), each placed after the groups holding its sources.
plan makeplan(const lane (&lanes)[8])
{
    plan pl{mixlast + 1, {}, 0, {}};
    uint8_t drives[8] = {};  // bit s of drives[v]: v reads s
    for (int v = 0; v < pl.voices; v++)
        for (uint8_t s : {lanes[v].sync, lanes[v].ring})
            if (s < pl.voices) {
                drives[v] |= uint8_t(1 << s);
                pl.source[s] = true;
            }
    uint8_t reach[8];
    for (int v = 0; v < 8; v++)
        reach[v] = drives[v];
    for (int k = 0; k < 8; k++)
        for (int v = 0; v < 8; v++)
            if (reach[v] >> k & 1)
                reach[v] |= reach[k];

    uint8_t placed = 0;
    while (placed != (1 << pl.voices) - 1)
        for (int v = 0; v < pl.voices; v++) {
            if (placed >> v & 1)
                continue;
            uint8_t group = uint8_t(1 << v);
            for (int u = 0; u < pl.voices; u++)
                if ((reach[v] >> u & 1) && (reach[u] >> v & 1))
                    group |= uint8_t(1 << u);
            uint8_t needs = 0;
            for (int u = 0; u < 8; u++)
                if (group >> u & 1)
                    needs |= drives[u];
            if ((needs & ~group & ~placed) == 0) {
                pl.groups[pl.groupcount++] = group;
                placed |= group;
            }
        }
    return pl;
}

// A circle, sample by sample in ascending voice order, as the definition
// has it; sources outside the circle come from their histories.
void rungroup(lane (&lanes)[8], uint8_t group, int n, int32_t *left, int32_t *right,
              const inputs (&in)[8], const plan &pl, history (&kept)[8])
{
    for (int i = 0; i < n; i++)
        for (int v = 0; v < pl.voices; v++) {
            if (!(group >> v & 1))
                continue;
            lane &o = lanes[v];
            bool syncnow = false;
            int32_t ringsource = 0;
            if (o.sync != nosource)
                syncnow = group >> o.sync & 1 ? lanes[o.sync].wrapped != 0 : in[v].syncflags[i] != 0;
            if (o.ring != nosource)
                ringsource = group >> o.ring & 1 ? lanes[o.ring].output : in[v].ringbytes[i];
            int32_t x = advance<either, true, either>(o, syncnow, ringsource);
            if (pl.source[v]) {
                kept[v].wrapped[i + 1] = o.wrapped != 0;
                kept[v].output[i + 1] = uint8_t(o.output);
            }
            left[i] += x >> o.leftshift;
            right[i] += x >> o.rightshift;
        }
}

}  // namespace

void mixsamples(uint8_t *out, int count)
{
    lane lanes[8];
    for (int v = 0; v < 8; v++)
        lanes[v] = loadlane(oscillators[v]);
    const plan pl = makeplan(lanes);

    // A source that is not advanced gives the same flag and byte throughout;
    // one that is reads from its history, offset by the rule above.
    history kept[8], still[8];
    inputs in[8] = {};
    for (int v = 0; v < pl.voices; v++) {
        const lane &o = lanes[v];
        auto from = [&](uint8_t s, bool ring) -> const uint8_t * {
            if (s == nosource)
                return nullptr;
            history &h = s < pl.voices ? kept[s] : still[s];
            if (s >= pl.voices) {
                std::fill_n(h.wrapped, stretch + 1, uint8_t(lanes[s].wrapped != 0));
                std::fill_n(h.output, stretch + 1, uint8_t(lanes[s].output));
            }
            return (ring ? h.output : h.wrapped) + (s < v ? 1 : 0);
        };
        in[v] = {from(o.sync, false), from(o.ring, true)};
    }

    for (int start = 0; start < count; start += stretch) {
        const int n = std::min(stretch, count - start);
        int32_t left[stretch] = {}, right[stretch] = {};
        for (int v = 0; v < pl.voices; v++)
            if (pl.source[v]) {
                kept[v].wrapped[0] = lanes[v].wrapped != 0;
                kept[v].output[0] = uint8_t(lanes[v].output);
            }
        for (int g = 0; g < pl.groupcount; g++) {
            const uint8_t group = pl.groups[g];
            if (group & (group - 1)) {
                rungroup(lanes, group, n, left, right, in, pl, kept);
                continue;
            }
            const int v = std::countr_zero(group);
            const lane &o = lanes[v];
            const int features = (o.noise ? 1 : 0) | (o.sync != nosource ? 2 : 0) |
                                 (o.ring != nosource ? 4 : 0) | (pl.source[v] ? 8 : 0);
            voiceruns[features](lanes[v], n, left, right, in[v], &kept[v]);
        }
        for (int i = 0; i < n; i++)
            putsample(out + 4 * (start + i), left[i], right[i]);
    }
    for (int v = 0; v < pl.voices; v++)
        storelane(lanes[v], oscillators[v]);
}

// Mixes in runs between frame boundaries. A frame is decoded whenever the
// countdown stands at 0 before a sample; the countdown is 16 bits wide, so a
// frame of 0 samples (a frame rate above the sample rate) lasts 65536.
void renderaudio(void *, uint8_t *stream, int len)
{
    if (len < 4)
        return;
    const uint32_t n = uint32_t(len) / 4;
    poke(scopecount, std::min<uint32_t>(n, scopesize));
    for (uint32_t k = 0; k < n;) {
        uint32_t left = playstate.countdown;
        if (left == 0) {
            decodeframe();
            left = uint16_t(playstate.samplesperframe);
            if (left == 0)
                left = 65536;
        }
        uint32_t run = std::min(left, n - k);
        mixsamples(stream + 4 * k, int(run));
        playstate.countdown = uint16_t(left - run);
        for (uint32_t i = k; i < k + run && i < scopesize; i++)
            poke(scopebuf[i], int16_t(stream[4 * i] | stream[4 * i + 1] << 8));
        k += run;
    }
}
