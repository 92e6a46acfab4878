#include "player/playback.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/lowerview.h"
#include "player/playscreen.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"
#include "synth/wavfile.h"

playerrec player;
instancerec tune;

constexpr size_t shownname = 28;  // keeps the "Playing" line clear of the position readout
constexpr Uint32 passinterval = 50;  // ms

std::string shortname(const std::string &filename)
{
    return filename.size() > shownname ? std::string("...") + filename.substr(filename.size() - shownname) : filename;
}

// The device is asked for buffers of this many samples (42.7 ms).
constexpr uint32_t devicesamples = 2048;

// The sound server is asked to hold this much (ms) ahead of what is heard,
// unless the user set PULSE_LATENCY_MSEC: with the 42.7 ms it would take
// from the buffer size alone, a busy machine (a build beside the music)
// starves it and what is heard stops short again and again; 150 ms rides
// out the stalls of a machine whose every core is kept busy. SDL's
// PulseAudio driver asks the server for a stream of one buffer in all
// (tlength, the server choosing minreq and prebuf, and splitting the whole
// between its own queue and the device's as it adjusts the latency); the
// client library puts PULSE_LATENCY_MSEC in its place, and a PipeWire
// desktop's PulseAudio service honours it in the same way. (The web page
// has no sound server.)
#ifndef __EMSCRIPTEN__
constexpr const char *serverahead = "150";
#endif

// Samples the device has had since play started, silence after the end
// included; written by its thread alone. It wraps as sentsamples does, and
// the places below are compared by their difference.
static uint32_t handedout;

// Samples of the song the device has had since play started, counted the
// way a recording counts them: set to 0 before the device opens, then
// written by its thread alone. Only the place within a block matters, and a
// block divides 2^32, so the count may wrap.
static uint32_t sentsamples;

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
static void noteview(uint32_t from, bool silent = false)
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

// A song that does not loop ends by itself when the sequencer has fetched
// its last frame; Escape ends it with the position short of that.
static bool endedbyitself()
{
    return peek(playstate.ended) && peek(playstate.frame) >= songinfo.framecount;
}

// The engine renders what the device asks for, frame by frame, noting the
// state at the start of each frame for the screen, and the samples handed
// out are counted, so that the end of a song can wait for what was sent to
// play.
//
// What is heard is the recording: it stops at the end of the block in which
// the last frame was fetched, and so does the device, which gets silence
// from there on instead of the last frame held on. It renders in pieces that
// stop at each block's end, so that the end falls on the same sample
// whatever size of buffer the device asks for; the engine decodes a frame
// where its countdown has run out whatever the pieces, so the sound is the
// same.
static void feeddevice(void *userdata, Uint8 *stream, int len)
{
    const uint32_t n = uint32_t(len) / 4, handed = peek(handedout);
    poke(lastrequest, uint64_t(SDL_GetTicks()) << 32 | handed);
    uint32_t k = 0;
    while (k < n && !(sentsamples % blocksamples == 0 && endedbyitself())) {
        const bool framestart = playstate.countdown == 0;
        const uint32_t frameleft = framestart ? framelength(playstate) : playstate.countdown;
        const uint32_t piece = std::min({n - k, blocksamples - sentsamples % blocksamples, frameleft});
        renderaudio(userdata, stream + 4 * k, int(4 * piece));
        if (framestart)
            noteview(handed + k);
        sentsamples += piece;
        k += piece;
    }
    std::fill(stream + 4 * k, stream + len, 0);
    for (uint32_t i = 0; i < n; i++)
        poke(leftchannel[(handed + i) % leftslots], int16_t(stream[4 * i] | stream[4 * i + 1] << 8));
    poke(handedout, handed + n);
}

// A song that ended by itself is heard to its end: the sound server still
// holds what it was sent when the loop saw the end, and closing the device
// drops that. The device runs on until it has been handed what the server
// may hold and three buffers more, by which time what came before has
// played, or for a second more than that where a device stops asking.
static void playout()
{
    const uint32_t from = peek(handedout), enough = serverholds + 3 * devicesamples;
    const Uint32 limit = 1000 + serverholds * 1000 / engine.samplerate;  // ms
    for (Uint32 waited = 0; peek(handedout) - from < enough && waited < limit; waited += 10)
        SDL_Delay(10);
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

// The device is asked for exactly the format the engine makes; SDL
// converts behind it if the hardware wants another, so the callback always
// gets 2048 stereo samples of 16 bits.
static SDL_AudioSpec audiospec()
{
    SDL_AudioSpec wanted{};
    wanted.freq = engine.samplerate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = devicesamples;
    wanted.callback = feeddevice;
    wanted.userdata = &tune;
    return wanted;
}

void startplayer()
{
    player.scrollstep = 1;
    songinfo.filename = shortname(songinfo.filename);
    poke(playstate.frame, 0u);
    poke(sentsamples, 0u);
    poke(handedout, 0u);
    poke(viewcount, 0u);
    for (int16_t &sample : leftchannel)
        poke(sample, int16_t(0));
    deviceopen = listening = false;
    player.scrolltick = 0;
    player.scrollpos = 0;
    player.shownframe = 0;
    player.scrollframe = 0;
}

// The callback reads the frame area until the device is closed, so the
// song buffer goes only after that.
int playsong()
{
    if (const int read = readsong(songinfo))
        return read;
    poke(playstate.ended, false);
    if (parsesong(tune) != songoutcome::accepted) {
        releasesong(songinfo);
        return 0;
    }
    const std::string title = songinfo.filename.substr(songinfo.filename.rfind('/') + 1);  // before it is shortened
    startplayer();

#ifndef __EMSCRIPTEN__
    // The user's own setting stays.
    setenv("PULSE_LATENCY_MSEC", serverahead, 0);
#endif
    SDL_AudioSpec wanted = audiospec();
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        // The selector leaves the cursor on the last row after a full list,
        // and nothing written below the screen shows: the screen moves up
        // first until both lines fit, the reason on as many rows as it wraps
        // onto.
        const std::string reason = std::string("?Audio: ") + SDL_GetError() + "  ERROR";
        makeroom(uint8_t(std::min<size_t>((console.cursorx + reason.size()) / screencols + 2, screenrows)));
        writeline(reason);
        writeline("..press any key to continue..");
        refreshscreen();
        waitkey();
        releasesong(songinfo);
        return 0;
    }
    setupscreen();
    namewindow(title);

    // Until the first frame is heard, the screen shows the state at the
    // start. The web page's sound runs behind its screen by what the
    // browser queues, and its screen shows what was rendered last.
    measuredevice();
    noteview(0, true);
    lastheard = 0u - deviceahead;
    deviceopen = true;
#ifndef __EMSCRIPTEN__
    listening = true;
#endif
    lastpass = SDL_GetTicks() - passinterval;
    poke(lastrequest, uint64_t(lastpass + passinterval) << 32);
    SDL_PauseAudio(0);
    while (!peek(playstate.ended)) {
        SDL_Delay(passinterval);
        playpass();
    }
    if (endedbyitself())
        playout();
    SDL_CloseAudio();
    deviceopen = listening = false;
    namewindow("");
    releasesong(songinfo);
    return 0;
}
