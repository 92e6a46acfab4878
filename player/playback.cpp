#include "player/playback.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/devicestart.h"
#include "player/heard.h"
#include "player/lowerview.h"
#include "player/playscreen.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/stream.h"
#include "synth/tables.h"
#include "synth/wavfile.h"

playerrec player;

constexpr size_t shownname = 28;  // keeps the "Playing" line clear of the position readout

std::string shortname(const std::string &filename)
{
    return filename.size() > shownname ? std::string("...") + filename.substr(filename.size() - shownname) : filename;
}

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
constexpr uint32_t serverahead = 150;

// The user's values that play. The client library of Debian 12 (libpulse
// 16.1) takes decimal digits (leading zeros too, still decimal) or hex
// digits after a lowercase "0x", from 1 to 4294967295, and ignores anything
// else (empty, 0, a sign, a blank, a unit, "0X"), which would leave the
// stream at one buffer. Of what it takes, a PulseAudio server of Debian 12
// with a null sink at 48000 Hz, its monitor recorded (livesound in
// tests/program/soundserver_test.cpp), played every sample of a short song
// and of a seven-second one at 1, 5, 20, 60, 150, 500, 1000, 1500, 2000 and
// up to 3200 ms; from 3300 to 3500 ms it lost the start or all of it, and
// from 3800 ms on (4000, 5000, 99999, which the server caps at its 4 MiB,
// 21845 ms) nothing at all arrived. 2000 keeps more than a second from that.
constexpr uint32_t fewestms = 1, mostms = 2000;

uint32_t serverlatency(const char *user)
{
    if (!user)
        return serverahead;
    const bool hex = user[0] == '0' && user[1] == 'x';
    const char *digits = hex ? user + 2 : user;
    const uint32_t base = hex ? 16 : 10;
    uint32_t ms = 0;
    const char *p = digits;
    for (; *p; p++) {
        const char c = *p;
        const uint32_t d = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                           : hex && c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                           : hex && c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                         : base;
        if (d >= base)
            return serverahead;
        ms = std::min(ms * base + d, mostms + 1);  // past the range is past it, however far
    }
    return p == digits || ms < fewestms || ms > mostms ? serverahead : ms;
}

// Samples of the song the device has had since play started, counted the
// way a recording counts them: set to 0 before the device opens, then
// written by its thread alone. Only the place within a block matters, and a
// block divides 2^32, so the count may wrap. hearing.handedout, which the
// screen follows, says how the two counts differ (player/heard.h).
static uint32_t sentsamples;

// The engine renders what the device asks for, frame by frame, noting the
// state at the start of each frame for the screen, and the samples handed
// out are counted, so that the end of a song can wait for what was sent to
// play.
//
// What is heard is the recording: it stops where the stream does
// (endsbeforesample, synth/stream.h), at the end of the block in which the
// last frame was fetched, and so does the device, which gets silence
// from there on instead of the last frame held on. It renders in pieces that
// stop at each block's end, so that the end falls on the same sample
// whatever size of buffer the device asks for; the engine decodes a frame
// where its countdown has run out whatever the pieces, so the sound is the
// same. It renders the instance the device was opened with (its userdata,
// audiospec), as handed, not by the screens' names for the player's.
static void feeddevice(void *userdata, Uint8 *stream, int len)
{
    instancerec &t = *static_cast<instancerec *>(userdata);
    const uint32_t n = uint32_t(len) / 4, handed = deviceasks();
    uint32_t k = 0;
    while (k < n && !endsbeforesample(t, sentsamples)) {
        const bool framestart = t.playstate.countdown == 0;
        const uint32_t frameleft = framestart ? framelength(t.playstate) : t.playstate.countdown;
        const uint32_t piece = std::min({n - k, blocksamples - sentsamples % blocksamples, frameleft});
        renderaudio(&t, stream + 4 * k, int(4 * piece));
        if (framestart)
            noteview(t, handed + k);
        sentsamples += piece;
        k += piece;
    }
    std::fill(stream + 4 * k, stream + len, 0);
    handedto(stream, n, handed);
}

// A song that ended by itself is heard to its end: the sound server still
// holds what it was sent when the loop saw the end, and closing the device
// drops that. The device runs on until it has been handed what the server
// may hold and three buffers more, by which time what came before has
// played, or for a second more than that where a device stops asking.
static void playout()
{
    const uint32_t from = handedsamples(), enough = serversamples() + 3 * devicesamples;
    const Uint32 limit = 1000 + serversamples() * 1000 / engine.samplerate;  // ms
    for (Uint32 waited = 0; handedsamples() - from < enough && waited < limit; waited += 10)
        SDL_Delay(10);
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
    resethearing();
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
    if (loadsong(tune) != songoutcome::accepted) {
        releasesong(songinfo);
        return 0;
    }
    const std::string title = songinfo.filename.substr(songinfo.filename.rfind('/') + 1);  // before it is shortened
    startplayer();

#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
    // The user's own setting stays where it plays, written as the screen's
    // reckoning of the server's share reads it (player/heard.cpp). Windows'
    // sound goes through no PulseAudio client of the program's own.
    setenv("PULSE_LATENCY_MSEC", std::to_string(serverlatency(getenv("PULSE_LATENCY_MSEC"))).c_str(), 1);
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
    awaitdevicestart();
    starthearing();
    SDL_PauseAudio(0);
    while (!peek(playstate.ended)) {
        SDL_Delay(passinterval);
        playpass();
    }
    if (endedbyitself(tune))
        playout();
    SDL_CloseAudio();
    stophearing();
    namewindow("");
    releasesong(songinfo);
    return 0;
}
