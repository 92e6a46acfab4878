#include "player/lowerview.h"

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "player/editor.h"
#include "player/heard.h"
#include "player/readouts.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

constexpr uint8_t headingrow = 17, noterow = 48, lowerrows = 33;
constexpr int scopetop = 136, scopebottom = 391, scopecentre = 264;

// Trace colour by loudness (|v| >> 4): light green, then yellow, then
// light red near the edges of the band.
static const uint8_t tracecolours[8] = {10, 10, 10, 10, 10, 14, 14, 12};

// Note text and bars: the text reads the frame's registers, the bars the
// oscillator as decoded (after muting and folding), so a muted voice keeps
// its note but loses its blue bar.
void historycolumn(int v)
{
    const uint8_t x0 = uint8_t(v * player.colwidth);
    console.textattr = 0x07;
    writeat(x0, headingrow, player.widecols ? "Frq\xDCWf\xDCVl\xDCPw\xDC" "Co" : "FqWfVlPwCo");

    const voicerec &r = heard.regs[v];
    const uint16_t pitch = r.pitch;
    const uint8_t volume = r.volume;
    std::string text;
    if (volume > 0)
        text = notenames[((pitch >> 4) & 15) + (player.widecols ? 0 : 16)] + numtostr((pitch >> 8) & 7);
    else
        text = player.widecols ? "===" : "==";
    if (player.widecols)
        text += ' ';
    text += hex2(r.control);
    console.textattr = volume < 48 ? 0x08 : volume < 128 ? 0x07 : 0x0F;
    writeat(x0, noterow, text);

    const uint8_t values[3] = {heard.volume[v], heard.pulsewidth[v], uint8_t(255 - heard.cutoff[v])};
    for (int k = 0; k < 3; k++) {
        const int column = x0 + player.barleft + k * player.barstep, height = values[k] >> 3;
        const uint16_t background = uint16_t((1 << k) << 12);
        for (int row = noterow; row > noterow - height; row--)
            for (int c = column; c < column + 2; c++) {
                uint16_t &cell = console.textscreen[row * screencols + c];
                cell = (cell & 0x0FFF) | background;
            }
    }
}

static void clearscopepixels()
{
    memset(console.pixelbuf + scopetop * pixelwidth, 0, (scopebottom - scopetop + 1) * pixelwidth);
}

// History: grey half-lines under the headings and over the readout row,
// the bars taken off again (they showed in the refresh just made), and one
// row of scroll when the position has moved on far enough.
static void historyupkeep()
{
    for (uint8_t x = 0; x < screencols; x++) {
        plotpixel(x, 35, 7);
        plotpixel(x, 98, 7);
    }
    clearbackground(18, 31);
    if (int64_t(player.shownframe) - int64_t(player.scrollframe) > player.scrollstep) {
        player.scrollframe = player.shownframe;
        scrollrowsup(19, 30);
    }
}

// A buffer's worth of the left channel across 640 columns, and the edited
// wave slot over it. It is painted after the refresh over cells that stay
// empty, so it shows at the next pass's refresh.
static void scopeupkeep()
{
    fillrows(headingrow, lowerrows, 0);
    clearscopepixels();
    uint32_t count;
    const int16_t *scope = heardscope(count);
    for (int x = 0; x < pixelwidth; x++) {
        int v = peek(scope[uint32_t(x) * count / pixelwidth]) / player.scopescale;
        if (v > 127 || v < -127) {
            player.scopescale++;
            v = 0;
        }
        console.pixelbuf[scopetop * pixelwidth + x] = textcolours[7];
        console.pixelbuf[scopebottom * pixelwidth + x] = textcolours[7];
        console.pixelbuf[(scopecentre - v) * pixelwidth + x] = textcolours[tracecolours[(abs(v) >> 4) & 7]];
        if (x >= 64 && x <= 575)
            console.pixelbuf[(scopebottom - wavetable[player.editslot][x - 64]) * pixelwidth + x] = textcolours[12];
    }
}

void lowerupkeep()
{
    if (player.graphview)
        historyupkeep();
    else
        scopeupkeep();
}

// Neither view leaves anything behind in the other.
void toggleview()
{
    player.graphview = !player.graphview;
    fillrows(headingrow, lowerrows, 0);
    clearscopepixels();
}

void resetlower()
{
    player.scrollframe = player.shownframe;
    fillrows(headingrow, lowerrows, 0);
    player.scopescale = 1;
}
