// The SDL functions the program calls, taken from the SDL 1.2 library only
// when the first of them opens it. Only the window modes get that far:
// help and batch recording never load SDL, and loading it (the
// compatibility library brings SDL 2 and some fifty more libraries with
// its constructors) costs more than everything else they do. Where the
// library cannot be loaded, SDL_Init and SDL_InitSubSystem fail as SDL's
// own do, and SDL_GetError says why; the window modes then end with their
// start-up failure.
//
// The definitions carry SDL's own names and types, so that the rest of the
// program calls SDL as it would a linked library. The pointers are set on
// the main thread before SDL starts a thread of its own, and never change
// after.
#include <SDL.h>

#include <cstdio>

#include "console/libraryload.h"

namespace {

// type, name, parameters, arguments, what it gives while SDL is not loaded
#define SDLOPENERS(X)                                              \
    X(int, SDL_Init, (Uint32 flags), (flags), -1)                  \
    X(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)

#define SDLCALLS(X)                                                                        \
    X(void, SDL_Quit, (void), (), )                                                        \
    X(char *, SDL_GetError, (void), (), loaderror)                                         \
    X(int, SDL_OpenAudio, (SDL_AudioSpec * desired, SDL_AudioSpec * obtained),             \
      (desired, obtained), -1)                                                             \
    X(void, SDL_PauseAudio, (int pause), (pause), )                                        \
    X(void, SDL_CloseAudio, (void), (), )                                                  \
    X(char *, SDL_AudioDriverName, (char *name, int size), (name, size), nullptr)          \
    X(int, SDL_PollEvent, (SDL_Event * event), (event), 0)                                 \
    X(int, SDL_PushEvent, (SDL_Event * event), (event), -1)                                \
    X(int, SDL_EnableKeyRepeat, (int delay, int interval), (delay, interval), -1)          \
    X(void, SDL_Delay, (Uint32 ms), (ms), )                                                \
    X(Uint32, SDL_GetTicks, (void), (), 0)                                                 \
    X(char *, SDL_VideoDriverName, (char *name, int size), (name, size), nullptr)          \
    X(SDL_Surface *, SDL_SetVideoMode, (int width, int height, int bpp, Uint32 flags),     \
      (width, height, bpp, flags), nullptr)                                                \
    X(void, SDL_UpdateRect, (SDL_Surface * screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h), \
      (screen, x, y, w, h), )                                                              \
    X(int, SDL_SetColors, (SDL_Surface * surface, SDL_Color * colours, int first, int count), \
      (surface, colours, first, count), 0)                                                 \
    X(SDL_Surface *, SDL_CreateRGBSurfaceFrom,                                             \
      (void *pixels, int width, int height, int depth, int pitch, Uint32 rmask,           \
       Uint32 gmask, Uint32 bmask, Uint32 amask),                                          \
      (pixels, width, height, depth, pitch, rmask, gmask, bmask, amask), nullptr)          \
    X(void, SDL_FreeSurface, (SDL_Surface * surface), (surface), )                         \
    X(int, SDL_LockSurface, (SDL_Surface * surface), (surface), -1)                        \
    X(void, SDL_UnlockSurface, (SDL_Surface * surface), (surface), )                       \
    X(void, SDL_WM_SetCaption, (const char *title, const char *icon), (title, icon), )     \
    X(void, SDL_WM_SetIcon, (SDL_Surface * icon, Uint8 * mask), (icon, mask), )

struct sdllibraryrec {
#define POINTER(type, name, params, args, fallback) type(*name) params;
    SDLOPENERS(POINTER)
    SDLCALLS(POINTER)
#undef POINTER
    bool tried;        // a load was attempted; it is not tried again
    void *handle;      // the library, once every function was found in it
};

sdllibraryrec sdl;
char loaderror[256] = "SDL is not loaded";

bool loadsdl()
{
    if (sdl.tried)
        return sdl.handle;
    sdl.tried = true;
    void *handle = openlibrary(sdllibraryname, loaderror, sizeof loaderror);
    if (!handle)
        return false;
#define FIND(type, name, params, args, fallback)                            \
    if (!(sdl.name = reinterpret_cast<type(*) params>(findsymbol(handle, #name)))) { \
        snprintf(loaderror, sizeof loaderror, "%s has no %s", sdllibraryname, #name); \
        closelibrary(handle);                                               \
        return false;                                                       \
    }
    SDLOPENERS(FIND)
    SDLCALLS(FIND)
#undef FIND
    sdl.handle = handle;
    return true;
}

}  // namespace

// The openers load the library; every other call is only ever made once
// one of them succeeded, and without the library it does nothing (SDL_Quit
// at the end of a batch recording, say).
#define OPENER(type, name, params, args, fallback) \
    extern "C" type name params                   \
    {                                             \
        if (!loadsdl())                           \
            return fallback;                      \
        return sdl.name args;                     \
    }
#define CALL(type, name, params, args, fallback) \
    extern "C" type name params                 \
    {                                           \
        if (!sdl.handle)                        \
            return fallback;                    \
        return sdl.name args;                   \
    }
SDLOPENERS(OPENER)
SDLCALLS(CALL)
