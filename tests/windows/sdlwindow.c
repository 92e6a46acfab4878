/* Opens SDL's window as the player does (640x400, eight bits a pixel, its
   own palette), fills it with one colour and waits for a key or the close
   box, so that a test can look at it and end it. SDL.dll is linked without
   SDLmain: the player loads the DLL itself and has its own entry point. */
#include <SDL/SDL.h>
#include <stdio.h>
#undef main

enum { width = 640, height = 400, fillindex = 7, waitlimitms = 60000 };

int main(void)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("sdlwindow", "sdlwindow");
    SDL_Surface *screen = SDL_SetVideoMode(width, height, 8, SDL_SWSURFACE | SDL_HWPALETTE);
    if (!screen) {
        printf("SDL_SetVideoMode: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_Color fill = {0x20, 0x90, 0xd0, 0};
    SDL_SetColors(screen, &fill, fillindex, 1);
    SDL_LockSurface(screen);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ((Uint8 *)screen->pixels)[y * screen->pitch + x] = fillindex;
    SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    char driver[32];
    printf("%s %dx%d\n", SDL_VideoDriverName(driver, sizeof driver), screen->w, screen->h);
    fflush(stdout);
    int status = 2;
    for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < waitlimitms && status == 2;) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_KEYDOWN || event.type == SDL_QUIT)
                status = 0;
        SDL_Delay(10);
    }
    SDL_Quit();
    return status;
}
