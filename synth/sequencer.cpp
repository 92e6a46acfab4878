#include "synth/sequencer.h"

#include "synth/crossthread.h"
#include "synth/fetch.h"
#include "synth/instance.h"
#include "synth/tables.h"

// SID-style songs group their voices in threes, one chip each; inside a
// group every voice syncs to and ring-modulates with the previous one,
// cyclically. Voice 6 would take voice 8, which does not exist: none.
static const uint8_t sourcetable[8] = {2, 0, 1, 5, 3, 4, nosource, 6};

// Right shifts per attenuation code: full, half, an eighth, silent.
static const uint8_t levelshift[4] = {0, 1, 3, 16};

// Extra shift by lastvoice, so that the sum of all voices fits 16 bits.
static const uint8_t headroom[8] = {0, 1, 2, 2, 3, 3, 3, 3};

enum : uint8_t {
    sidsync = 0x02,
    sidring = 0x04,
    sidtest = 0x08,
    sidpulse = 0x40,
    nativehalf0 = 0x10,  // whole cycle from half 0
    nativesplit = 0x20,  // half 1, then half 0, in equal parts
};

static void decodesid(const instancerec &t, int v, voicerec &r, oscrec &o)
{
    uint8_t n = r.control >> 4;
    if (r.control & sidtest) {
        poke(o.phase, 0u);
        o.lastphase = 0;
    }
    // The tests follow one another; a later one overrides an earlier one,
    // so pulse alone ends on slot 0.
    if (n == 1) {
        poke(r.pulsewidth, 0x80);
        o.wave = 1;
    }
    if (n == 2) {
        poke(r.pulsewidth, 0);
        o.wave = 1;
    }
    if (n & 4)
        o.wave = 1;
    if (n == 4)
        o.wave = 0;
    if (n == 8)
        o.wave = 1;

    o.syncsource = nosource;
    o.ringsource = nosource;
    if (peek(t.engine.syncring)) {
        if (r.control & sidsync)
            o.syncsource = sourcetable[v];
        if (r.control & sidring) {
            o.ringsource = sourcetable[v];
            poke(r.pulsewidth, 0x80);
        }
    }
    o.step = pitchstep(t.pitchtable, r.pitch & 255, (r.pitch >> 8) & 7);
}

static void decodenative(const instancerec &t, voicerec &r, oscrec &o)
{
    if (r.control == nativehalf0)
        poke(r.pulsewidth, 0);
    if (r.control == nativesplit)
        poke(r.pulsewidth, 0x80);
    o.step = pitchstep(t.pitchtable, r.pitch & 255, (r.pitch >> 8) & 7);
    o.syncsource = nosource;
    o.ringsource = nosource;
    o.wave = 0;
}

// A SID-style voice with no waveform bit sounds nothing; a muted voice
// neither. The level is all a mute touches.
uint8_t decodedvolume(const instancerec &t, int v)
{
    const voicerec &r = t.voiceregs[v];
    if (peek(t.engine.mutes[v]) || (t.song.sidmode && r.control >> 4 == 0))
        return 0;
    return r.volume;
}

static void decodecommon(const instancerec &t, int v, const voicerec &r, oscrec &o, bool foldable)
{
    poke(o.volume, decodedvolume(t, v));
    o.noise = r.pitch & 0x800;
    poke(o.cutoff, r.cutoff);
    uint8_t extra = headroom[t.song.lastvoice];
    uint8_t left = levelshift[r.pitch >> 14] + extra;
    uint8_t right = levelshift[(r.pitch >> 12) & 3] + extra;
    o.leftshift = left > 15 ? 16 : left;
    o.rightshift = right > 15 ? 16 : right;

    // Folding makes the width symmetric around the half cycle and doubles
    // it: 0x80 and 0x7F give 255, 0 and 0xFF give 1. The register itself
    // keeps its value for the display.
    uint8_t w = r.pulsewidth;
    if (foldable && peek(t.engine.pulsefold)) {
        if (w > 127)
            w = 255 - w;
        w = 2 * w + 1;
    }
    poke(o.pulsewidth, w);
}

void resetvoices(instancerec &t)
{
    for (voicerec &r : t.voiceregs)
        r = {};
    for (oscrec &o : t.oscillators)
        o = {};
    t.playstate.countdown = 0;
}

void startrecording(instancerec &t)
{
    resetvoices(t);
    t.playstate.frame = 0;
    t.playstate.ended = false;
    t.playstate.looping = false;
}

// Every outcome is named, with no default, so that a new check must say
// whether it comes after the voice count and the frame rate (-Wswitch).
songoutcome loadsong(instancerec &t, const songreading &reading)
{
    const songoutcome outcome = parsesong(t.song, reading);
    switch (outcome) {
    case songoutcome::accepted:
    case songoutcome::noframes:  // past the frame rate
        t.playstate.samplesperframe = t.engine.samplerate / t.song.framerate;
        [[fallthrough]];
    case songoutcome::noframerate:  // past the voice count
        t.engine.mixlast = t.song.lastvoice;
        break;
    case songoutcome::notasong:
    case songoutcome::packedsizemissing:
    case songoutcome::unpackingfailed:
    case songoutcome::badvoicecount:
    case songoutcome::truncated:
    case songoutcome::overlimit:
        break;
    }
    return outcome;
}

void decodeframe(instancerec &t)
{
    const songrec &s = t.song;
    playrec &p = t.playstate;
    fetchframe(t);

    uint32_t frame = peek(p.frame) + 1;
    if (frame == s.framecount) {
        if (p.looping)
            frame = s.loopframe < s.framecount ? s.loopframe : 0;
        else
            poke(p.ended, true);
    }
    poke(p.frame, frame);

    uint32_t time = t.engine.elapsed + elapsedunits / s.framerate;
    poke(t.engine.elapsed, time > elapsedlimit ? elapsedlimit : time);

    for (int v = 0; v <= s.lastvoice; v++) {
        voicerec &r = t.voiceregs[v];
        oscrec &o = t.oscillators[v];
        if (s.sidmode) {
            decodesid(t, v, r, o);
            decodecommon(t, v, r, o, r.control & sidpulse);
        } else {
            decodenative(t, r, o);
            decodecommon(t, v, r, o, r.control == 0);
        }
    }
}
