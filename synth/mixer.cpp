#include "synth/mixer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "synth/crossthread.h"
#include "synth/instance.h"
#include "synth/tables.h"

namespace {

// One oscillator as the sample loops see it: a local copy for the length of
// a run, so that stores of output samples cannot alias it and its fields
// stay in registers.
struct lane {
    uint32_t phase;
    uint32_t lastphase;
    uint32_t wrapped;
    uint32_t width;
    const uint16_t *shape;  // the shape table's entries for width
    int32_t lowpass;
    int32_t output;

    uint32_t step;
    uint32_t pulsewidth;
    int32_t gain;       // cutoff + 1
    int32_t volume;
    uint32_t leftshift;
    uint32_t rightshift;
    const int64_t *shares;  // both channels' shares by filter state: see sharetable
    const uint8_t *slot;
    bool noise;
    uint8_t sync;
    uint8_t ring;
};

// The player clears the phases before it starts the device, so the phase
// is passed between the threads; once per run, never per sample.
lane loadlane(const oscrec &o, const uint8_t (&wavetable)[2][512])
{
    return {peek(o.phase),
            o.lastphase,
            o.wrapped,
            o.width,
            shapetable[o.width],
            o.lowpass,
            o.output,
            o.step,
            o.pulsewidth,
            o.cutoff + 1,
            o.volume,
            o.leftshift,
            o.rightshift,
            nullptr,
            wavetable[o.wave],
            o.noise,
            o.syncsource,
            o.ringsource};
}

void storelane(const lane &l, oscrec &o)
{
    poke(o.phase, l.phase);
    o.lastphase = uint8_t(l.lastphase);
    o.wrapped = l.wrapped;
    o.width = uint8_t(l.width);
    o.lowpass = uint8_t(l.lowpass);
    o.output = uint8_t(l.output);
}

// Little-endian words, left first; the oscilloscope keeps the left one.
void putsample(uint8_t *out, int16_t *scope, int32_t left, int32_t right)
{
    out[0] = uint8_t(left);
    out[1] = uint8_t(left >> 8);
    out[2] = uint8_t(right);
    out[3] = uint8_t(right >> 8);
    if (scope)
        poke(*scope, int16_t(left));
}

enum feature { off, on, either };  // either: the lane decides at run time

// One sample of one voice, up to its filter state.
//
// The phase byte falling from the upper to the lower half is a new cycle,
// and only then does a new pulse width take over; a sync reset comes after
// that test and never counts as a wrap of the voice itself.
template <feature noise, bool sync, feature ring>
inline void advance(lane &o, bool syncnow, int32_t ringsource)
{
    o.phase += o.step;
    uint32_t p = (o.phase >> 16) & 255;
    o.wrapped = o.lastphase & ~p & 0x80;
    if (o.wrapped) {
        o.width = o.pulsewidth;
        o.shape = shapetable[o.width];
    }
    if (sync && syncnow) {
        o.phase = 0;
        p = 0;
    }
    o.lastphase = p;

    // The noise position is the top 12 bits of the phase: 16 new bytes per
    // cycle, restarted by a sync.
    bool noisy = noise == on || (noise == either && o.noise);
    uint32_t c = noisy ? noisetable[o.phase >> 20] : p;
    int32_t s = peek(o.slot[o.shape[c]]);

    // Product of two signed bytes over 128; only -128 * -128 leaves the
    // byte and wraps to 0.
    if (ring == on || (ring == either && o.ring != nosource))
        s = uint8_t((ringsource - 128) * (s - 128) / 128 + 128);
    o.output = s;

    // One-pole low-pass: lowpass + floor((s - lowpass) * gain / 256), the
    // floor keeping the state from overshooting. Written as a weighted sum
    // of two non-negative terms it is the same number, and the filter state
    // waits for one multiply per sample instead of a subtract and a multiply.
    o.lowpass = (o.lowpass * (256 - o.gain) + s * o.gain) >> 8;
}

// The voice's sample goes into each channel shifted right, a floor
// division by a power of two.
inline void addinto(const lane &o, int32_t &left, int32_t &right)
{
    const int32_t x = (o.lowpass - 128) * o.volume;
    left += x >> o.leftshift;
    right += x >> o.rightshift;
}

}  // namespace

// The order that defines the sound: sample by sample, all voices of a
// sample in ascending order before the next. Sync and ring modulation read
// the other voice's wrap flag and output as they stand at that moment, so a
// lower-numbered source acts within the same sample and a higher-numbered
// one a sample late.
void mixinorder(instancerec &t, uint8_t *out, int count, int16_t *scope)
{
    lane lanes[8];  // all eight: a source above the last voice reads as it was left
    for (int v = 0; v < 8; v++)
        lanes[v] = loadlane(t.oscillators[v], t.wavetable);
    const int last = t.engine.mixlast;
    for (int i = 0; i < count; i++, out += 4) {
        int32_t left = 0, right = 0;
        for (int v = 0; v <= last; v++) {
            lane &o = lanes[v];
            bool syncnow = o.sync != nosource && lanes[o.sync].wrapped;
            advance<either, true, either>(o, syncnow, lanes[o.ring & 7].output);
            addinto(o, left, right);
        }
        putsample(out, scope ? scope + i : nullptr, left, right);
    }
    for (int v = 0; v <= last; v++)
        storelane(lanes[v], t.oscillators[v]);
}

