/*
 * Turns key presses on the play screen into changes of the player's state, through small handlers
 * of one signature that a single table pairs with keys and an integer argument. playerkey finds
 * the row, runs its handler and then rebuilds the edited wave slot. Position, end flag, mutes and
 * switches go through peek and poke because the audio thread shares them; the view and editor
 * handlers call their modules or set player fields directly.
 */
#include "player/keys.h"

#include "console/keyboard.h"
#include "player/editor.h"
#include "player/lowerview.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/sequencer.h"
#include "synth/wavebuild.h"

// The switches and the position are the audio thread's to read at the next
// frame; a key never moves the position past the end of the song.

// Alt+Return is the console's, the same on every screen.
static void fullscreen(int, SDLMod mod)
{
    fullscreenkey(SDLK_RETURN, mod);
}

static void stop(int, SDLMod)
{
    // While the position is short of framecount, playsong then closes the device without waiting
    // in playout.
    poke(playstate.ended, true);
}

static void tostart(int, SDLMod)
{
    poke(playstate.frame, 0u);
}

static void secondback(int, SDLMod)
{
    const uint32_t frame = peek(playstate.frame);
    // The test keeps the unsigned subtraction from wrapping: at 50 frames a second, frame 120 goes
    // to 70 and frame 30 to 0.
    poke(playstate.frame, frame > songinfo.framerate ? frame - songinfo.framerate : 0);
}

static void secondforward(int, SDLMod)
{
    const uint32_t frame = peek(playstate.frame);
    // A jump that would reach framecount goes to the start instead: with 1000 frames at 50 a
    // second, 949 goes to 999 but 950 to 0.
    poke(playstate.frame, frame + songinfo.framerate < songinfo.framecount ? frame + songinfo.framerate : 0);
}

static void mute(int voice, SDLMod)
{
    poke(engine.mutes[voice], !peek(engine.mutes[voice]));
}

static void syncring(int, SDLMod)
{
    poke(engine.syncring, !peek(engine.syncring));
}

static void pulsefold(int, SDLMod)
{
    poke(engine.pulsefold, !peek(engine.pulsefold));
}

static void view(int, SDLMod)
{
    toggleview();
}

static void editslot(int slot, SDLMod)
{
    player.editslot = uint8_t(slot);
}

static void otherhalf(int, SDLMod)
{
    player.edithalf = 1 - player.edithalf;
}

// Shift steps down, Ctrl by 64.
static void step(int field, SDLMod mod)
{
    stepfield(field, mod & KMOD_SHIFT, mod & KMOD_CTRL);
}

static void rollhalf(int half, SDLMod)
{
    randomhalf(half);
}

static void emptyhalf(int half, SDLMod)
{
    clearhalf(half);
}

static void exchange(int, SDLMod)
{
    swaphalves();
}

constexpr uint16_t stepmods = KMOD_SHIFT | KMOD_CTRL;

// Alt+Return first, then in the order of the README's table.
const keyrec playerkeys[playerkeycount] = {
    {SDLK_RETURN, KMOD_ALT, 0, fullscreen, 0},
    {SDLK_ESCAPE, 0, 0, stop, 0},
    {SDLK_RETURN, 0, 0, tostart, 0},
    {SDLK_LEFT, 0, 0, secondback, 0},
    {SDLK_RIGHT, 0, 0, secondforward, 0},
    {SDLK_i, 0, 0, mute, 0},
    {SDLK_o, 0, 0, mute, 1},
    {SDLK_p, 0, 0, mute, 2},
    {SDLK_x, 0, 0, syncring, 0},
    {SDLK_BACKSPACE, 0, 0, pulsefold, 0},
    {SDLK_TAB, 0, 0, view, 0},
    {SDLK_UP, 0, 0, editslot, 0},
    {SDLK_DOWN, 0, 0, editslot, 1},
    {SDLK_SPACE, 0, 0, otherhalf, 0},
    {SDLK_1, 0, stepmods, step, 0},
    {SDLK_2, 0, stepmods, step, 1},
    {SDLK_3, 0, stepmods, step, 2},
    {SDLK_4, 0, stepmods, step, 3},
    {SDLK_5, 0, stepmods, step, 4},
    {SDLK_6, 0, stepmods, step, 5},
    {SDLK_7, 0, stepmods, step, 6},
    {SDLK_8, 0, stepmods, step, 7},
    {SDLK_e, 0, 0, rollhalf, 0},
    {SDLK_r, 0, 0, rollhalf, 1},
    {SDLK_q, 0, 0, emptyhalf, 0},
    {SDLK_w, 0, 0, emptyhalf, 1},
    {SDLK_t, 0, 0, exchange, 0},
};

void playerkey(SDLKey sym, SDLMod mod)
{
    if (const keyrec *k = findkey(playerkeys, sym, mod))
        k->action(k->arg, mod);
    // This follows the action, so Up and Down rebuild the slot just chosen, and edited definition
    // bytes reach its waveform.
    buildwave(tune, player.editslot);
}
