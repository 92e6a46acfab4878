// quortun: plays, records and browses synthesizer songs.
//
//   quortun /?             the title line and the syntax
//   quortun SONG WAV       records SONG into WAV without a window
//   quortun SONG           plays SONG once, in a window
//   quortun                the file selector (so do three and more arguments)
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console/screen.h"
#include "player/playback.h"
#include "player/playscreen.h"
#include "player/tune.h"
#include "record/interrupts.h"
#include "record/standardio.h"
#include "selector/selectscreen.h"
#include "shell/recorder.h"
#include "shell/selectorloop.h"
#include "shell/startup.h"
#include "song/song.h"
#include "synth/sequencer.h"
#include "synth/wavebuild.h"

constexpr int startfailure = 254;

// Drivers that open no window: SDL 2's offscreen and dummy drivers, and
// the text-art drivers of a classic SDL 1.2 that paint into the terminal.
// SDL falls back to them where there is no display; nobody could see the
// screen or press a key there.
static bool showsnowindow(const char *driver)
{
    for (const char *blind : {"offscreen", "dummy", "caca", "aalib"})
        if (!strcasecmp(driver, blind))
            return true;
    return false;
}

// The line is said once SDL has let go of the terminal: a classic SDL 1.2
// that fell back to a text-art driver draws on the terminal's alternate
// screen, and a line written there vanishes with it.
static int startfailed(const char *format, const char *reason)
{
    char line[512];
    snprintf(line, sizeof line, format, reason);
    SDL_Quit();
    fputs(line, stdout);
    fflush(stdout);
    shutdown();
    return startfailure;
}

int main(int argc, char **argv)
{
    binarystandardio();
    // Help is answered before anything is built: it needs none of it.
    if (argc == 2 && !strcmp(argv[1], "/?")) {
        fwrite(titleline, 1, titlewidth, stdout);
        printf("%s\n", syntaxtext);
        return 0;
    }

    initialise();
    initconsole();
    catchinterrupts();
    // A reader that goes away ends a recording on standard output as a
    // failed write, with its line, not silently.
    ignorebrokenpipes();

    startup();
    loaddefaultwaves(tune);
    if (argc == 3)
        recordbatch(argv[1], argv[2]);

    selector.listrows = 47;  // rows 2..48 of the 50-row screen

#ifdef __EMSCRIPTEN__
    // The web page's SDL layer starts only in SDL_Init (its SDL_InitSubSystem
    // does nothing): that is where it begins to listen for keys.
    const int started = SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
#else
    const int started = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
#endif
    if (started < 0)
        return startfailed("?SDL: %s  ERROR\n", SDL_GetError());
    // SDL turns interrupt and terminate signals into quit requests, which
    // the screens drop like the window's close button; Ctrl+C or a kill
    // should still end the program (and take an unfinished recording away).
    catchinterrupts();
    char driver[32] = "";
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (SDL_VideoDriverName(driver, sizeof driver) && showsnowindow(driver) && !(asked && *asked))
        return startfailed("?SDL: no display; the video driver %s shows no window  ERROR\n", driver);
    setvideomode(false);
    if (!console.videosurface)
        return startfailed("Could not init video mode: %s\n", SDL_GetError());
    namewindow("");
    SDL_EnableKeyRepeat(300, 30);  // ms before a held key repeats, and between repeats

    if (argc == 2) {
        playstate.looping = false;
        songinfo.filename = argv[1];
        checkread(playsong());
    } else {
        selectorloop();
    }

    shutdown();
    return 0;
}
