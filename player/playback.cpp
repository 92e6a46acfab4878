#include "player/playback.h"

#include <SDL.h>

#include <algorithm>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/lowerview.h"
#include "player/playscreen.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/shared.h"
#include "synth/tables.h"

constexpr size_t shownname = 28;  // keeps the "Playing" line clear of the position readout
constexpr Uint32 passinterval = 50;  // ms

std::string shortname(const std::string &filename)
{
    return filename.size() > shownname ? std::string("...") + filename.substr(filename.size() - shownname) : filename;
}

// The device is asked for exactly the format the engine makes; SDL
// converts behind it if the hardware wants another, so the callback always
// gets 2048 stereo samples of 16 bits.
static SDL_AudioSpec audiospec()
{
    SDL_AudioSpec wanted{};
    wanted.freq = samplerate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 2048;
    wanted.callback = renderaudio;
    wanted.userdata = nullptr;
    return wanted;
}

void startplayer()
{
    scrollstep = 1;
    songinfo.filename = shortname(songinfo.filename);
    poke(playstate.frame, 0u);
    scrolltick = 0;
    scrollpos = 0;
    shownframe = 0;
    scrollframe = 0;
}

// The callback reads the frame area until the device is closed, so the
// song buffer goes only after that.
void playsong()
{
    readsong();
    poke(playstate.ended, false);
    if (parsesong() != songoutcome::accepted) {
        releasesong();
        return;
    }
    startplayer();

    SDL_AudioSpec wanted = audiospec();
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        // The selector leaves the cursor on the last row after a full list,
        // and nothing written below the screen shows: the screen moves up
        // first until both lines fit, the reason on as many rows as it wraps
        // onto.
        const std::string reason = std::string("?Audio: ") + SDL_GetError() + "  ERROR";
        makeroom(uint8_t(std::min<size_t>((cursorx + reason.size()) / screencols + 2, screenrows)));
        writeline(reason);
        writeline("..press any key to continue..");
        refreshscreen();
        waitkey();
        releasesong();
        return;
    }
    setupscreen();
    SDL_PauseAudio(0);
    while (!peek(playstate.ended)) {
        SDL_Delay(passinterval);
        playpass();
    }
    SDL_CloseAudio();
    releasesong();
}
