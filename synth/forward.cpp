#include "synth/forward.h"

#include <algorithm>

#include "synth/crossthread.h"
#include "synth/instance.h"
#include "synth/sequencer.h"
#include "synth/stream.h"
#include "synth/tables.h"

namespace {

constexpr uint32_t cycle = uint32_t(1) << 24;  // one cycle of the phase
constexpr uint32_t halfcycle = cycle / 2;

// The phase-domain fields of one oscillator as the loops below keep them.
struct phaselane {
    uint32_t phase;
    uint8_t lastphase;
    uint8_t width;
    uint8_t output;
    bool wrapped;
    uint8_t lowpass;  // kept only for the voices whose filters are followed
};

phaselane loadphase(const oscrec &o)
{
    return {peek(o.phase), o.lastphase, o.width, o.output, o.wrapped, o.lowpass};
}

void storephase(const phaselane &l, oscrec &o)
{
    poke(o.phase, l.phase);
    o.lastphase = l.lastphase;
    o.width = l.width;
    o.output = l.output;
    o.wrapped = l.wrapped;
    o.lowpass = l.lowpass;
}

// The wave byte of the sample just taken, before ring modulation: the
// phase byte, or the noise byte of the phase, through the running width's
// shape into the voice's slot.
uint8_t wavebyte(const instancerec &t, const oscrec &o, const phaselane &l)
{
    const uint32_t c = o.noise ? noisetable[l.phase >> 20] : l.lastphase;
    return peek(t.wavetable[o.wave][shapetable[l.width][c]]);
}

// One sample of the phase domain, the mixer's advance without its filter.
void stepphase(phaselane &l, const oscrec &o, bool syncnow)
{
    l.phase += o.step;
    uint8_t p = uint8_t(l.phase >> 16);
    l.wrapped = (l.lastphase & ~p & 0x80) != 0;
    if (l.wrapped)
        l.width = o.pulsewidth;
    if (syncnow) {
        l.phase = 0;
        p = 0;
    }
    l.lastphase = p;
}

// A voice running free over n samples in one step. The first sample
// compares with the phase byte as it was left; after it the byte is always
// the phase's own, and with a step below half a cycle (modulo a cycle) the
// top bit of the byte can fall only where the low 24 bits overflow, and
// always does there. A larger step, which only a low play rate or an odd
// pitch word gives, goes sample by sample.
void runfree(phaselane &l, const oscrec &o, uint32_t n)
{
    if (n == 0)
        return;
    stepphase(l, o, false);
    const uint32_t rest = n - 1;
    const uint32_t d = o.step % cycle;
    if (rest && d >= halfcycle) {
        for (uint32_t i = 0; i < rest; i++)
            stepphase(l, o, false);
    } else if (rest) {
        const uint64_t low = l.phase % cycle;
        const bool any = low + uint64_t(rest) * d >= cycle;
        const bool last = (low + uint64_t(rest - 1) * d) % cycle + d >= cycle;
        l.phase += rest * o.step;
        l.lastphase = uint8_t(l.phase >> 16);
        l.wrapped = last;
        if (any)
            l.width = o.pulsewidth;
    }
}

// A voice synced to a source that runs free (or does not run at all) over n
// samples: free between the samples where the source's wrap resets it. It
// reads the source's flag of the same sample when the source is numbered
// below it and of the sample before otherwise; the source's wraps come from
// its state before the run, as runfree finds them.
void runsynced(phaselane &l, const oscrec &o, int v, const phaselane &source, const oscrec &so, int s, bool fixed,
               uint32_t n)
{
    uint32_t done = 0;  // samples taken
    auto resetat = [&](uint32_t i) {  // the reset of sample i (1..n), in ascending order
        runfree(l, o, i - 1 - done);
        stepphase(l, o, true);
        done = i;
    };
    if (fixed) {
        if (source.wrapped)
            for (uint32_t i = 1; i <= n; i++)
                resetat(i);
        runfree(l, o, n - done);
        return;
    }
    const uint32_t late = s > v ? 1 : 0;  // the sample the flag reaches the voice after its own
    if (late && source.wrapped)
        resetat(1);
    phaselane first = source;
    stepphase(first, so, false);
    if (first.wrapped && 1 + late <= n)
        resetat(1 + late);
    const uint32_t d = so.step % cycle;
    if (d) {
        const uint64_t low = first.phase % cycle;
        for (uint64_t k = 1;; k++) {
            // The sample i of the k-th overflow after the first: low + (i - 1) * d >= k * cycle.
            const uint64_t i = 1 + (k * cycle - low + d - 1) / d + late;
            if (i > n)
                break;
            resetat(uint32_t(i));
        }
    }
    runfree(l, o, n - done);
}

// Product of two signed bytes over 128, as the mixer rings.
uint8_t ringbyte(uint8_t source, uint8_t s)
{
    return uint8_t((int32_t(source) - 128) * (int32_t(s) - 128) / 128 + 128);
}

// The filter's step on the sample just taken, as the mixer's.
uint8_t lowpassed(const phaselane &l, const oscrec &o)
{
    const int32_t gain = o.cutoff + 1;
    return uint8_t((l.lowpass * (256 - gain) + l.output * gain) >> 8);
}

// Whether the ring sources from v lead back to v: then its output depends
// on the whole history of the circle.
bool ringcircle(const instancerec &t, int v)
{
    int u = v;
    for (int k = 0; k < 8; k++) {
        u = t.oscillators[u].ringsource;
        if (u == nosource || u > t.engine.mixlast)
            return false;
        if (u == v)
            return true;
    }
    return false;
}

// A group of stepwise voices over n samples, in ascending order as the
// definition has it; the outputs of the voices in outputs and the filters
// of those in filtered kept every sample. Returns the samples it took one
// at a time.
uint32_t stepgroup(const instancerec &t, phaselane (&lanes)[8], uint8_t group, uint8_t outputs, uint8_t filtered,
           uint32_t head)
{
    const int last = t.engine.mixlast;
    const uint8_t stepwise = group;
    // The group's voices in ascending order.
    int order[8], steppers = 0;
    for (int v = 0; v <= last; v++)
        if (stepwise >> v & 1)
            order[steppers++] = v;
    auto onesample = [&] {
        for (int k = 0; k < steppers; k++) {
            const int v = order[k];
            const oscrec &o = t.oscillators[v];
            phaselane &l = lanes[v];
            const uint8_t source = lanes[o.ringsource & 7].output;
            stepphase(l, o, o.syncsource != nosource && lanes[o.syncsource].wrapped);
            if (outputs >> v & 1) {
                const uint8_t b = wavebyte(t, o, l);
                l.output = o.ringsource != nosource ? ringbyte(source, b) : b;
            }
            if (filtered >> v & 1)
                l.lowpass = lowpassed(l, o);
        }
    };
    // Without outputs or filters kept, a source above the last voice that
    // resets every sample, or a step of half a cycle or more, a reset comes
    // only from a wrap in the group in the same sample or the one before;
    // so after a sample without one they all run free up to the sample
    // before the next wrap among them, which their phases say.
    bool everysample = (group & outputs) != 0;
    for (int k = 0; k < steppers; k++) {
        const oscrec &o = t.oscillators[order[k]];
        everysample |= o.step % cycle >= halfcycle ||
                       (o.syncsource != nosource && o.syncsource > last && lanes[o.syncsource].wrapped);
    }
    uint32_t single = 0;
    for (uint32_t i = 0; i < head;) {
        onesample();
        i++;
        single++;
        if (everysample)
            continue;
        bool wrapped = false;
        uint32_t free = head - i;
        for (int k = 0; k < steppers; k++) {
            const phaselane &l = lanes[order[k]];
            const uint32_t d = t.oscillators[order[k]].step % cycle;
            wrapped |= l.wrapped;
            if (d)  // the next wrap comes ceil((cycle - low) / d) samples on
                free = uint32_t(std::min<uint64_t>(free, (cycle - l.phase % cycle + d - 1) / d - 1));
        }
        if (wrapped || !free)
            continue;
        for (int k = 0; k < steppers; k++)
            runfree(lanes[order[k]], t.oscillators[order[k]], free);
        i += free;
    }
    return single * uint32_t(steppers);
}

// The samples at the end of a run that go sample by sample with every
// output: a chain of ring sources without a circle is at most seven long
// and each link reaches at most a sample back, so after these every output
// is the one rendering gives, whatever the outputs before them were.
constexpr uint32_t tailsamples = 8;

}  // namespace