// The fast order gives the same samples. Voices that do not drive each
// other in a circle run on their own over a stretch of samples, in loops
// made for their features, in an order that puts every sync or ring source
// before the voices it drives; a circle (at most the three voices of one
// SID-style group) runs sample by sample among itself.
//
// A source leaves its wrap flags and outputs behind, entry 0 holding the
// value from before the stretch: a voice reads its source's entry of the
// same sample when the source is numbered below it (already advanced in that
// sample) and of the sample before otherwise.

namespace {

constexpr int stretch = mixstretch;
using history = mixhistory;

// Where a voice finds the wrap flags and outputs of its sources.
struct inputs {
    const uint8_t *syncflags;
    const uint8_t *ringbytes;
};

// A voice's shares of both channels for every filter state, packed into one
// 64-bit number: left share << 32 plus right share plus a bias that keeps
// the right share positive. Eight biased right shares stay below 2^32, so
// they add up without carrying into the left half, and one addition per
// sample serves both channels. A table is rebuilt only when its voice's
// volume or attenuation changes, at most once a frame.
constexpr int64_t rightbias = 32768;

const int64_t *sharetable(mixscratch &m, int v, const lane &o)
{
    const uint32_t key = 1u << 31 | o.volume | o.leftshift << 8 | o.rightshift << 16;
    if (m.sharekeys[v] != key) {
        m.sharekeys[v] = key;
        int32_t x = -128 * o.volume;
        for (int64_t &share : m.sharetables[v]) {
            share = int64_t(x >> o.leftshift) * (int64_t(1) << 32) + (x >> o.rightshift) + rightbias;
            x += o.volume;
        }
    }
    return m.sharetables[v];
}

template <feature noise, bool sync, bool ring, bool source>
void runvoice(lane &l, int n, int64_t *sums, inputs in, history *keep)
{
    lane o = l;
    for (int i = 0; i < n; i++) {
        advance<noise, sync, ring ? on : off>(o, sync && in.syncflags[i], ring ? in.ringbytes[i] : 0);
        if (source) {
            keep->wrapped[i + 1] = o.wrapped != 0;
            keep->output[i + 1] = uint8_t(o.output);
        }
        sums[i] += o.shares[o.lowpass];
    }
    l = o;
}

// Two voices that neither drive nor are driven share a loop, so that one's
// filter works while the other's waits for its multiply.
template <feature noisea, feature noiseb> void runpair(lane &la, lane &lb, int n, int64_t *sums)
{
    lane a = la, b = lb;
    for (int i = 0; i < n; i++) {
        advance<noisea, false, off>(a, false, 0);
        advance<noiseb, false, off>(b, false, 0);
        sums[i] += a.shares[a.lowpass] + b.shares[b.lowpass];
    }
    la = a;
    lb = b;
}

using voicerun = void (*)(lane &, int, int64_t *, inputs, history *);
using pairrun = void (*)(lane &, lane &, int, int64_t *);

template <int f> constexpr voicerun runfor()
{
    return runvoice<f & 1 ? on : off, (f & 2) != 0, (f & 4) != 0, (f & 8) != 0>;
}

template <int... f> constexpr std::array<voicerun, sizeof...(f)> runtable(std::integer_sequence<int, f...>)
{
    return {runfor<f>()...};
}

constexpr auto voiceruns = runtable(std::make_integer_sequence<int, 16>());
constexpr pairrun pairruns[4] = {runpair<off, off>, runpair<on, off>, runpair<off, on>, runpair<on, on>};

struct plan {
    int voices;
    uint8_t groups[8];  // voices as a bit mask per group, in running order
    int groupcount;
    bool source[8];     // drives another playing voice
};

// Groups are the circles of the drive relation (single voices where there
// is none), each placed after the groups holding its sources.
plan makeplan(const lane (&lanes)[8], int mixlast)
{
    plan pl{mixlast + 1, {}, 0, {}};
    uint8_t drives[8] = {};  // bit s of drives[v]: v reads s
    for (int v = 0; v < pl.voices; v++)
        for (uint8_t s : {lanes[v].sync, lanes[v].ring})
            if (s != nosource) {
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

    const uint8_t playing = uint8_t((1 << pl.voices) - 1);
    uint8_t placed = 0;
    while (placed != playing)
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
            if ((needs & playing & ~group & ~placed) == 0) {
                pl.groups[pl.groupcount++] = group;
                placed |= group;
            }
        }
    return pl;
}

// A circle, sample by sample in ascending voice order as the definition
// has it; sources outside the circle come from their histories.
void rungroup(lane (&lanes)[8], uint8_t group, int n, int64_t *sums, const inputs (&in)[8],
              const plan &pl, history (&histories)[8])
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
            advance<either, true, either>(o, syncnow, ringsource);
            if (pl.source[v]) {
                histories[v].wrapped[i + 1] = o.wrapped != 0;
                histories[v].output[i + 1] = uint8_t(o.output);
            }
            sums[i] += o.shares[o.lowpass];
        }
}

}  // namespace

