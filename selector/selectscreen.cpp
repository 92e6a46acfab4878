#include "selector/selectscreen.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "selector/dirlist.h"

static const char selectortitle[] = "\xDB\xDB Vettin's Kestrel-Dirwalker v0.1b b20021206                         "
                                    "\xDB\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB0";
static_assert(sizeof selectortitle == 81);

constexpr uint8_t pagestep = 12;
constexpr uint8_t firstlistrow = 2;

// Attributes of the selector's screen: directories are dimmer than songs,
// and the bar on the selected entry tells them apart by its background.
constexpr uint8_t titleattr = 0x0F;    // white on black
constexpr uint8_t dirattr = 0x08;      // dark grey on black
constexpr uint8_t songattr = 0x07;     // grey on black
constexpr uint8_t dirbarattr = 0x1C;   // light red on blue
constexpr uint8_t songbarattr = 0x9C;  // light red on light blue

// The bounds of the keys, from the list's length and the window's: the
// window row of the last entry shown and the largest useful first entry.
// An empty list has no last row (-1).
static int lastrow, maxtop;

static void bounds()
{
    if (selector.listrows > selector.dircount) {
        maxtop = 0;
        lastrow = selector.dircount - 1;
    } else {
        maxtop = selector.dircount - selector.listrows;
        lastrow = selector.listrows - 1;
    }
}

void drawentry(uint8_t row, const std::string &caption, bool isdir)
{
    console.textattr = isdir ? dirattr : songattr;
    if (row == selector.selcursor + firstlistrow) {
        console.textattr = selector.dirlist[selector.seltop + selector.selcursor].isdir ? dirbarattr : songbarattr;
        gotoxy(0, row);
        cleartoeol();
    }
    gotoxy(uint8_t(39 - caption.size() / 2), row);
    writeline(caption);
    console.textattr = songattr;
}

void drawselector()
{
    clearscreen();
    console.textattr = titleattr;
    writeline(std::string_view(selectortitle, 80));
    console.textattr = dirattr;
    bounds();
    for (int i = 0; i <= lastrow; i++) {
        const dirrec &e = selector.dirlist[selector.seltop + i];
        drawentry(uint8_t(firstlistrow + i), e.caption, e.isdir);
    }
}

// Alt+Return is the console's, the same on every screen.
static void fullscreen(int, SDLMod mod)
{
    fullscreenkey(SDLK_RETURN, mod);
}

// Return and S on a directory enter it and select its first entry; on a
// song file they choose it. With an empty list there is nothing to act on.
static void choose(int record, SDLMod)
{
    if (selector.dircount == 0)
        return;
    const dirrec &e = selector.dirlist[selector.seltop + selector.selcursor];
    if (e.isdir) {
        changedir(e.name);
        readdirectory();
        selector.seltop = 0;
        selector.selcursor = 0;
        return;
    }
    selector.recordflag = record != 0;
    selector.selresult = chosen;
}

static void leave(int, SDLMod)
{
    selector.selresult = escaped;
}

static void up(int, SDLMod)
{
    if (selector.selcursor > 0)
        selector.selcursor--;
    else if (selector.seltop > 0)
        selector.seltop--;
}

static void down(int, SDLMod)
{
    if (selector.selcursor < lastrow)
        selector.selcursor++;
    else if (selector.seltop < maxtop)
        selector.seltop++;
}

static void home(int, SDLMod)
{
    selector.seltop = 0;
    selector.selcursor = 0;
}

static void end(int, SDLMod)
{
    if (lastrow >= 0) {
        selector.seltop = uint16_t(maxtop);
        selector.selcursor = uint8_t(lastrow);
    }
}

// Page keys move the bar within the window first and scroll only when it
// cannot move; each moves by exactly 12 or not at all.
static void pageup(int, SDLMod)
{
    if (selector.selcursor >= pagestep)
        selector.selcursor -= pagestep;
    else if (selector.seltop >= pagestep)
        selector.seltop -= pagestep;
}

static void pagedown(int, SDLMod)
{
    if (selector.selcursor + pagestep < lastrow)
        selector.selcursor += pagestep;
    else if (selector.seltop + pagestep < maxtop)
        selector.seltop += pagestep;
}

// Alt+Return first, then in the order of the README's table.
const keyrec selectorkeys[selectorkeycount] = {
    {SDLK_RETURN, KMOD_ALT, 0, fullscreen, 0},
    {SDLK_UP, 0, 0, up, 0},
    {SDLK_DOWN, 0, 0, down, 0},
    {SDLK_HOME, 0, 0, home, 0},
    {SDLK_END, 0, 0, end, 0},
    {SDLK_PAGEUP, 0, 0, pageup, 0},
    {SDLK_PAGEDOWN, 0, 0, pagedown, 0},
    {SDLK_RETURN, 0, 0, choose, 0},
    {SDLK_s, 0, 0, choose, 1},
    {SDLK_ESCAPE, 0, 0, leave, 0},
};

void selectorkey(SDLKey sym, SDLMod mod)
{
    bounds();
    if (const keyrec *k = findkey(selectorkeys, sym, mod))
        k->action(k->arg, mod);
}

bool selectfile(std::string &filename)
{
    selector.selresult = 0;
    clearscreen();
    selector.recordflag = false;
    while (selector.selresult != chosen && selector.selresult != escaped) {
        drawselector();
        refreshscreen();
        if (pollkey())
            selectorkey(console.lastevent.key.keysym.sym, SDLMod(console.lastevent.key.keysym.mod));  // a plain word in the web page's SDL
        SDL_Delay(50);
    }
    filename = selector.dircount ? selector.dirlist[selector.seltop + selector.selcursor].name : "";
    selector.choicename = splitpath(filename).first;
    return selector.selresult != escaped;
}
