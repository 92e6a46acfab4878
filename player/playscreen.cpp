#include "player/playscreen.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/editor.h"
#include "player/keys.h"
#include "player/lowerview.h"
#include "player/heard.h"
#include "player/readouts.h"
#include "player/tune.h"
#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

// Code page 437: 0xDB full block, 0xB2 dark, 0xB1 medium, 0xB0 light shade.
const char titleline[titlewidth + 1] = "\xDB\xDB QUORAL Tonebridge_w32 b20080516                "
                                       "QUick ORgAn pLayer \xDB\xDB\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB0";
static_assert(sizeof titleline == titlewidth + 1);

// Attenuation codes 0..3 as the brackets round a voice's pitch.
static const char leftbrackets[5] = "[(< ";
static const char rightbrackets[5] = "])> ";

// Attributes of the play screen.
enum : uint8_t {
    whiteonblack = 0x0F,
    greyonblack = 0x07,
    lightblueonblack = 0x09,
    bandtext = 0x1F,
    bandfade = 0x17,
    bandedge = 0x18,
    bandblank = 0x10,
    readout = 0xF0,
    readoutfolding = 0xF8,
    voicerowattr = 0x70,
    noisenote = 0x7F,
    volumereadout = 0x71,
    widthreadout = 0x72,
    cutoffreadout = 0x74,
    barcolours = 0x78,  // + 1 blue, 2 green, 4 red
};

constexpr uint16_t lowerhalf = 0xDC, upperhalf = 0xDF;
constexpr uint8_t bandrow = 4, firstvoicerow = 7, readoutrow = 49;

static void fillrow(int row, uint16_t cell)
{
    for (int x = 0; x < screencols; x++)
        console.textscreen[row * screencols + x] = cell;
}

void setupscreen()
{
    console.textattr = greyonblack;
    clearscreen();
    console.textattr = whiteonblack;
    writetext(std::string_view(titleline, titlewidth));
    console.textattr = greyonblack;
    writeline(std::string("Playing ") + songinfo.filename + " at " + numtostr(songinfo.framerate) + "hz on Morvex" +
              numtostr(songinfo.lastvoice + 1) + " (" + numtostr(engine.samplerate / 1000) + "khz)");

    player.widecols = songinfo.lastvoice < 4;
    player.colwidth = uint8_t(screencols / (songinfo.lastvoice + 1));
    player.barleft = player.widecols ? 7 : 4;
    player.barstep = player.widecols ? 3 : 2;

    // The audio device is open but paused: nothing advances the phases now.
    for (int v = 0; v <= songinfo.lastvoice; v++)
        poke(oscillators[v].phase, 0u);

    fillrow(3, lightblueonblack << 8 | lowerhalf);
    fillrow(5, lightblueonblack << 8 | upperhalf);
    fillrow(6, whiteonblack << 8 | lowerhalf);
    fillrow(8 + songinfo.lastvoice, whiteonblack << 8 | upperhalf);
    fillrows(17, 33, 0);
    player.scopescale = 1;
}

static void setattr(int x, int y, uint8_t attr)
{
    uint16_t &cell = console.textscreen[y * screencols + x];
    cell = uint16_t(attr << 8 | (cell & 0xFF));
}

// Every third pass the band moves one column left: the title enters at the
// right edge in dark grey, brightens, runs white through the middle and
// fades out on the left, followed by 80 blank columns before it returns.
// The last character of the title never enters.
static void titleband()
{
    if (++player.scrolltick != 3)
        return;
    player.scrolltick = 0;
    if (++player.scrollpos >= songinfo.titlelen + 80u)
        player.scrollpos = 1;
    shiftrowleft(bandrow);
    for (int x : {0, 1, 78})
        setattr(x, bandrow, bandedge);
    for (int x : {2, 3, 4, 5, 74, 75, 76, 77})
        setattr(x, bandrow, bandfade);
    console.textscreen[bandrow * screencols + 79] =
        player.scrollpos < songinfo.titlelen ? uint16_t(bandedge << 8 | uint8_t(songinfo.title[player.scrollpos - 1]))
                                      : uint16_t(bandblank << 8);
}

static void voicerow(int v)
{
    const voicerec r = heard.regs[v];
    gotoxy(0, uint8_t(firstvoicerow + v));
    console.textattr = voicerowattr;
    writetext(numtostr(v + 1));
    console.textattr = r.pitch & 0x800 ? noisenote : voicerowattr;
    writetext(r.volume > 0 ? notenames[(r.pitch >> 4) & 15] + numtostr((r.pitch >> 8) & 7) : "===");
    console.textattr = voicerowattr;
    writetext(std::string(1, leftbrackets[r.pitch >> 14]) + hex3(r.pitch & 0x7FF) + rightbrackets[(r.pitch >> 12) & 3] +
              hex2(r.control));
    console.textattr = volumereadout;
    writetext(hex2(r.volume));
    console.textattr = widthreadout;
    writetext(hex2(r.pulsewidth));
    console.textattr = cutoffreadout;
    writetext(hex2(r.cutoff));

    // Overlapping bars from the left: volume blue, pulse width green, the
    // cutoff turned round red (an open filter shows none).
    for (int j = 0; j < 63; j++) {
        const int c = ((r.volume >> 2) > j ? 1 : 0) | ((r.pulsewidth >> 2) > j ? 2 : 0) |
                      (((255 - r.cutoff) >> 2) > j ? 4 : 0);
        console.textattr = c ? uint8_t(barcolours + c) : uint8_t(voicerowattr);
        writetext("-");
    }
}

void playpass()
{
    gotoxy(0, 0);
    console.textattr = peek(engine.pulsefold) ? readoutfolding : readout;
    writetext(hex2(uint8_t(player.scrollstep + 1)));

    console.textattr = bandtext;
    hearnow();
    player.shownframe = heard.frame;
    titleband();
    draweditor();

    console.textattr = greyonblack;
    writeat(69, 1, mmss(player.shownframe / songinfo.framerate) + "/" + mmss(songinfo.framecount / songinfo.framerate));

    for (int v = 0; v <= songinfo.lastvoice; v++) {
        voicerow(v);
        if (player.graphview)
            historycolumn(v);
    }

    // The played time is part of every picture shown, but blank in the
    // cells between two refreshes.
    console.textattr = greyonblack;
    writeat(74, readoutrow, std::string(" ") + mmss(heard.elapsed / elapsedunits));
    refreshscreen();
    writeat(74, readoutrow, "      ");

    lowerupkeep();
    if (pollkey())
        playerkey(console.lastevent.key.keysym.sym, SDLMod(console.lastevent.key.keysym.mod));  // a plain word in the web page's SDL
    if (player.shownframe < player.scrollframe)
        resetlower();
}
