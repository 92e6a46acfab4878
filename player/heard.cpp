#include "player/heard.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/tune.h"
#include "synth/crossthread.h"

heardrec heard;
hearingrec hearing;

// The engine's state as it stands in t, or, before the first frame,
// silence: no note, no bar. The audio thread reads the instance it renders,
// the main thread the player's.
static heardrec enginestate(const instancerec &t, bool silent)
{
    heardrec h{};
    h.frame = peek(t.playstate.frame);
    h.elapsed = peek(t.engine.elapsed);
    for (int v = 0; v < 8; v++) {
        const voicerec &r = t.voiceregs[v];
        const oscrec &o = t.oscillators[v];
        if (!silent)
            h.regs[v] = {peek(r.pitch), peek(r.pulsewidth), peek(r.control), peek(r.volume), peek(r.cutoff)};
        h.volume[v] = silent ? 0 : peek(o.volume);
        h.pulsewidth[v] = silent ? 0 : peek(o.pulsewidth);
        h.cutoff[v] = silent ? 255 : peek(o.cutoff);
    }
    return h;
}

// A note goes from one thread to the other item by item, each a single
// access (synth/crossthread.h): the audio thread writes the views as the
// main thread reads them.
static void copystate(heardrec &to, const heardrec &from)
{
    poke(to.frame, peek(from.frame));
    poke(to.elapsed, peek(from.elapsed));
    for (int v = 0; v < 8; v++) {
        const voicerec &r = from.regs[v];
        voicerec &k = to.regs[v];
        poke(k.pitch, peek(r.pitch));
        poke(k.pulsewidth, peek(r.pulsewidth));
        poke(k.control, peek(r.control));
        poke(k.volume, peek(r.volume));
        poke(k.cutoff, peek(r.cutoff));
        poke(to.volume[v], peek(from.volume[v]));
        poke(to.pulsewidth[v], peek(from.pulsewidth[v]));
        poke(to.cutoff[v], peek(from.cutoff[v]));
    }
}

void noteview(const instancerec &t, uint32_t from, bool silent)
{
    const uint32_t count = peek(hearing.viewcount);
    viewrec &w = hearing.views[count % viewslots];
    poke(w.from, from);
    copystate(w.state, enginestate(t, silent));
    poke(hearing.viewcount, count + 1);
}

// PULSE_LATENCY_MSEC as the PulseAudio client library reads it, in
// samples; 0 when it is not a whole number of milliseconds above 0, which
// the library ignores.
static uint32_t pulselatency()
{
    const char *text = getenv("PULSE_LATENCY_MSEC");
    if (!text || *text < '0' || *text > '9')
        return 0;
    char *end;
    const unsigned long ms = strtoul(text, &end, 10);
    return *end || ms == 0 || ms > 60000 ? 0 : uint32_t(ms * engine.samplerate / 1000);
}

// Where the listener is when the device asks for a buffer, behind the
// samples handed out before it, and the most the server may hold: through
// the PulseAudio driver the buffer has just been taken whole, and the
// server holds its stream's length, tlength (PULSE_LATENCY_MSEC, or one
// buffer). Of that, the device's share, (tlength - 2 minreq) / 2, is only
// what the server asked of the device: a device driven at a shorter
// latency for another program (a recording of its output, say) holds less,
// so the screen takes half of it. minreq is the server's choice, 20 ms, or
// a quarter of a short stream. Any other driver holds about the buffer it
// asks for.
static void measuredevice()
{
    char name[32] = "";
    hearing.serverholds = hearing.deviceahead = devicesamples;
    if (!SDL_AudioDriverName(name, sizeof name) || strcmp(name, "pulseaudio") != 0)
        return;
    const uint32_t tlength = pulselatency() ? pulselatency() : devicesamples;
    const uint32_t minreq = std::min<uint32_t>(tlength / 4, engine.samplerate / 50);
    hearing.serverholds = tlength;
    hearing.deviceahead = tlength - (tlength - 2 * minreq) / 4;
}

