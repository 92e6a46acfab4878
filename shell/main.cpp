// quortun: plays, records and browses synthesizer songs.
//
//   quortun /?             the title line and the syntax
//   quortun SONG WAV       records SONG into WAV without a window
//   quortun SONG           plays SONG once, in a window
//   quortun                the file selector (so do three and more arguments)
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/playback.h"
#include "shell/recorder.h"
#include "shell/startup.h"
#include "song/song.h"
#include "synth/sequencer.h"

constexpr int startfailure = 254;

static void shutdown()
{
    SDL_Quit();
}

// Stands in for the file selector until it exists: a message box, Escape
// or Return to go on, Alt+Return to toggle full screen.
static void standin(const std::string &text)
{
    messagebox(text, 0x1F, false);
    for (;;) {
        if (pollkey()) {
            const SDLKey key = lastevent.key.keysym.sym;
            if (fullscreenkey()) {
                setvideomode(true);
                refreshscreen();
            } else if (key == SDLK_ESCAPE || key == SDLK_RETURN) {
                return;
            }
        }
        SDL_Delay(50);
    }
}

int main(int argc, char **argv)
{
    initialise();
    initconsole();

    if (argc == 2 && !strcmp(argv[1], "/?")) {
        fwrite(titleline, 1, titlewidth, stdout);
        printf("%s\n", syntaxtext);
        return 0;
    }

    startup();
    if (argc == 3)
        recordbatch(argv[1], argv[2]);

    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
        printf("?SDL: %s  ERROR\n", SDL_GetError());
        shutdown();
        return startfailure;
    }
    // SDL turns interrupt and terminate signals into quit requests, which
    // the screens drop like the window's close button; Ctrl+C or a kill
    // should still end the program.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    setvideomode(false);
    if (!videosurface) {
        printf("Could not init video mode: %s\n", SDL_GetError());
        SDL_Quit();
        return startfailure;
    }
    SDL_EnableKeyRepeat(300, 30);  // ms before a held key repeats, and between repeats

    if (argc == 2) {
        playstate.looping = false;
        songinfo.filename = argv[1];
        playsong();
    } else {
        standin("The file selector comes with a later build");
    }

    shutdown();
    return 0;
}
