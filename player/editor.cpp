#include "player/editor.h"

#include <utility>

#include "console/output.h"
#include "console/screen.h"
#include "player/readouts.h"
#include "player/tune.h"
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
void randomhalf(int half)
{
    for (int i = 8 * half; i < 8 * half + 8; i++)
        definition()[i] = randombyte(tune);
}

void clearhalf(int half)
{
    for (int i = 8 * half; i < 8 * half + 8; i++)
        definition()[i] = 0;
}

void swaphalves()
{
    for (int k = 0; k < 8; k++)
        std::swap(definition()[k], definition()[8 + k]);
}

// Bytes wrap; the rebuild clears the bits the builder does not read, so a
// step of 64 only flips the invert bit of a gain.
void stepfield(int field, bool down, bool big)
{
    const uint8_t step = big ? 64 : 1;
    uint8_t &b = definition()[player.edithalf * 8 + field];
    b = uint8_t(down ? b - step : b + step);
}
