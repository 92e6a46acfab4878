// Writes the key tables of the play screen and the selector, the ones the
// keys act through, a row a line: the screen, the key with the modifiers
// it needs ("Alt+Return"), and the modifiers its action tells apart. The
// names are the README's; tests/documentedkeys.py holds the README's and
// the manual page's key lists to these lines.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "player/keys.h"
#include "selector/selectscreen.h"

static const struct {
    SDLKey sym;
    const char *name;
} keynames[] = {
    {SDLK_BACKSPACE, "Backspace"}, {SDLK_TAB, "Tab"},     {SDLK_RETURN, "Return"},       {SDLK_ESCAPE, "Escape"},
    {SDLK_SPACE, "Space"},         {SDLK_UP, "Up"},       {SDLK_DOWN, "Down"},           {SDLK_LEFT, "Left"},
    {SDLK_RIGHT, "Right"},         {SDLK_HOME, "Home"},   {SDLK_END, "End"},             {SDLK_PAGEUP, "Page Up"},
    {SDLK_PAGEDOWN, "Page Down"},
};

// Digits and letters by their character, the others by name; a key
// without a name here shows its number, which no list documents.
static std::string keyname(SDLKey sym)
{
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return std::string(1, char('0' + (sym - SDLK_0)));
    if (sym >= SDLK_a && sym <= SDLK_z)
        return std::string(1, char('A' + (sym - SDLK_a)));
    for (const auto &k : keynames)
        if (k.sym == sym)
            return k.name;
    return "key " + std::to_string(int(sym));
}

// A pair by its name when either of its keys counts; anything else by its
// number, which no list documents.
static std::string modnames(uint16_t mods, const char *between)
{
    static const struct {
        uint16_t mask;
        const char *name;
    } names[] = {{KMOD_SHIFT, "Shift"}, {KMOD_CTRL, "Ctrl"}, {KMOD_ALT, "Alt"}};
    std::string text;
    for (const auto &m : names)
        if ((mods & m.mask) == m.mask) {
            text += text.empty() ? "" : between;
            text += m.name;
            mods = uint16_t(mods & ~m.mask);
        }
    if (mods)
        text += (text.empty() ? "" : between) + std::string("modifiers ") + std::to_string(mods);
    return text;
}

static void row(const char *screen, SDLKey sym, uint16_t needs, uint16_t reads)
{
    const std::string needed = modnames(needs, "+");
    printf("%s\t%s%s%s\t%s\n", screen, needed.c_str(), needed.empty() ? "" : "+", keyname(sym).c_str(),
           modnames(reads, " ").c_str());
}

int main()
{
    for (const keyrec &k : playerkeys)
        row("play screen", k.sym, k.needs, k.reads);
    for (const keyrec &k : selectorkeys)
        row("file selector", k.sym, k.needs, k.reads);
    return 0;
}
