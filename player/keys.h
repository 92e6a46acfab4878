// The keys of the play screen: the play position, the end, mutes and the
// engine's switches, the lower view, full screen and the waveform editor.
#pragma once

#include <SDL.h>

// One key, then the edited wave slot is rebuilt, whatever the key.
void playerkey(SDLKey sym, SDLMod mod);
