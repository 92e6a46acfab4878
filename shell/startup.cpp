#include "shell/startup.h"

#include <SDL.h>

#include <cerrno>

#include "player/tune.h"
#include "selector/dirlist.h"
#include "shell/failure.h"
#include "song/song.h"
#include "synth/tables.h"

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
