#include "shell/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/failure.h"
#include "shell/startup.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"

uint8_t recordbuf[recordblock];

static void check(int err)
{
    if (err) {
        errno = err;
        systemfailure();
    }
}

void createwav(const char *path, bool streams)
{
    reporter.cleanup = discardwav;
    check(openwav(path, streams));
}

void writewavheader(uint64_t blocks)
{
    const std::array<uint8_t, wavheadersize> h = wavheader(blocks * recordblock);
    check(writewav(h.data(), h.size()));
}

void closewav(bool complete)
{
    check(finishwav(complete));
}

void recordblockout()
{
    renderaudio(nullptr, recordbuf, recordblock);
    check(writewav(recordbuf, recordblock));
}

void closeandquit(const char *message, bool complete)
{
    closewav(complete);
    if (message)
        fprintf(reporter.messages, "%s\n", message);
    exit(0);
}

// The song is read before anything is written, so a song that cannot be
// read leaves nothing behind. The lines go to standard error when standard
// output carries the recording, so nothing mixes into the sound.
void recordbatch(const char *song, const char *wavpath)
{
    if (isstandardoutput(wavpath))
        reporter.messages = stderr;
    fprintf(reporter.messages, "Recording %s to %s\n", song, wavpath);
    if (samefile(song, wavpath)) {
        fprintf(reporter.messages, "?WAV Is The Song  ERROR\n");
        exit(wavisthesong);
    }
    songinfo.filename = song;
    checkread(readsong());
    createwav(wavpath, true);

    const songoutcome outcome = parsesong();
    if (outcome != songoutcome::accepted) {
        writewavheader(0);
        closeandquit(rejectiontext(outcome), false);
    }

    startrecording();
    const uint64_t blocks = recordblocks();
    writewavheader(blocks);
    for (uint64_t i = 0; i < blocks; i++)
        recordblockout();
    closeandquit("Recording Done", true);
}
