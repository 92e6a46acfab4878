#include "player/editor.h"

#include <utility>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/lowerview.h"
#include "player/playscreen.h"
#include "song/song.h"
#include "synth/sequencer.h"
#include "synth/crossthread.h"
#include "synth/tables.h"


static const char *const kindnames[4] = {"SIN ", "COS ", "SAW ", "SQR "};
static const char *const envnames[4] = {"MAX ", "RUP ", "RDN ", "TRI "};

// Periods (mult + 1) / 2 with one decimal, the gain in sixteenths with its
// sign of inversion, and the names of the waveform and envelope.
std::string partialtext(const partialrec &p)
{
    const int periods = (p.mult + 1) * 5, gain = p.amp & 63;
    return std::string{hexdigits[periods / 10], '.', hexdigits[periods % 10], ' ', p.amp & 0x40 ? '-' : '+',
                       hexdigits[gain / 10], hexdigits[gain % 10], ' '} +
           kindnames[p.kind & 3] + envnames[p.env & 3];
}

std::string partialhex(const partialrec &p)
{
    std::string text;
    for (uint8_t b : {p.mult, p.amp, p.kind, p.env}) {
        text += '0';
        text += hex2(b);
        text += ' ';
    }
    return text;
}

// The definition as the 16 bytes the keys address.
static uint8_t *definition()
{
    return reinterpret_cast<uint8_t *>(engine.wavedefs[player.editslot]);
}

// Two blocks, one per half of the edited definition; the half the digit
// keys change is the bright one.
void draweditor()
{
    for (int half = 0; half < 2; half++) {
        const partialrec *p = engine.wavedefs[player.editslot] + 2 * half;
        const uint8_t x = half ? 44 : 4;
        console.textattr = player.edithalf == half ? 0x07 : 0x08;
        writeat(x, 14, "oct amp wav env  oct amp wav env");
        writeat(x, 15, partialtext(p[0]) + " " + partialtext(p[1]));
        writeat(x, 16, partialhex(p[0]) + " " + partialhex(p[1]));
    }
    console.textattr = 0x07;
}

// The editor's random bytes continue the generator that made the noise, so
// the same keys give the same waveforms on every run.
static void randomise(int from)
{
    for (int i = from; i < from + 8; i++)
        definition()[i] = randombyte();
}

static void clearbytes(int from)
{
    for (int i = from; i < from + 8; i++)
        definition()[i] = 0;
}

void playerkey(SDLKey sym, SDLMod mod)
{
    const uint32_t frame = peek(playstate.frame);
    switch (sym) {
    case SDLK_BACKSPACE: poke(engine.pulsefold, !peek(engine.pulsefold)); break;
    case SDLK_TAB: toggleview(); break;
    case SDLK_RETURN:
        if (mod & KMOD_ALT)
            setvideomode(true);
        else
            poke(playstate.frame, 0u);
        break;
    case SDLK_ESCAPE: poke(playstate.ended, true); break;
    case SDLK_SPACE: player.edithalf = 1 - player.edithalf; break;
    case SDLK_1: case SDLK_2: case SDLK_3: case SDLK_4:
    case SDLK_5: case SDLK_6: case SDLK_7: case SDLK_8: {
        // Bytes wrap; the rebuild below clears the bits the builder does not
        // read, so a step of 64 only flips the invert bit of a gain.
        const uint8_t step = mod & KMOD_CTRL ? 64 : 1;
        uint8_t &b = definition()[player.edithalf * 8 + (sym - SDLK_1)];
        b = uint8_t(mod & KMOD_SHIFT ? b - step : b + step);
        break;
    }
    case SDLK_e: randomise(0); break;
    case SDLK_r: randomise(8); break;
    case SDLK_q: clearbytes(0); break;
    case SDLK_w: clearbytes(8); break;
    case SDLK_i: poke(engine.mutes[0], !peek(engine.mutes[0])); break;
    case SDLK_o: poke(engine.mutes[1], !peek(engine.mutes[1])); break;
    case SDLK_p: poke(engine.mutes[2], !peek(engine.mutes[2])); break;
    case SDLK_t:
        for (int k = 0; k < 8; k++)
            std::swap(definition()[k], definition()[8 + k]);
        break;
    case SDLK_x: poke(engine.syncring, !peek(engine.syncring)); break;
    case SDLK_UP: player.editslot = 0; break;
    case SDLK_DOWN: player.editslot = 1; break;
    case SDLK_RIGHT:
        poke(playstate.frame, frame + songinfo.framerate < songinfo.framecount ? frame + songinfo.framerate : 0);
        break;
    case SDLK_LEFT: poke(playstate.frame, frame > songinfo.framerate ? frame - songinfo.framerate : 0); break;
    default: break;
    }
    buildwave(player.editslot);
}
