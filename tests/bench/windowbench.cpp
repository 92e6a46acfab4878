// The least a 640x400 8-bit window costs at 20 pictures a second: lock the
// surface, copy a whole picture into it, update all of it. The player's
// processor time is measured against this (scripts/bench).
//
//   windowbench SECONDS
#include <SDL.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const Uint32 seconds = argc > 1 ? Uint32(atoi(argv[1])) : 20;
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        return 1;
    SDL_Surface *surface = SDL_SetVideoMode(640, 400, 8, SDL_HWPALETTE);
    if (!surface)
        return 1;
    SDL_Color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {Uint8((i >> 5) * 255 / 7), Uint8(((i >> 2) & 7) * 255 / 7), Uint8((i & 3) * 255 / 3), 0};
    SDL_SetColors(surface, palette, 0, 256);

    static Uint8 picture[640 * 400];
    const Uint32 end = SDL_GetTicks() + seconds * 1000;
    for (Uint32 pass = 0; SDL_GetTicks() < end; pass++) {
        SDL_Delay(50);
        picture[pass % sizeof picture] = Uint8(pass);
        if (SDL_LockSurface(surface) == 0) {
            memcpy(surface->pixels, picture, sizeof picture);
            SDL_UnlockSurface(surface);
        }
        SDL_UpdateRect(surface, 0, 0, 0, 0);
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ;
    }
    SDL_Quit();
    return 0;
}
