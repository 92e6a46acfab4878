#include "console/screen.h"

#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// In the web page the picture is a canvas of 640x400 that the page scales,
// and full screen is the page's to ask the browser for; the browser grants
// it only shortly after a key press, which this call follows.
EM_JS(void, pagefullscreen, (), { if (Module.fullscreen) Module.fullscreen(); });

// Every refresh draws the whole picture, so the SDL layer need not read the
// canvas back when the surface is locked, which it cannot do for a picture
// of palette indexes.
EM_JS(void, drawnwhole, (), { SDL.defaults.discardOnLock = true; });
#endif

consolerec console;

// Black, blue, green, cyan, red, magenta, brown, light grey, dark grey, and
// the bright blue to white. Both greys lean to yellow: the palette has only
// four blue levels.
const uint8_t textcolours[16] = {0, 2, 16, 18, 128, 130, 144, 182, 109, 3, 28, 31, 224, 227, 252, 255};

// Index bits rrrgggbb: eight levels of red and green, four of blue.
void initconsole()
{
    for (int i = 0; i < 256; i++) {
        console.palette[i].r = uint8_t((i >> 5) * 255 / 7);
        console.palette[i].g = uint8_t(((i >> 2) & 7) * 255 / 7);
        console.palette[i].b = uint8_t((i & 3) * 255 / 3);
        console.palette[i].unused = 0;
    }
}

// SDL 1.2 takes a window's icon only before its first video mode. The
// surface stays for the program's life: a library may keep it rather than
// copy it. The web page's tab has the page's icon.
static void giveicon()
{
#ifndef __EMSCRIPTEN__
    static SDL_Surface *icon;
    if (icon)
        return;
    icon = SDL_CreateRGBSurfaceFrom(const_cast<uint8_t *>(windowicon), windowiconsize, windowiconsize, 8,
                                    windowiconsize, 0, 0, 0, 0);
    if (!icon)
        return;
    SDL_SetColors(icon, const_cast<SDL_Color *>(windowiconcolours), 0, windowiconcolourcount);
    SDL_WM_SetIcon(icon, nullptr);
#endif
}

// A mode that cannot be opened on a toggle leaves the previous one: the
// flag goes back and that mode opens again.
void setvideomode(bool toggle)
{
#ifdef __EMSCRIPTEN__
    if (toggle) {
        pagefullscreen();
        return;
    }
    drawnwhole();
#endif
    giveicon();
    if (toggle)
        console.fullscreen = !console.fullscreen;
    auto open = [] {
        console.videosurface = SDL_SetVideoMode(pixelwidth, pixelheight, 8,
                                        SDL_HWPALETTE | (console.fullscreen ? SDL_FULLSCREEN : 0));
        if (console.videosurface)
            SDL_SetColors(console.videosurface, console.palette, 0, 256);
    };
    open();
    if (!console.videosurface && toggle) {
        console.fullscreen = !console.fullscreen;
        open();
    }
}

static void rendercell(int x, int y, uint16_t cell)
{
    const uint8_t *glyph = fontdata[cell & 0xFF];
    const uint8_t fg = textcolours[(cell >> 8) & 15], bg = textcolours[cell >> 12];
    uint8_t *p = console.pixelbuf + y * 8 * pixelwidth + x * 8;
    for (int k = 0; k < 8; k++, p += pixelwidth)
        for (int j = 0; j < 8; j++)
            p[j] = glyph[k] & (0x80 >> j) ? fg : bg;
}

// Pixels painted straight into pixelbuf stay until a cell over them
// changes. The whole picture goes to the surface on every refresh, so a new
// video mode shows it again without rendering a cell.
void refreshscreen()
{
    console.renderedcells = 0;
    for (int y = 0; y < screenrows; y++)
        for (int x = 0; x < screencols; x++) {
            const int i = y * screencols + x;
            if (console.textscreen[i] != console.lastscreen[i]) {
                rendercell(x, y, console.textscreen[i]);
                console.renderedcells++;
            }
        }
    memcpy(console.lastscreen, console.textscreen, sizeof console.lastscreen);

    if (!console.videosurface)
        return;
    if (SDL_LockSurface(console.videosurface) == 0) {
        uint8_t *pixels = static_cast<uint8_t *>(console.videosurface->pixels);
        if (console.videosurface->pitch == pixelwidth)
            memcpy(pixels, console.pixelbuf, sizeof console.pixelbuf);
        else
            for (int y = 0; y < pixelheight; y++)
                memcpy(pixels + y * console.videosurface->pitch, console.pixelbuf + y * pixelwidth, pixelwidth);
        SDL_UnlockSurface(console.videosurface);
    }
    SDL_UpdateRect(console.videosurface, 0, 0, 0, 0);
}

void namewindow(const std::string &song)
{
    const std::string name = song.empty() ? "quortun" : song + " - quortun";
    SDL_WM_SetCaption(name.c_str(), name.c_str());
}
