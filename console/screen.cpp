#include "console/screen.h"

#include <cstring>

tconsoletype textscreen;
tconsoletype lastscreen;
SDL_Color palette[256];
uint8_t pixelbuf[pixelwidth * pixelheight];
SDL_Surface *videosurface;
bool fullscreen;
uint32_t renderedcells;

// Black, blue, green, cyan, red, magenta, brown, light grey, dark grey, and
// the bright blue to white. Both greys lean to yellow: the palette has only
// four blue levels.
const uint8_t textcolours[16] = {0, 2, 16, 18, 128, 130, 144, 182, 109, 3, 28, 31, 224, 227, 252, 255};

// Index bits rrrgggbb: eight levels of red and green, four of blue.
void initconsole()
{
    for (int i = 0; i < 256; i++) {
        palette[i].r = uint8_t((i >> 5) * 255 / 7);
        palette[i].g = uint8_t(((i >> 2) & 7) * 255 / 7);
        palette[i].b = uint8_t((i & 3) * 255 / 3);
        palette[i].unused = 0;
    }
}

// A mode that cannot be opened on a toggle leaves the previous one: the
// flag goes back and that mode opens again.
void setvideomode(bool toggle)
{
    if (toggle)
        fullscreen = !fullscreen;
    auto open = [] {
        videosurface = SDL_SetVideoMode(pixelwidth, pixelheight, 8,
                                        SDL_HWPALETTE | (fullscreen ? SDL_FULLSCREEN : 0));
        if (videosurface)
            SDL_SetColors(videosurface, palette, 0, 256);
    };
    open();
    if (!videosurface && toggle) {
        fullscreen = !fullscreen;
        open();
    }
}

static void rendercell(int x, int y, uint16_t cell)
{
    const uint8_t *glyph = fontdata[cell & 0xFF];
    const uint8_t fg = textcolours[(cell >> 8) & 15], bg = textcolours[cell >> 12];
    uint8_t *p = pixelbuf + y * 8 * pixelwidth + x * 8;
    for (int k = 0; k < 8; k++, p += pixelwidth)
        for (int j = 0; j < 8; j++)
            p[j] = glyph[k] & (0x80 >> j) ? fg : bg;
}

// Pixels painted straight into pixelbuf stay until a cell over them
// changes. The whole picture goes to the surface on every refresh, so a new
// video mode shows it again without rendering a cell.
void refreshscreen()
{
    renderedcells = 0;
    for (int y = 0; y < screenrows; y++)
        for (int x = 0; x < screencols; x++) {
            const int i = y * screencols + x;
            if (textscreen[i] != lastscreen[i]) {
                rendercell(x, y, textscreen[i]);
                renderedcells++;
            }
        }
    memcpy(lastscreen, textscreen, sizeof lastscreen);

    if (!videosurface)
        return;
    if (SDL_LockSurface(videosurface) == 0) {
        uint8_t *pixels = static_cast<uint8_t *>(videosurface->pixels);
        if (videosurface->pitch == pixelwidth)
            memcpy(pixels, pixelbuf, sizeof pixelbuf);
        else
            for (int y = 0; y < pixelheight; y++)
                memcpy(pixels + y * videosurface->pitch, pixelbuf + y * pixelwidth, pixelwidth);
        SDL_UnlockSurface(videosurface);
    }
    SDL_UpdateRect(videosurface, 0, 0, 0, 0);
}

void namewindow(const std::string &song)
{
    const std::string name = song.empty() ? "quortun" : song + " - quortun";
    SDL_WM_SetCaption(name.c_str(), name.c_str());
}
