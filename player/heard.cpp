#include "player/heard.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/tune.h"
#include "synth/crossthread.h"

// Samples the device has had since play started, silence after the end
// included; written by its thread alone. It wraps, and the places below are
// compared by their difference.
static uint32_t handedout;

// The latest request of the device: when it came (SDL ticks, ms) in the
// high half, handedout before it in the low half, so that one access reads
// both.
static uint64_t lastrequest;

// The engine's state at the start of each frame rendered, by the sample at
// which it starts to sound, and the left channel of every sample handed to
// the device: the audio thread writes them, the screen reads them about
// one server buffer later. 1024 frames cover 20 s at 50 frames a second;
// the samples 2.7 s.
constexpr uint32_t viewslots = 1024, leftslots = 131072;

struct viewrec {
    uint32_t from;  // handedout at the frame's first sample
    heardrec state;
};

static viewrec views[viewslots];
static uint32_t viewcount;  // views written since play started
static int16_t leftchannel[leftslots];

// The oscilloscope shows a buffer's worth, as long as the device's buffers
// are; the main thread's copy.
constexpr uint32_t scopesamples = devicesamples;
static int16_t shownscope[scopesamples];

// The main thread's: how far ahead of the listener the device is when it
// asks for a buffer, the most the server may hold, and the place last shown.
static uint32_t deviceahead, serverholds, lastheard, scopefrom;
static Uint32 lastpass;  // SDL ticks at the latest pass
static bool deviceopen;  // a device plays: the oscilloscope shows what it was handed
static bool listening;   // and the screen follows what is heard

heardrec heard;

// The state at the start of a frame, or, before the first, silence: no
// note, no bar.
void noteview(uint32_t from, bool silent)
{
    const uint32_t count = peek(viewcount);
    viewrec &w = views[count % viewslots];
    poke(w.from, from);
    poke(w.state.frame, peek(playstate.frame));
    poke(w.state.elapsed, peek(engine.elapsed));
    for (int v = 0; v < 8; v++) {
        const voicerec r = silent ? voicerec{} : voicerec{peek(voiceregs[v].pitch), peek(voiceregs[v].pulsewidth),
                                                          peek(voiceregs[v].control), peek(voiceregs[v].volume),
                                                          peek(voiceregs[v].cutoff)};
        const oscrec &o = oscillators[v];
        voicerec &k = w.state.regs[v];
        poke(k.pitch, r.pitch);
        poke(k.pulsewidth, r.pulsewidth);
        poke(k.control, r.control);
        poke(k.volume, r.volume);
        poke(k.cutoff, r.cutoff);
        poke(w.state.volume[v], silent ? 0 : peek(o.volume));
        poke(w.state.pulsewidth[v], silent ? 0 : peek(o.pulsewidth));
        poke(w.state.cutoff[v], silent ? 255 : peek(o.cutoff));
    }
    poke(viewcount, count + 1);
}

static void readview(const viewrec &w)
{
    heard.frame = peek(w.state.frame);
    heard.elapsed = peek(w.state.elapsed);
    for (int v = 0; v < 8; v++) {
        const voicerec &r = w.state.regs[v];
        heard.regs[v] = {peek(r.pitch), peek(r.pulsewidth), peek(r.control), peek(r.volume), peek(r.cutoff)};
        heard.volume[v] = peek(w.state.volume[v]);
        heard.pulsewidth[v] = peek(w.state.pulsewidth[v]);
        heard.cutoff[v] = peek(w.state.cutoff[v]);
    }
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
    serverholds = deviceahead = devicesamples;
    if (!SDL_AudioDriverName(name, sizeof name) || strcmp(name, "pulseaudio") != 0)
        return;
    const uint32_t tlength = pulselatency() ? pulselatency() : devicesamples;
    const uint32_t minreq = std::min<uint32_t>(tlength / 4, engine.samplerate / 50);
    serverholds = tlength;
    deviceahead = tlength - (tlength - 2 * minreq) / 4;
}

