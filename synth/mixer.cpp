#include "synth/mixer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "synth/crossthread.h"
#include "synth/instance.h"
#include "synth/tables.h"

namespace {

// One oscillator as the defining order sees it: a local copy for the
// length of a call, so that stores of output samples cannot alias it.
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
// other in a circle run two by two over a stretch of samples, in loops
// made for their features, in an order that puts every sync or ring source
// before the voices it drives; a circle runs sample by sample among itself.
//
// A source leaves its wrap flags and outputs behind, entry 0 holding the
// value from before the stretch: a voice reads its source's entry of the
// same sample when the source is numbered below it (already advanced in that
// sample) and of the sample before otherwise. Inside a circle the same rule
// holds, each voice writing its entry as it is advanced.

namespace {

constexpr int stretch = mixstretch;
using history = mixhistory;

// One oscillator as the fast loops see it. The 24 bits of the phase within
// its cycle stand at the top of cycle, and step's at the top of cyclestep,
// so that a wrap is the carry out of their addition. That is the wrap of
// the definition whenever lastphase is the phase byte and a step is below
// half a cycle (fastorder). The whole phase is kept too, for noise
// positions, for sync resets and for oscrec; loops whose voices need
// neither bring it up to date once at their end.
struct fastlane {
    uint32_t cycle;
    uint32_t cyclestep;
    const uint8_t *row;      // wave bytes by shaping input at the running width
    const uint8_t *nextrow;  // and at pulsewidth, the width the next wrap brings
    int64_t lowpass;  // as wide as a pointer, to index the shares
    int64_t gain;     // cutoff + 1
    int64_t keep;     // 256 - gain
    // For a voice that neither drives nor is driven, its rows at the two
    // widths times its gain (runpair, scaledrow).
    const uint16_t *scaled;
    const uint16_t *nextscaled;
    const int64_t *shares;  // both channels' shares by filter state: see sharetable
    uint32_t phase;
    uint32_t step;
    int32_t output;
    bool wrapped;
    uint8_t width;
    uint8_t pulsewidth;
    bool noise;
    uint8_t sync;
    uint8_t ring;
};

// A step of at most 2^23 - 1 moves the phase byte by less than 128, so
// that the byte passes from the upper half to the lower exactly when the
// cycle's 24 bits carry, provided lastphase is the phase byte; the largest
// step of a pitch table is far below, and after one sample of the defining
// order every lastphase is the phase byte.
constexpr uint32_t fasteststep = (1u << 23) - 1;

bool fastorder(const oscrec &o)
{
    return o.lastphase == uint8_t(peek(o.phase) >> 16);
}

// The row of slot w at width, built when a voice first needs it since the
// slot's copy last changed.
const uint8_t *waverow(mixscratch &m, int w, int width)
{
    uint8_t *row = m.rows[w][width];
    if (!m.rowbuilt[w][width]) {
        m.rowbuilt[w][width] = 1;
        for (int c = 0; c < 256; c++)
            row[c] = m.slotcopy[w][shapetable[width][c]];
    }
    return row;
}

// The mixer's copy of the wave slots, taken anew; a changed slot drops
// its rows.
void copyslots(const instancerec &t, mixscratch &m)
{
    for (int w = 0; w < 2; w++) {
        uint8_t changed = 0;
        for (int i = 0; i < 512; i++) {
            const uint8_t b = peek(t.wavetable[w][i]);
            changed |= b ^ m.slotcopy[w][i];
            m.slotcopy[w][i] = b;
        }
        if (changed) {
            std::fill_n(m.rowbuilt[w], 256, uint8_t(0));
            m.slotepoch++;
        }
    }
}

// A row of voice v times its gain, kept from an earlier call where it is
// still the same, made anew otherwise in the other buffer than taken.
const uint16_t *scaledrow(mixscratch &m, int v, const uint8_t *row, int32_t gain, const uint16_t *taken)
{
    mixscratch::scaledrow(&kept)[2] = m.scaledrows[v];
    for (mixscratch::scaledrow &k : kept)
        if (k.from == row && k.gain == gain && k.epoch == m.slotepoch)
            return k.entries;
    mixscratch::scaledrow &k = kept[0].entries == taken ? kept[1] : kept[0];
    k = {{}, row, gain, m.slotepoch};
    for (int c = 0; c < 256; c++)
        k.entries[c] = uint16_t(row[c] * gain);
    return k.entries;
}

fastlane loadfast(const oscrec &o, mixscratch &m)
{
    const uint32_t phase = peek(o.phase);
    const int w = o.wave & 1;
    return {phase << 8,
            o.step << 8,
            waverow(m, w, o.width),
            waverow(m, w, o.pulsewidth),
            o.lowpass,
            o.cutoff + 1,
            255 - o.cutoff,
            nullptr,
            nullptr,
            nullptr,
            phase,
            o.step,
            o.output,
            o.wrapped,
            o.width,
            o.pulsewidth,
            o.noise,
            o.syncsource,
            o.ringsource};
}

// The wrap flag and output of a voice that neither drives nor is driven, at
// the end of a call: as finishrun has them.
void settle(fastlane &o)
{
    o.wrapped = o.cycle < o.cyclestep;
    o.output = o.row[o.noise ? noisetable[o.phase >> 20] : o.cycle >> 24];
}

void storefast(const fastlane &l, oscrec &o)
{
    poke(o.phase, l.phase);
    o.lastphase = uint8_t(l.cycle >> 24);
    o.wrapped = l.wrapped;
    o.width = l.row == l.nextrow ? l.pulsewidth : l.width;
    o.lowpass = uint8_t(l.lowpass);
    o.output = uint8_t(l.output);
}

// The shaping input: the phase byte, or the noise byte at the position in
// the whole phase.
template <feature noise> inline uint32_t shapeinput(const fastlane &o)
{
    const bool noisy = noise == on || (noise == either && o.noise);
    return noisy ? noisetable[o.phase >> 20] : o.cycle >> 24;
}

// One sample of one voice, up to its filter state, as advance has it; the
// wave byte is returned and the wrap left in wrapped. The whole phase is
// kept only where whole says.
template <feature noise, bool sync, feature ring, bool whole>
inline int32_t stepfast(fastlane &o, bool syncnow, uint32_t ringsource, bool &wrapped)
{
    wrapped = __builtin_add_overflow(o.cycle, o.cyclestep, &o.cycle);
    if (wrapped)
        o.row = o.nextrow;
    if (whole)
        o.phase += o.step;
    if (sync && syncnow) {
        o.cycle = 0;
        o.phase = 0;
    }
    int32_t s = o.row[shapeinput<noise>(o)];
    if (ring == on || (ring == either && o.ring != nosource))
        s = ringtable[ringsource][s];
    // The filter as advance writes it, a weighted sum, so that the state
    // waits for one multiply a sample.
    o.lowpass = (o.lowpass * o.keep + s * o.gain) >> 8;
    return s;
}

// The end of a run of a voice whose wrap flag and output were not kept
// sample by sample: they are those of the last sample, read off the state
// (a wrap is a carry unless a sync reset the cycle, and the wave byte
// follows from the state and the last ring byte). The whole phase moves by
// the steps of the run unless it was kept.
template <feature noise, bool sync, bool ring, bool whole>
void finishrun(fastlane &o, int n, const uint8_t *ringbytes)
{
    if (!whole)
        o.phase += uint32_t(n) * o.step;
    if (!sync)
        o.wrapped = o.cycle < o.cyclestep;
    const uint32_t s = o.row[shapeinput<noise>(o)];
    o.output = ring ? ringtable[ringbytes[n - 1]][s] : s;
}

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

const int64_t *sharetable(mixscratch &m, int v, const oscrec &o)
{
    const uint32_t key = 1u << 31 | o.volume | o.leftshift << 8 | o.rightshift << 16;
    if (m.sharekeys[v] != key) {
        m.sharekeys[v] = key;
        // The right share with its bias is never negative, so it is the
        // lower word whole and the left share the upper (the words of a
        // little-endian machine): four filter states at a time, their
        // voice samples shifted both ways and the words interleaved.
        static_assert(std::endian::native == std::endian::little);
        using words = int32_t __attribute__((vector_size(16)));
        const int32_t volume = o.volume;
        words x = words{-128, -127, -126, -125} * volume;
        int64_t *table = m.sharetables[v];
        for (int i = 0; i < 256; i += 4, x += 4 * volume) {
            const words left = x >> o.leftshift, right = (x >> o.rightshift) + int32_t(rightbias);
            const words low = __builtin_shufflevector(right, left, 0, 4, 1, 5);
            const words high = __builtin_shufflevector(right, left, 2, 6, 3, 7);
            std::memcpy(table + i, &low, sizeof low);
            std::memcpy(table + i + 2, &high, sizeof high);
        }
    }
    return m.sharetables[v];
}

template <feature noise, bool sync, bool ring, bool source>
void runvoice(fastlane &l, int n, int64_t *sums, inputs in, history *keep)
{
    fastlane o = l;
    bool wrapped = o.wrapped, carry;
    for (int i = 0; i < n; i++) {
        const int32_t s = stepfast<noise, sync, ring ? on : off, noise == on || sync>(
            o, sync && in.syncflags[i], ring ? in.ringbytes[i] : 0, carry);
        if (sync)
            wrapped = carry;
        if (source) {
            keep->wrapped[i + 1] = carry;
            keep->output[i + 1] = uint8_t(s);
        }
        sums[i] += o.shares[o.lowpass];
    }
    o.wrapped = wrapped;
    finishrun<noise, sync, ring, noise == on || sync>(o, n, in.ringbytes);
    l = o;
}

// A voice of a pair as its loop sees it: its rows already multiplied by
// its gain, so that a sample of the filter is one multiply and one add.
struct pairlane {
    uint32_t cycle;
    uint32_t cyclestep;
    const uint16_t *row;
    const uint16_t *nextrow;
    int64_t lowpass;
    int64_t keep;
    const int64_t *shares;
    uint32_t phase;
    uint32_t step;
};

template <feature noise> inline void steppair(pairlane &o)
{
    if (__builtin_add_overflow(o.cycle, o.cyclestep, &o.cycle))
        o.row = o.nextrow;
    if (noise == on)
        o.phase += o.step;
    o.lowpass = (o.lowpass * o.keep + o.row[noise == on ? noisetable[o.phase >> 20] : o.cycle >> 24]) >> 8;
}

pairlane topair(const fastlane &o)
{
    return {o.cycle, o.cyclestep, o.row == o.nextrow ? o.nextscaled : o.scaled, o.nextscaled,
            o.lowpass, o.keep, o.shares, o.phase, o.step};
}

void frompair(const pairlane &p, fastlane &o)
{
    o.cycle = p.cycle;
    if (p.row == p.nextrow)
        o.row = o.nextrow;
    o.lowpass = p.lowpass;
    o.phase = p.phase;
}

// Two voices that neither drive nor are driven share a loop, so that one's
// filter works while the other's waits for its multiply. Nothing reads
// their wrap flags and outputs while the call lasts, so those are read off
// their states once at its end (settle).
template <feature noisea, feature noiseb> void runpair(fastlane &la, fastlane &lb, int n, int64_t *sums)
{
    pairlane a = topair(la), b = topair(lb);
    // Counted up to 0 from below, the index is the loop's only counter.
    int64_t *end = sums + n;
    for (intptr_t i = -intptr_t(n); i < 0; i++) {
        steppair<noisea>(a);
        steppair<noiseb>(b);
        end[i] += a.shares[a.lowpass] + b.shares[b.lowpass];
    }
    if (noisea != on)
        a.phase += uint32_t(n) * a.step;
    if (noiseb != on)
        b.phase += uint32_t(n) * b.step;
    frompair(a, la);
    frompair(b, lb);
}

// One sample of a voice of runtwo, whose features are bits of f: sync 1,
// ring 2, source 4; noise is looked up at run time.
template <int f> inline void steptwo(fastlane &o, int i, inputs in, history *keep, bool &wrapped)
{
    constexpr bool sync = f & 1, ring = f & 2, source = f & 4;
    bool carry;
    const int32_t s =
        stepfast<either, sync, ring ? on : off, true>(o, sync && in.syncflags[i], ring ? in.ringbytes[i] : 0, carry);
    if (sync)
        wrapped = carry;
    if (source) {
        keep->wrapped[i + 1] = carry;
        keep->output[i + 1] = uint8_t(s);
    }
}

// Any two voices outside circles, the first placed before the second, in
// one loop: a single voice's loop waits for its filter every sample, two
// voices' filters work side by side. The second may read the first, which
// has then written its entries of the sample; the first never reads the
// second.
template <int fa, int fb>
void runtwo(fastlane &la, fastlane &lb, int n, int64_t *sums, const inputs (&in)[2], history *const (&keep)[2])
{
    fastlane a = la, b = lb;
    bool wrappeda = a.wrapped, wrappedb = b.wrapped;
    for (int i = 0; i < n; i++) {
        steptwo<fa>(a, i, in[0], keep[0], wrappeda);
        steptwo<fb>(b, i, in[1], keep[1], wrappedb);
        sums[i] += a.shares[a.lowpass] + b.shares[b.lowpass];
    }
    a.wrapped = wrappeda;
    b.wrapped = wrappedb;
    finishrun<either, (fa & 1) != 0, (fa & 2) != 0, true>(a, n, in[0].ringbytes);
    finishrun<either, (fb & 1) != 0, (fb & 2) != 0, true>(b, n, in[1].ringbytes);
    la = a;
    lb = b;
}

using tworun = void (*)(fastlane &, fastlane &, int, int64_t *, const inputs (&)[2], history *const (&)[2]);

template <int... f> constexpr std::array<tworun, sizeof...(f)> tworuntable(std::integer_sequence<int, f...>)
{
    return {runtwo<(f & 7), (f >> 3)>...};
}

constexpr auto tworuns = tworuntable(std::make_integer_sequence<int, 64>());

using voicerun = void (*)(fastlane &, int, int64_t *, inputs, history *);
using pairrun = void (*)(fastlane &, fastlane &, int, int64_t *);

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
plan makeplan(const oscrec (&oscillators)[8], int mixlast)
{
    plan pl{mixlast + 1, {}, 0, {}};
    uint8_t drives[8] = {};  // bit s of drives[v]: v reads s
    for (int v = 0; v < pl.voices; v++)
        for (uint8_t s : {oscillators[v].syncsource, oscillators[v].ringsource})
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

// What a voice reads where it has no sync source: no wrap, ever.
constexpr uint8_t nowraps[stretch + 1] = {};

// A circle, sample by sample in ascending voice order as the definition
// has it. Every voice of a circle drives another, so each leaves its
// history, and its sources, inside the circle or not, are read from theirs.
// The circle's size is fixed at compile time so that its voices' states
// stay together in one local array, unrolled.
template <int size>
void runcircle(fastlane (&lanes)[8], const int (&members)[8], int n, int64_t *sums, const inputs (&in)[8],
               history (&histories)[8])
{
    struct member {
        fastlane o;
        const uint8_t *syncflags;
        const uint8_t *ringbytes;
        uint8_t *wrapped;
        uint8_t *output;
    };
    member ms[size];
    for (int k = 0; k < size; k++) {
        const int v = members[k];
        ms[k] = {lanes[v], in[v].syncflags ? in[v].syncflags : nowraps, in[v].ringbytes, histories[v].wrapped + 1,
                 histories[v].output + 1};
    }
    for (int i = 0; i < n; i++) {
        int64_t sum = 0;
#pragma GCC unroll 8
        for (int k = 0; k < size; k++) {
            member &m = ms[k];
            bool wrapped;
            const int32_t ringsource = m.o.ring != nosource ? m.ringbytes[i] : 0;
            const int32_t s = stepfast<either, true, either, true>(m.o, m.syncflags[i], ringsource, wrapped);
            m.wrapped[i] = wrapped;
            m.output[i] = uint8_t(s);
            sum += m.o.shares[m.o.lowpass];
        }
        sums[i] += sum;
    }
    for (int k = 0; k < size; k++) {
        fastlane &o = lanes[members[k]];
        o = ms[k].o;
        o.wrapped = ms[k].wrapped[n - 1] != 0;
        o.output = ms[k].output[n - 1];
    }
}

using circlerun = void (*)(fastlane (&)[8], const int (&)[8], int, int64_t *, const inputs (&)[8], history (&)[8]);
constexpr circlerun circleruns[9] = {nullptr,       nullptr,       runcircle<2>, runcircle<3>, runcircle<4>,
                                     runcircle<5>, runcircle<6>, runcircle<7>, runcircle<8>};

void rungroup(fastlane (&lanes)[8], uint8_t group, int n, int64_t *sums, const inputs (&in)[8],
              history (&histories)[8])
{
    int members[8] = {}, count = 0;
    for (int v = 0; v < 8; v++)
        if (group >> v & 1)
            members[count++] = v;
    circleruns[count](lanes, members, n, sums, in, histories);
}

// The samples of the fast order, once the wave slots are copied and every
// playing voice's state suits the carry (fastorder).
void mixfast(instancerec &t, uint8_t *out, int count, int16_t *scope)
{
    mixscratch &m = t.mix;
    history (&histories)[8] = m.histories;
    history (&fixedhistories)[8] = m.fixedhistories;
    int64_t *sums = m.sums;
    const plan pl = makeplan(t.oscillators, t.engine.mixlast);
    fastlane lanes[8];
    for (int v = 0; v < pl.voices; v++) {
        fastlane &o = lanes[v];
        o = loadfast(t.oscillators[v], m);
        o.shares = sharetable(m, v, t.oscillators[v]);
        if (o.sync == nosource && o.ring == nosource && !pl.source[v]) {
            o.nextscaled = scaledrow(m, v, o.nextrow, int32_t(o.gain), nullptr);
            o.scaled = o.row == o.nextrow ? o.nextscaled : scaledrow(m, v, o.row, int32_t(o.gain), o.nextscaled);
        }
    }

    // A source that is not advanced gives the same flag and byte throughout;
    // one that is reads from its history, offset by the rule above.
    inputs in[8] = {};
    for (int v = 0; v < pl.voices; v++) {
        auto from = [&](uint8_t s, bool ring) -> const uint8_t * {
            if (s == nosource)
                return nullptr;
            if (s >= pl.voices) {
                const oscrec &o = t.oscillators[s];
                std::fill_n(fixedhistories[s].wrapped, stretch + 1, uint8_t(o.wrapped != 0));
                std::fill_n(fixedhistories[s].output, stretch + 1, o.output);
                return ring ? fixedhistories[s].output : fixedhistories[s].wrapped;
            }
            return (ring ? histories[s].output : histories[s].wrapped) + (s < v ? 1 : 0);
        };
        in[v] = {from(lanes[v].sync, false), from(lanes[v].ring, true)};
    }

    for (int start = 0; start < count; start += stretch) {
        const int n = std::min(stretch, count - start);
        for (int v = 0; v < pl.voices; v++)
            if (pl.source[v]) {
                histories[v].wrapped[0] = lanes[v].wrapped;
                histories[v].output[0] = uint8_t(lanes[v].output);
            }
        // Voices outside circles run two by two in the order of the plan,
        // a circle between them on its own.
        int waiting = -1;  // a voice still without a partner
        auto features = [&](int v) {
            const fastlane &o = lanes[v];
            return (o.sync != nosource ? 1 : 0) | (o.ring != nosource ? 2 : 0) | (pl.source[v] ? 4 : 0);
        };
        auto runalone = [&](int v) {
            const fastlane &o = lanes[v];
            voiceruns[(o.noise ? 1 : 0) | features(v) << 1](lanes[v], n, sums, in[v], &histories[v]);
        };
        for (int g = 0; g < pl.groupcount; g++) {
            const uint8_t group = pl.groups[g];
            if (group & (group - 1)) {
                if (waiting >= 0)
                    runalone(waiting);
                waiting = -1;
                rungroup(lanes, group, n, sums, in, histories);
                continue;
            }
            const int v = std::countr_zero(group);
            if (waiting < 0) {
                waiting = v;
                continue;
            }
            fastlane &w = lanes[waiting], &o = lanes[v];
            const int fw = features(waiting), fv = features(v);
            if (fw == 0 && fv == 0)
                pairruns[(w.noise ? 1 : 0) | (o.noise ? 2 : 0)](w, o, n, sums);
            else
                tworuns[fw | fv << 3](w, o, n, sums, {in[waiting], in[v]}, {&histories[waiting], &histories[v]});
            waiting = -1;
        }
        if (waiting >= 0)
            runalone(waiting);

        // Little-endian words, left first, a stereo sample a 32-bit word:
        // the left sum is the upper half, the right one the lower, biased.
        const uint32_t bias = uint32_t(rightbias) * uint32_t(pl.voices);
        uint8_t *to = out + 4 * start;
        // The oscilloscope keeps the left words.
        if (scope)
#pragma GCC unroll 4
            for (int i = 0; i < n; i++)
                poke(scope[start + i], int16_t(sums[i] >> 32));
        for (int i = 0; i < n; i++) {
            const uint64_t x = uint64_t(sums[i]);
            const uint32_t word = (uint32_t(x >> 32) & 0xFFFF) | (uint32_t(x) - bias) << 16;
            std::memcpy(to + 4 * i, &word, 4);
            sums[i] = 0;
        }
    }
    for (int v = 0; v < pl.voices; v++) {
        fastlane &o = lanes[v];
        if (o.sync == nosource && o.ring == nosource && !pl.source[v])
            settle(o);
        storefast(o, t.oscillators[v]);
    }
}

// The fast order where the carry stands for the wrap; otherwise the
// defining order for the sample that brings lastphase in line with the
// phase, or for all of them where a step is too large.
void mixrun(instancerec &t, uint8_t *out, int count, int16_t *scope)
{
    const int last = t.engine.mixlast;
    for (int v = 0; v <= last; v++)
        if (t.oscillators[v].step > fasteststep) {
            mixinorder(t, out, count, scope);
            return;
        }
    for (int v = 0; v <= last; v++)
        if (!fastorder(t.oscillators[v])) {
            mixinorder(t, out, 1, scope);
            if (--count == 0)
                return;
            out += 4;
            if (scope)
                scope++;
            break;
        }
    mixfast(t, out, count, scope);
}

}  // namespace

void mixsamples(instancerec &t, uint8_t *out, int count, int16_t *scope)
{
    copyslots(t, t.mix);
    mixrun(t, out, count, scope);
}

// Mixes in runs between frame boundaries. A frame is decoded whenever the
// countdown stands at 0 before a sample.
static void renderframes(instancerec &t, uint8_t *out, uint32_t n, bool scope)
{
    if (scope)
        poke(t.engine.scopecount, std::min<uint32_t>(n, scopesize));
    copyslots(t, t.mix);
    for (uint32_t k = 0; k < n;) {
        uint32_t left = t.playstate.countdown;
        if (left == 0) {
            decodeframe(t);
            left = framelength(t.playstate);
        }
        uint32_t run = std::min(left, n - k);
        mixrun(t, out + 4 * k, int(run), scope && k + run <= scopesize ? t.engine.scopebuf + k : nullptr);
        t.playstate.countdown = uint16_t(left - run);
        k += run;
    }
}

void renderaudio(void *userdata, uint8_t *stream, int len)
{
    if (len >= 4)
        renderframes(*static_cast<instancerec *>(userdata), stream, uint32_t(len) / 4, true);
}

void renderunseen(instancerec &t, uint8_t *out, int count)
{
    renderframes(t, out, uint32_t(count), false);
}
