#include "shell/startup.h"

#include <SDL.h>

#include <cerrno>

#include "player/tune.h"
#include "selector/dirlist.h"
#include "shell/failure.h"
#include "song/song.h"
#include "synth/tables.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The web page writes the songs the user picks or drops on it into the
// working directory while the program runs, and then calls this.
extern "C" EMSCRIPTEN_KEEPALIVE void songsadded()
{
    rereaddirectory();
}

// The page cannot tell a program that has returned from one that waits,
// so it is told.
EM_JS(void, pageended, (), { if (Module.ended) Module.ended(); });
#endif

const char syntaxtext[] = "Syntax: Quortun <file.sng> <wavefile.wav>";

void initialise()
{
    installreporter();
    initinstance(tune);
}

void startup()
{
    setplayrate(tune);
    selectorinit();
}

void shutdown()
{
    SDL_Quit();
    if (!selectordone())
        runtimefailure(errorcode(EIO));
#ifdef __EMSCRIPTEN__
    pageended();
#endif
}

void checkread(int read)
{
    if (read > 0)
        runtimefailure(errorcode(read));
    if (read == songcutshort)
        runtimefailure(shortread);
    if (read == songtoolarge)
        runtimefailure(outofmemory);
}
