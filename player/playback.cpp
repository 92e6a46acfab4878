#include "player/playback.h"

#include <SDL.h>

#include <algorithm>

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

// Buffers the device has taken; written by its thread alone.
static uint32_t devicebuffers;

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

// The engine renders what the device asks for, and the buffers are
// counted, so that the end of a song can wait for what was sent to play.
//
// What is heard is the recording: it stops at the end of the block in which
// the last frame was fetched, and so does the device, which gets silence
// from there on instead of the last frame held on. It renders in pieces that
// stop at each block's end, so that the end falls on the same sample
// whatever size of buffer the device asks for.
static void feeddevice(void *userdata, Uint8 *stream, int len)
{
    const uint32_t n = uint32_t(len) / 4;
    uint32_t k = 0;
    while (k < n && !(sentsamples % blocksamples == 0 && endedbyitself())) {
        const uint32_t piece = std::min(n - k, blocksamples - sentsamples % blocksamples);
        renderaudio(userdata, stream + 4 * k, int(4 * piece));
        sentsamples += piece;
        k += piece;
    }
    std::fill(stream + 4 * k, stream + len, 0);
    poke(devicebuffers, devicebuffers + 1);
}

// A song that ended by itself is heard to its end: the sound server still
// holds what it was sent when the loop saw the end, and closing the device
// drops that. The device runs on until it has asked for this many more
// buffers (each 42.7 ms), by which time what came before them has played,
// or for a second at most where a device stops asking.
constexpr uint32_t playoutbuffers = 4;
constexpr Uint32 playoutlimit = 1000;  // ms

static void playout()
{
    const uint32_t from = peek(devicebuffers);
    for (Uint32 waited = 0; peek(devicebuffers) - from < playoutbuffers && waited < playoutlimit; waited += 10)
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
    wanted.samples = 2048;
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
    SDL_PauseAudio(0);
    while (!peek(playstate.ended)) {
        SDL_Delay(passinterval);
        playpass();
    }
    if (endedbyitself())
        playout();
    SDL_CloseAudio();
    namewindow("");
    releasesong(songinfo);
    return 0;
}
