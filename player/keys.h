// The keys of the play screen: the play position, the end, mutes and the
// engine's switches, the lower view, full screen and the waveform editor.
// One table holds them all; the keys act through it alone, and the README's
// and the manual page's key lists are held to it (tests/documentedkeys.py).
#pragma once

#include <SDL.h>

#include "console/keyboard.h"

// Searched in order: the first row of the key whose modifiers are held
// acts, so Alt+Return comes before Return.
constexpr int playerkeycount = 27;
extern const keyrec playerkeys[playerkeycount];

// One key, then the edited wave slot is rebuilt, whatever the key.
void playerkey(SDLKey sym, SDLMod mod);
