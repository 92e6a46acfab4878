#include "player/playback.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/heard.h"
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
#ifndef __EMSCRIPTEN__
constexpr const char *serverahead = "150";
#endif

// Samples of the song the device has had since play started, counted the
// way a recording counts them: set to 0 before the device opens, then
// written by its thread alone. Only the place within a block matters, and a
// block divides 2^32, so the count may wrap.
static uint32_t sentsamples;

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
    const uint32_t n = uint32_t(len) / 4, handed = deviceasks();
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
    starthearing();
    SDL_PauseAudio(0);
    while (!peek(playstate.ended)) {
        SDL_Delay(passinterval);
        playpass();
    }
    if (endedbyitself())
        playout();
    SDL_CloseAudio();
    stophearing();
    namewindow("");
    releasesong(songinfo);
    return 0;
}
