#include "shell/recordselected.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"
#include "player/tune.h"
#include "record/outfile.h"
#include "selector/selectscreen.h"
#include "shell/recorder.h"
#include "shell/startup.h"
#include "song/song.h"
#include "synth/sequencer.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// In the web page the recording is in the page's memory; the page offers
// it as a download.
EM_JS(void, pagerecorded, (const char *name), { if (Module.recorded) Module.recorded(UTF8ToString(name)); });

// A tab holds less than a disk: before the work the page may refuse a
// recording of this many bytes, and says why itself.
EM_JS(int, pagemayrecord, (const char *song, double bytes), {
    return Module.mayrecord ? Module.mayrecord(UTF8ToString(song), bytes) : 1;
});
#endif

constexpr uint8_t progressattr = 0x2F;  // white on green
constexpr uint8_t rejectattr = 0x4F;    // white on red
constexpr uint8_t boxrow = 25;

recordprogressrec recordprogress = {SDL_GetTicks, 0};

// Counted in 32 bits and shown in 8: a very long song's count wraps.
uint8_t recordpercent(uint32_t frame, uint32_t framecount)
{
    return uint8_t(frame * 100u / framecount);
}

// Keys pressed while a recording runs wait for the selector, as keys do
// while it draws: with each picture the recording takes the events that
// came since the last, Escape stops it, other key presses are held in the
// order they came, and when the list comes back they go back into the
// queue, ahead of what came after them. SDL 1.2's queue holds 128 events;
// the first 64 keys are kept (a key held down repeats every 30 ms).
constexpr size_t mostheld = 64;
static SDL_Event heldkeys[mostheld];
static size_t heldcount;

static void holdkey(const SDL_Event &e)
{
    if (heldcount < mostheld)
        heldkeys[heldcount++] = e;
}

// Whether Escape is among the events that came, up to it; the rest (key
// releases, the mouse) is dropped, as the selector drops it.
static bool escapepressed()
{
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
        if (e.type != SDL_KEYDOWN)
            continue;
        if (e.key.keysym.sym == SDLK_ESCAPE)
            return true;
        holdkey(e);
    }
    return false;
}

// What is still queued came after the held keys: its key presses go behind
// them, the rest (releases, the mouse) is dropped, as the selector drops it.
static void putbackkeys()
{
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1)
        if (e.type == SDL_KEYDOWN)
            holdkey(e);
    for (size_t i = 0; i < heldcount; i++)
        SDL_PushEvent(&heldkeys[i]);
    heldcount = 0;
}

// Escape gives a recording up: the unfinished file goes, whatever stood at
// the name stays as it was, and the list comes back once the box is seen,
// with the keys pressed before Escape still to come.
static void stoprecording()
{
    console.textattr = 7;
    abandonoutfile();
    messagebox("Recording Stopped", progressattr, true);
    putbackkeys();
    playstate.looping = true;
}

// The three digits of the percentage replace the "000" that opens the box
// text. The percentage is the position after each block, so the last one
// runs past 100 by the part of the block after the song's end.
//
// The WAV file is always a new file beside the song that takes the name
// NAME.wav when complete: whatever stood there (a link, a FIFO) is replaced
// as a name, never written through or waited on.
void recordselected()
{
    const uint8_t x =
        messagebox("000%|Recording " + songinfo.filename + " to " + selector.choicename + ".wav", progressattr, false);
    checkread(readsong(songinfo));
    createwav((selector.choicename + ".wav").c_str(), false);
    playstate.ended = false;
    playstate.looping = false;

    const songoutcome outcome = loadsong(tune);
    if (outcome != songoutcome::accepted) {
        closerejected();
        if (const char *text = rejectiontext(outcome))
            messagebox(text, rejectattr, true);
        return;
    }

    // A recording a WAV header cannot say is refused as a rejected song is,
    // before the work, but nothing is left at the name.
    streamrec stream;
    startstream(tune, stream, 0);
    const uint64_t blocks = streamblocks(stream);
    if (pastwavlimit(blocks)) {
        abandonoutfile();
        messagebox(wavovertext, rejectattr, true);
        return;
    }
#ifdef __EMSCRIPTEN__
    // Refused by the page, whose line says why, the recording is given up
    // as Escape gives it up, before its first block.
    if (!pagemayrecord(songinfo.filename.c_str(), double(wavheadersize + blocks * recordblock))) {
        stoprecording();
        return;
    }
#endif
    writewavheader(blocks);
    console.textattr = progressattr;
    recordprogress.pictures = 0;
    // The box as messagebox showed it is the first picture.
    uint32_t shownat = recordprogress.clock();
    while (!streamended(stream)) {
        recordblockout(stream);
        // A picture, the digits and the events cost many times what a block
        // does: they come at the pace of the pictures, each picture with the
        // latest block's digits, the last one before Done.
        if (!streamended(stream) && recordprogress.clock() - shownat < progressinterval)
            continue;
        const uint8_t p = recordpercent(playstate.frame, songinfo.framecount);
        writeat(x + 1, boxrow, std::string(1, char('0' + p / 100)));
        writeat(x + 2, boxrow, std::string(1, char('0' + p / 10 % 10)));
        writeat(x + 3, boxrow, std::string(1, char('0' + p % 10)));
        refreshscreen();
        recordprogress.pictures++;
        shownat = recordprogress.clock();
        if (escapepressed()) {
            stoprecording();
            return;
        }
    }
    console.textattr = 7;
    messagebox("Recording Done", progressattr, false);
    closewav(true);
#ifdef __EMSCRIPTEN__
    pagerecorded((selector.choicename + ".wav").c_str());
#endif
    putbackkeys();
    playstate.looping = true;
}
