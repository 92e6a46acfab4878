#include "console/keyboard.h"

#include "console/screen.h"

constexpr Uint32 pollinterval = 50;  // ms

// Key releases, mouse movement, window events and the close request are
// taken and dropped like keys nobody wants: one per call.
bool pollkey()
{
    return SDL_PollEvent(&console.lastevent) == 1 && console.lastevent.type == SDL_KEYDOWN;
}

void waitkey()
{
    while (!pollkey())
        SDL_Delay(pollinterval);
}

bool fullscreenkey(SDLKey sym, SDLMod mod)
{
    if (sym != SDLK_RETURN || !(mod & KMOD_ALT))
        return false;
    setvideomode(true);
    return true;
}
