// Keys, through SDL's event queue: one event per call, and callers compare
// SDL key symbols and modifier masks themselves.
//
// The keys the program reacts to, with their SDL 1.2 symbols: Backspace 8,
// Tab 9, Return 13 (the main block's only; with Alt it toggles full
// screen), Escape 27, Space 32, the digits 1..8 49..56, the letters E 101,
// I 105, O 111, P 112, Q 113, R 114, S 115, T 116, W 119, X 120, and the
// cursor block: Up 273, Down 274, Right 275, Left 276, Home 278, End 279,
// Page Up 280, Page Down 281. A symbol names the key, not the character:
// Shift+S is still 115. The keypad has symbols of its own.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "console/console.h"

// The web page's SDL layer numbers keys without a character the later way
// (its scan code + 1024: Up is 1106); the program names keys by symbol
// alone, so only these numbers differ there.
#ifndef __EMSCRIPTEN__
static_assert(SDLK_BACKSPACE == 8 && SDLK_TAB == 9 && SDLK_RETURN == 13 && SDLK_ESCAPE == 27 &&
              SDLK_SPACE == 32 && SDLK_1 == 49 && SDLK_8 == 56 && SDLK_e == 101 && SDLK_s == 115 &&
              SDLK_x == 120 && SDLK_UP == 273 && SDLK_DOWN == 274 && SDLK_RIGHT == 275 &&
              SDLK_LEFT == 276 && SDLK_HOME == 278 && SDLK_END == 279 && SDLK_PAGEUP == 280 &&
              SDLK_PAGEDOWN == 281);
#endif

// Either key of a pair counts.
static_assert(KMOD_SHIFT == 0x0003 && KMOD_CTRL == 0x00C0 && KMOD_ALT == 0x0300);

// A row of a screen's key table: the key, the modifiers of which one must
// be held (0: any or none), the modifiers its action tells apart (0: none;
// what the key lists must name), and the action with its argument (a
// voice, a field, a half, a wave slot, a choice).
struct keyrec {
    SDLKey sym;
    uint16_t needs;
    uint16_t reads;
    void (*action)(int arg, SDLMod mod);
    int arg;
};

// The first row of sym whose modifiers are held, so that Alt+Return is
// found before Return when it comes first; null where no row is.
template <int count>
const keyrec *findkey(const keyrec (&table)[count], SDLKey sym, SDLMod mod)
{
    for (const keyrec &k : table)
        if (k.sym == sym && (k.needs == 0 || (mod & k.needs)))
            return &k;
    return nullptr;
}

// Takes one event; true when it was a key press, whose symbol and modifiers
// are then in lastevent.key.keysym. Never waits.
bool pollkey();

// Polls every 50 ms until a key is pressed; the key is consumed.
void waitkey();

// Alt+Return, the full-screen toggle of every screen that takes keys:
// switches between the window and full screen and says it did; any other
// key is left to the screen.
bool fullscreenkey(SDLKey sym, SDLMod mod);