void hearnow()
{
    if (!listening) {
        heard.frame = peek(playstate.frame);
        heard.elapsed = peek(engine.elapsed);
        for (int v = 0; v < 8; v++) {
            const voicerec &r = voiceregs[v];
            heard.regs[v] = {peek(r.pitch), peek(r.pulsewidth), peek(r.control), peek(r.volume), peek(r.cutoff)};
            heard.volume[v] = peek(oscillators[v].volume);
            heard.pulsewidth[v] = peek(oscillators[v].pulsewidth);
            heard.cutoff[v] = peek(oscillators[v].cutoff);
        }
        return;
    }
    // The listener moves on from where the device's latest request put
    // it, one buffer at most (a device that asks late has nothing left to
    // play either), never back, and never past what was handed out. The
    // picture stays up until the next pass, 50 ms and the time a pass
    // takes, as long as the last one lasted: it shows the middle of that.
    const Uint32 now = SDL_GetTicks();
    const uint32_t rate = engine.samplerate;
    const uint32_t pass = std::min<Uint32>(now - lastpass, 4 * passinterval) * rate / 1000;
    lastpass = now;
    const uint64_t request = peek(lastrequest);
    const uint32_t since = now - uint32_t(request >> 32);
    const uint32_t moved = uint32_t(std::min<uint64_t>(uint64_t(since) * rate / 1000, devicesamples));
    const uint32_t handed = peek(handedout);
    uint32_t place = uint32_t(request) - deviceahead + moved + pass / 2;
    if (int32_t(place - handed) > 0)
        place = handed;
    if (int32_t(place - lastheard) < 0)
        place = lastheard;
    lastheard = place;

    // The latest frame that began at or before it; before the first, the
    // state at the start.
    const uint32_t count = peek(viewcount);
    const uint32_t kept = std::min(count, viewslots - 64);  // the oldest may be being overwritten
    const viewrec *found = &views[(count - kept) % viewslots];
    for (uint32_t i = 1; i <= kept; i++) {
        const viewrec &w = views[(count - i) % viewslots];
        if (int32_t(place - peek(w.from)) >= 0) {
            found = &w;
            break;
        }
    }
    readview(*found);

    // The oscilloscope's stretch ends where the listener will be in the
    // middle of the next pass.
    uint32_t scopeend = place + pass;
    if (int32_t(scopeend - handed) > 0)
        scopeend = handed;
    if (handed - scopeend > leftslots - 2 * devicesamples)  // a server that holds more than is kept
        scopeend = handed - (leftslots - 2 * devicesamples);
    scopefrom = scopeend - scopesamples;
}

const int16_t *heardscope(uint32_t &count)
{
    if (!deviceopen) {
        count = peek(engine.scopecount);
        return engine.scopebuf;
    }
    if (!listening)
        scopefrom = peek(handedout) - scopesamples;  // the latest buffer, in the web page
    for (uint32_t i = 0; i < scopesamples; i++)
        shownscope[i] = peek(leftchannel[(scopefrom + i) % leftslots]);
    count = scopesamples;
    return shownscope;
}

void resethearing()
{
    poke(handedout, 0u);
    poke(viewcount, 0u);
    for (int16_t &sample : leftchannel)
        poke(sample, int16_t(0));
    deviceopen = listening = false;
}

void starthearing()
{
    measuredevice();
    noteview(0, true);
    lastheard = 0u - deviceahead;
    deviceopen = true;
#ifndef __EMSCRIPTEN__
    listening = true;
#endif
    lastpass = SDL_GetTicks() - passinterval;
    poke(lastrequest, uint64_t(lastpass + passinterval) << 32);
}

void stophearing()
{
    deviceopen = listening = false;
}

uint32_t deviceasks()
{
    const uint32_t handed = peek(handedout);
    poke(lastrequest, uint64_t(SDL_GetTicks()) << 32 | handed);
    return handed;
}

void handedto(const uint8_t *stream, uint32_t n, uint32_t from)
{
    for (uint32_t i = 0; i < n; i++)
        poke(leftchannel[(from + i) % leftslots], int16_t(stream[4 * i] | stream[4 * i + 1] << 8));
    poke(handedout, from + n);
}

uint32_t handedsamples()
{
    return peek(handedout);
}

uint32_t serversamples()
{
    return serverholds;
}
