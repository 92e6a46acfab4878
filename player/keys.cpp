#include "player/keys.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "player/editor.h"
#include "player/lowerview.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/sequencer.h"
#include "synth/wavebuild.h"

// The switches and the position are the audio thread's to read at the next
// frame; a key never moves the position past the end of the song.
void playerkey(SDLKey sym, SDLMod mod)
{
    const uint32_t frame = peek(playstate.frame);
    if (!fullscreenkey(sym, mod))
        switch (sym) {
        case SDLK_BACKSPACE: poke(engine.pulsefold, !peek(engine.pulsefold)); break;
        case SDLK_TAB: toggleview(); break;
        case SDLK_RETURN: poke(playstate.frame, 0u); break;
        case SDLK_ESCAPE: poke(playstate.ended, true); break;
        case SDLK_SPACE: player.edithalf = 1 - player.edithalf; break;
        case SDLK_1: case SDLK_2: case SDLK_3: case SDLK_4:
        case SDLK_5: case SDLK_6: case SDLK_7: case SDLK_8:
            stepfield(sym - SDLK_1, mod & KMOD_SHIFT, mod & KMOD_CTRL);
            break;
        case SDLK_e: randomhalf(0); break;
        case SDLK_r: randomhalf(1); break;
        case SDLK_q: clearhalf(0); break;
        case SDLK_w: clearhalf(1); break;
        case SDLK_i: poke(engine.mutes[0], !peek(engine.mutes[0])); break;
        case SDLK_o: poke(engine.mutes[1], !peek(engine.mutes[1])); break;
        case SDLK_p: poke(engine.mutes[2], !peek(engine.mutes[2])); break;
        case SDLK_t: swaphalves(); break;
        case SDLK_x: poke(engine.syncring, !peek(engine.syncring)); break;
        case SDLK_UP: player.editslot = 0; break;
        case SDLK_DOWN: player.editslot = 1; break;
        case SDLK_RIGHT:
            poke(playstate.frame, frame + songinfo.framerate < songinfo.framecount ? frame + songinfo.framerate : 0);
            break;
        case SDLK_LEFT: poke(playstate.frame, frame > songinfo.framerate ? frame - songinfo.framerate : 0); break;
        default: break;
        }
    buildwave(tune, player.editslot);
}
