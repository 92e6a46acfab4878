// The keys of the play screen: the play position, the end, mutes and the
// engine's switches, the lower view, full screen and the waveform editor.
// One table holds them all; the keys act through it alone, and the README's
// and the manual page's key lists are held to it (tests/documentedkeys.py).
#pragma once

#include <SDL.h>

#include <cstdint>

// One row: the key, the modifiers of which one must be held (0: any or
// none), the modifiers the action tells apart (0: none), and the action
// with its argument (a voice, a field, a half or a wave slot).
struct playerkeyrec {
    SDLKey sym;
    uint16_t needs;
    uint16_t reads;
    void (*action)(int arg, SDLMod mod);
    int arg;
};

// Searched in order: the first row of the key whose modifiers are held
// acts, so Alt+Return comes before Return.
constexpr int playerkeycount = 27;
extern const playerkeyrec playerkeys[playerkeycount];

// One key, then the edited wave slot is rebuilt, whatever the key.
void playerkey(SDLKey sym, SDLMod mod);
