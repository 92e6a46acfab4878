#include "shell/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/tune.h"
#include "record/interrupts.h"
#include "record/outfile.h"
#include "record/pathkind.h"
#include "shell/failure.h"
#include "shell/startup.h"
#include "song/song.h"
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
    reporter.cleanup = discardoutfile;
    check(openoutfile(path, streams));
}

void writewavheader(uint64_t blocks)
{
    const std::array<uint8_t, wavheadersize> h = wavheader(engine.samplerate, blocks * recordblock);
    check(reserveoutfile(wavheadersize + blocks * recordblock));
    check(writeoutfile(h.data(), h.size()));
}

void closewav(bool complete)
{
    check(finishoutfile(complete));
}

void recordblockout(streamrec &s)
{
    renderstream(tune, s, recordbuf, blocksamples);
    check(writeoutfile(recordbuf, recordblock));
}

void closerejected()
{
    if (!outfilenametaken())
        writewavheader(0);
    closewav(false);
}

void say(const char *line)
{
    if (!reporter.messages)
        return;
    fprintf(reporter.messages, "%s\n", line);
    fflush(reporter.messages);
}

void closeandquit(const char *message)
{
    closewav(true);
    if (message)
        say(message);
    exit(0);
}

// The song is read before anything is written, so a song that cannot be
// read leaves nothing behind. The lines go to standard error when standard
// output carries the recording, so nothing mixes into the sound, and
// nowhere when standard error is that very file. The first line is out
// before the work starts, so that whoever waits for it sees it at once.
void recordbatch(const char *song, const char *wavpath)
{
    if (isstandardoutput(wavpath))
        reporter.messages = errorsintooutput() ? nullptr : stderr;
    say(("Recording " + std::string(song) + " to " + wavpath).c_str());
    if (samefile(song, wavpath)) {
        say("?WAV Is The Song  ERROR");
        exit(wavisthesong);
    }
    songinfo.filename = song;
    checkread(readsong(songinfo));
    createwav(wavpath, true);

    const songoutcome outcome = loadsong(tune);
    if (outcome != songoutcome::accepted) {
        closerejected();
        if (const char *text = rejectiontext(outcome))
            say(text);
        exit(0);
    }

    // A recording a WAV header cannot say is refused before the work: the
    // new file goes, and a file that stood at the name stays as it was.
    streamrec stream;
    startstream(tune, stream, 0);
    const uint64_t blocks = streamblocks(stream);
    if (pastwavlimit(blocks)) {
        abandonoutfile();
        say(wavovertext);
        exit(wavover4gib);
    }
    writewavheader(blocks);
    while (!streamended(stream))
        recordblockout(stream);
    closeandquit("Recording Done");
}