void hearnow()
{
    if (!hearing.listening) {
        heard = enginestate(tune, false);
        return;
    }
    // The listener moves on from where the device's latest request put
    // it, one buffer at most (a device that asks late has nothing left to
    // play either), never back, and never past what was handed out. The
    // picture stays up until the next pass, 50 ms and the time a pass
    // takes, as long as the last one lasted: it shows the middle of that.
    const Uint32 now = SDL_GetTicks();
    const uint32_t rate = engine.samplerate;
    const uint32_t pass = std::min<Uint32>(now - hearing.lastpass, 4 * passinterval) * rate / 1000;
    hearing.lastpass = now;
    const uint64_t request = peek(hearing.lastrequest);
    const uint32_t since = now - uint32_t(request >> 32);
    const uint32_t moved = uint32_t(std::min<uint64_t>(uint64_t(since) * rate / 1000, devicesamples));
    const uint32_t handed = peek(hearing.handedout);
    uint32_t place = uint32_t(request) - hearing.deviceahead + moved + pass / 2;
    if (int32_t(place - handed) > 0)
        place = handed;
    if (int32_t(place - hearing.lastheard) < 0)
        place = hearing.lastheard;
    hearing.lastheard = place;

    // The latest frame that began at or before it; before the first, the
    // state at the start.
    const uint32_t count = peek(hearing.viewcount);
    const uint32_t kept = std::min(count, viewslots - 64);  // the oldest may be being overwritten
    const viewrec *found = &hearing.views[(count - kept) % viewslots];
    for (uint32_t i = 1; i <= kept; i++) {
        const viewrec &w = hearing.views[(count - i) % viewslots];
        if (int32_t(place - peek(w.from)) >= 0) {
            found = &w;
            break;
        }
    }
    copystate(heard, found->state);

    // The oscilloscope's stretch ends where the listener will be in the
    // middle of the next pass.
    uint32_t scopeend = place + pass;
    if (int32_t(scopeend - handed) > 0)
        scopeend = handed;
    if (handed - scopeend > leftslots - 2 * devicesamples)  // a server that holds more than is kept
        scopeend = handed - (leftslots - 2 * devicesamples);
    hearing.scopefrom = scopeend - scopesamples;
}

const int16_t *heardscope(uint32_t &count)
{
    if (!hearing.deviceopen) {
        count = peek(engine.scopecount);
        return engine.scopebuf;
    }
    if (!hearing.listening)
        hearing.scopefrom = peek(hearing.handedout) - scopesamples;  // the latest buffer, in the web page
    for (uint32_t i = 0; i < scopesamples; i++)
        hearing.shownscope[i] = peek(hearing.leftchannel[(hearing.scopefrom + i) % leftslots]);
    count = scopesamples;
    return hearing.shownscope;
}

void resethearing()
{
    poke(hearing.handedout, 0u);
    poke(hearing.viewcount, 0u);
    for (int16_t &sample : hearing.leftchannel)
        poke(sample, int16_t(0));
    hearing.deviceopen = hearing.listening = false;
}

void starthearing()
{
    measuredevice();
    noteview(tune, 0, true);
    hearing.lastheard = 0u - hearing.deviceahead;
    hearing.deviceopen = true;
#ifndef __EMSCRIPTEN__
    hearing.listening = true;
#endif
    hearing.lastpass = SDL_GetTicks() - passinterval;
    poke(hearing.lastrequest, uint64_t(hearing.lastpass + passinterval) << 32);
}

void stophearing()
{
    hearing.deviceopen = hearing.listening = false;
}

uint32_t deviceasks()
{
    const uint32_t handed = peek(hearing.handedout);
    poke(hearing.lastrequest, uint64_t(SDL_GetTicks()) << 32 | handed);
    return handed;
}

void handedto(const uint8_t *stream, uint32_t n, uint32_t from)
{
    for (uint32_t i = 0; i < n; i++)
        poke(hearing.leftchannel[(from + i) % leftslots], int16_t(stream[4 * i] | stream[4 * i + 1] << 8));
    poke(hearing.handedout, from + n);
}

uint32_t handedsamples()
{
    return peek(hearing.handedout);
}

uint32_t serversamples()
{
    return hearing.serverholds;
}