void mixsamples(instancerec &t, uint8_t *out, int count, int16_t *scope)
{
    mixscratch &m = t.mix;
    history (&histories)[8] = m.histories;
    history (&fixedhistories)[8] = m.fixedhistories;
    int64_t *sums = m.sums;
    lane lanes[8];
    for (int v = 0; v < 8; v++)
        lanes[v] = loadlane(t.oscillators[v], t.wavetable);
    const plan pl = makeplan(lanes, t.engine.mixlast);

    // A source that is not advanced gives the same flag and byte throughout;
    // one that is reads from its history, offset by the rule above.
    inputs in[8] = {};
    for (int v = 0; v < pl.voices; v++) {
        auto from = [&](uint8_t s, bool ring) -> const uint8_t * {
            if (s == nosource)
                return nullptr;
            if (s >= pl.voices) {
                std::fill_n(fixedhistories[s].wrapped, stretch + 1, uint8_t(lanes[s].wrapped != 0));
                std::fill_n(fixedhistories[s].output, stretch + 1, uint8_t(lanes[s].output));
                return ring ? fixedhistories[s].output : fixedhistories[s].wrapped;
            }
            return (ring ? histories[s].output : histories[s].wrapped) + (s < v ? 1 : 0);
        };
        in[v] = {from(lanes[v].sync, false), from(lanes[v].ring, true)};
        lanes[v].shares = sharetable(m, v, lanes[v]);
    }

    for (int start = 0; start < count; start += stretch) {
        const int n = std::min(stretch, count - start);
        std::fill_n(sums, stretch, 0);  // all of it: cleared inline, where a size of n would call memset
        for (int v = 0; v < pl.voices; v++)
            if (pl.source[v]) {
                histories[v].wrapped[0] = lanes[v].wrapped != 0;
                histories[v].output[0] = uint8_t(lanes[v].output);
            }
        int waiting = -1;  // a lone voice still without a partner
        for (int g = 0; g < pl.groupcount; g++) {
            const uint8_t group = pl.groups[g];
            if (group & (group - 1)) {
                rungroup(lanes, group, n, sums, in, pl, histories);
                continue;
            }
            const int v = std::countr_zero(group);
            lane &o = lanes[v];
            if (o.sync == nosource && o.ring == nosource && !pl.source[v]) {
                if (waiting < 0) {
                    waiting = v;
                    continue;
                }
                lane &w = lanes[waiting];
                pairruns[(w.noise ? 1 : 0) | (o.noise ? 2 : 0)](w, o, n, sums);
                waiting = -1;
                continue;
            }
            const int features = (o.noise ? 1 : 0) | (o.sync != nosource ? 2 : 0) |
                                 (o.ring != nosource ? 4 : 0) | (pl.source[v] ? 8 : 0);
            voiceruns[features](o, n, sums, in[v], &histories[v]);
        }
        if (waiting >= 0)
            voiceruns[lanes[waiting].noise ? 1 : 0](lanes[waiting], n, sums, in[waiting], nullptr);
        const int32_t bias = int32_t(rightbias) * pl.voices;
        for (int i = 0; i < n; i++)
            putsample(out + 4 * (start + i), scope ? scope + start + i : nullptr, int32_t(sums[i] >> 32),
                      int32_t(uint32_t(sums[i])) - bias);
    }
    for (int v = 0; v < pl.voices; v++)
        storelane(lanes[v], t.oscillators[v]);
}

// Mixes in runs between frame boundaries. A frame is decoded whenever the
// countdown stands at 0 before a sample.
void renderaudio(void *userdata, uint8_t *stream, int len)
{
    instancerec &t = *static_cast<instancerec *>(userdata);
    if (len < 4)
        return;
    const uint32_t n = uint32_t(len) / 4;
    poke(t.engine.scopecount, std::min<uint32_t>(n, scopesize));
    for (uint32_t k = 0; k < n;) {
        uint32_t left = t.playstate.countdown;
        if (left == 0) {
            decodeframe(t);
            left = framelength(t.playstate);
        }
        uint32_t run = std::min(left, n - k);
        mixsamples(t, stream + 4 * k, int(run), k + run <= scopesize ? t.engine.scopebuf + k : nullptr);
        t.playstate.countdown = uint16_t(left - run);
        k += run;
    }
}
