#include "selector/selectscreen.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "selector/dirlist.h"

uint8_t listrows = 22;
uint16_t seltop;
uint8_t selcursor;
uint8_t selresult;
bool recordflag;
std::string choicename;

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
    if (listrows > dircount) {
        maxtop = 0;
        lastrow = dircount - 1;
    } else {
        maxtop = dircount - listrows;
        lastrow = listrows - 1;
    }
}

void drawentry(uint8_t row, const std::string &caption, bool isdir)
{
    textattr = isdir ? 0x08 : 0x07;
    if (row == selcursor + firstlistrow) {
        textattr = dirlist[seltop + selcursor].isdir ? 0x1C : 0x9C;
        gotoxy(0, row);
        cleartoeol();
    }
    gotoxy(uint8_t(39 - caption.size() / 2), row);
    writeline(caption);
    textattr = 0x07;
}

void drawselector()
{
    clearscreen();
    textattr = 0x0F;
    writeline(std::string_view(selectortitle, 80));
    textattr = 0x08;
    bounds();
    for (int i = 0; i <= lastrow; i++) {
        const dirrec &e = dirlist[seltop + i];
        drawentry(uint8_t(firstlistrow + i), e.caption, e.isdir);
    }
}

// Return and S on a directory enter it and select its first entry; on a
// song file they choose it. With an empty list there is nothing to act on.
static void choose(bool record)
{
    if (dircount == 0)
        return;
    const dirrec &e = dirlist[seltop + selcursor];
    if (e.isdir) {
        changedir(e.name);
        readdirectory();
        seltop = 0;
        selcursor = 0;
        return;
    }
    recordflag = record;
    selresult = chosen;
}

// Page keys move the bar within the window first and scroll only when it
// cannot move; each moves by exactly 12 or not at all.
void selectorkey(SDLKey sym, SDLMod mod)
{
    bounds();
    switch (sym) {
    case SDLK_RETURN:
        if (mod & KMOD_ALT)
            setvideomode(true);
        else
            choose(false);
        break;
    case SDLK_s: choose(true); break;
    case SDLK_ESCAPE: selresult = escaped; break;
    case SDLK_UP:
        if (selcursor > 0)
            selcursor--;
        else if (seltop > 0)
            seltop--;
        break;
    case SDLK_DOWN:
        if (selcursor < lastrow)
            selcursor++;
        else if (seltop < maxtop)
            seltop++;
        break;
    case SDLK_HOME:
        seltop = 0;
        selcursor = 0;
        break;
    case SDLK_END:
        if (lastrow >= 0) {
            seltop = uint16_t(maxtop);
            selcursor = uint8_t(lastrow);
        }
        break;
    case SDLK_PAGEUP:
        if (selcursor >= pagestep)
            selcursor -= pagestep;
        else if (seltop >= pagestep)
            seltop -= pagestep;
        break;
    case SDLK_PAGEDOWN:
        if (selcursor + pagestep < lastrow)
            selcursor += pagestep;
        else if (seltop + pagestep < maxtop)
            seltop += pagestep;
        break;
    default: break;
    }
}

bool selectfile(std::string &filename)
{
    selresult = 0;
    clearscreen();
    recordflag = false;
    while (selresult != chosen && selresult != escaped) {
        drawselector();
        refreshscreen();
        if (pollkey())
            selectorkey(lastevent.key.keysym.sym, lastevent.key.keysym.mod);
        SDL_Delay(50);
    }
    filename = dircount ? dirlist[seltop + selcursor].name : "";
    choicename = splitpath(filename).first;
    return selresult != escaped;
}