// How the voices go over the head of a run (all but its tail): free in one
// step, synced in steps between the resets, or stepwise among themselves
// where a voice follows a source that is itself synced, its source moves by
// half a cycle or more, or it rings in a circle, whose outputs are kept
// every sample.
uint64_t forwardvoices(instancerec &t, uint32_t count, uint8_t filtered)
{
    const int last = t.engine.mixlast;
    filtered &= uint8_t((2 << last) - 1);
    uint8_t stepwise = filtered, circles = 0;
    for (int v = 0; v <= last; v++) {
        const oscrec &o = t.oscillators[v];
        if (ringcircle(t, v))
            circles |= uint8_t(1 << v);
        stepwise |= circles;
        const uint8_t s = o.syncsource;
        if (s != nosource && s <= last &&
            (t.oscillators[s].syncsource != nosource || t.oscillators[s].step % cycle >= halfcycle))
            stepwise |= uint8_t(1 << v);
    }
    // A stepwise voice's sources go with it, and so does a voice whose sync
    // source does.
    for (bool grown = true; grown;) {
        grown = false;
        for (int v = 0; v <= last; v++) {
            const oscrec &o = t.oscillators[v];
            uint8_t more = 0;
            if (stepwise >> v & 1)
                for (uint8_t s : {o.syncsource, o.ringsource})
                    if (s <= last)
                        more |= uint8_t(1 << s);
            if (o.syncsource <= last && (stepwise >> o.syncsource & 1))
                more |= uint8_t(1 << v);
            if (more & ~stepwise) {
                stepwise |= more;
                grown = true;
            }
        }
    }

    // The voices whose outputs are kept every sample: a ring circle, the
    // voices whose filters are followed and the ring sources they read.
    uint8_t outputs = circles | filtered;
    for (int k = 0; k < 8; k++)
        for (int v = 0; v <= last; v++)
            if ((outputs >> v & 1) && t.oscillators[v].ringsource <= last)
                outputs |= uint8_t(1 << t.oscillators[v].ringsource);

    phaselane lanes[8];  // all eight: a source above the last voice reads as it was left
    for (int v = 0; v < 8; v++)
        lanes[v] = loadphase(t.oscillators[v]);
    // Without ring modulation every output is its own wave byte, which the
    // phases at the end give.
    bool rings = false;
    for (int v = 0; v <= last; v++)
        rings |= t.oscillators[v].ringsource != nosource;
    const uint32_t tail = rings ? std::min(count, tailsamples) : 0;
    const uint32_t head = count - tail;
    uint64_t single = uint64_t(tail) * uint64_t(last + 1);
    if (head) {
        const phaselane before[8] = {lanes[0], lanes[1], lanes[2], lanes[3],
                                     lanes[4], lanes[5], lanes[6], lanes[7]};
        for (int v = 0; v <= last; v++) {
            if (stepwise >> v & 1)
                continue;
            const oscrec &o = t.oscillators[v];
            const uint8_t s = o.syncsource;
            if (s == nosource)
                runfree(lanes[v], o, head);
            else
                runsynced(lanes[v], o, v, before[s], t.oscillators[s], s, s > last, head);
        }
        // The stepwise voices fall into groups that reach each other by sync
        // or ring, which go each on its own.
        uint8_t groups[8], groupcount = 0, grouped = 0;
        for (int v = 0; v <= last; v++) {
            if (!(stepwise >> v & 1) || (grouped >> v & 1))
                continue;
            uint8_t group = uint8_t(1 << v);
            for (bool grown = true; grown;) {
                grown = false;
                for (int u = 0; u <= last; u++) {
                    if (!(stepwise >> u & 1))
                        continue;
                    const oscrec &o = t.oscillators[u];
                    uint8_t links = uint8_t(1 << u);
                    for (uint8_t x : {o.syncsource, o.ringsource})
                        if (x <= last)
                            links |= uint8_t(1 << x);
                    if ((links & group) && (links & ~group)) {
                        group |= links;
                        grown = true;
                    }
                }
            }
            groups[groupcount++] = group;
            grouped |= group;
        }
        for (int g = 0; g < groupcount; g++)
            single += stepgroup(t, lanes, groups[g], outputs, filtered, head);
    }
    for (uint32_t i = 0; i < tail; i++)
        for (int v = 0; v <= last; v++) {
            const oscrec &o = t.oscillators[v];
            phaselane &l = lanes[v];
            const bool syncnow = o.syncsource != nosource && lanes[o.syncsource].wrapped;
            const uint8_t source = lanes[o.ringsource & 7].output;
            stepphase(l, o, syncnow);
            const uint8_t b = wavebyte(t, o, l);
            l.output = o.ringsource != nosource ? ringbyte(source, b) : b;
            if (filtered >> v & 1)
                l.lowpass = lowpassed(l, o);
        }
    for (int v = 0; v <= last; v++) {
        if (!tail && !(outputs >> v & 1))
            lanes[v].output = wavebyte(t, t.oscillators[v], lanes[v]);
        storephase(lanes[v], t.oscillators[v]);
    }
    return single;
}

// renderaudio's frame loop without the sound: a frame is decoded whenever
// the countdown stands at 0 before a sample. Runs are cut where looping
// stops, as renderstream cuts its pieces, so that the decode at the final
// fetch sees it off.
uint64_t forwardstream(instancerec &t, streamrec &s, uint64_t count, uint8_t filtered)
{
    count = std::min(count, s.length - s.position);
    uint64_t single = 0;
    for (uint64_t done = 0; done < count;) {
        if (t.playstate.looping && s.position >= s.finalfetch)
            t.playstate.looping = false;
        uint64_t most = count - done;
        if (t.playstate.looping)
            most = std::min(most, s.finalfetch - s.position);
        uint32_t left = t.playstate.countdown;
        if (left == 0) {
            decodeframe(t);
            left = framelength(t.playstate);
        }
        const uint32_t run = uint32_t(std::min<uint64_t>(left, most));
        single += forwardvoices(t, run, filtered);
        t.playstate.countdown = uint16_t(left - run);
        done += run;
        s.position += run;
    }
    return single;
}
