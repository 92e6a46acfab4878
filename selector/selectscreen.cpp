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
    console.textattr = isdir ? 0x08 : 0x07;
    if (row == selector.selcursor + firstlistrow) {
        console.textattr = selector.dirlist[selector.seltop + selector.selcursor].isdir ? 0x1C : 0x9C;
        gotoxy(0, row);
        cleartoeol();
    }
    gotoxy(uint8_t(39 - caption.size() / 2), row);
    writeline(caption);
    console.textattr = 0x07;
}

void drawselector()
{
    clearscreen();
    console.textattr = 0x0F;
    writeline(std::string_view(selectortitle, 80));
    console.textattr = 0x08;
    bounds();
    for (int i = 0; i <= lastrow; i++) {
        const dirrec &e = selector.dirlist[selector.seltop + i];
        drawentry(uint8_t(firstlistrow + i), e.caption, e.isdir);
    }
}

// Return and S on a directory enter it and select its first entry; on a
// song file they choose it. With an empty list there is nothing to act on.
static void choose(bool record)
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
    selector.recordflag = record;
    selector.selresult = chosen;
}

// Page keys move the bar within the window first and scroll only when it
// cannot move; each moves by exactly 12 or not at all.
void selectorkey(SDLKey sym, SDLMod mod)
{
    bounds();
    if (fullscreenkey(sym, mod))
        return;
    switch (sym) {
    case SDLK_RETURN: choose(false); break;
    case SDLK_s: choose(true); break;
    case SDLK_ESCAPE: selector.selresult = escaped; break;
    case SDLK_UP:
        if (selector.selcursor > 0)
            selector.selcursor--;
        else if (selector.seltop > 0)
            selector.seltop--;
        break;
    case SDLK_DOWN:
        if (selector.selcursor < lastrow)
            selector.selcursor++;
        else if (selector.seltop < maxtop)
            selector.seltop++;
        break;
    case SDLK_HOME:
        selector.seltop = 0;
        selector.selcursor = 0;
        break;
    case SDLK_END:
        if (lastrow >= 0) {
            selector.seltop = uint16_t(maxtop);
            selector.selcursor = uint8_t(lastrow);
        }
        break;
    case SDLK_PAGEUP:
        if (selector.selcursor >= pagestep)
            selector.selcursor -= pagestep;
        else if (selector.seltop >= pagestep)
            selector.seltop -= pagestep;
        break;
    case SDLK_PAGEDOWN:
        if (selector.selcursor + pagestep < lastrow)
            selector.selcursor += pagestep;
        else if (selector.seltop + pagestep < maxtop)
            selector.seltop += pagestep;
        break;
    default: break;
    }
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
