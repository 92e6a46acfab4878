#include "shell/recorder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "shell/failure.h"
#include "shell/wavfile.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

uint8_t recordbuf[recordblock];

static void put32(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

uint64_t recordblocks()
{
    return blocksthrough(lastfetch(songinfo.framecount));
}

// The size fields cannot say more than 4 GiB; a longer recording keeps
// them at their largest value rather than a wrapped small one.
static uint32_t sizefield(uint64_t size)
{
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

std::array<uint8_t, wavheadersize> wavheader(uint64_t datasize)
{
    std::array<uint8_t, wavheadersize> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(&h[24], samplerate);
    put32(&h[28], samplerate * 4u);
    h[32] = 4;
    h[34] = 16;
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    if (datasize) {
        put32(&h[4], sizefield(datasize + wavheadersize - 8));
        put32(&h[40], sizefield(datasize));
    }
    return h;
}

void writewavheader(uint64_t blocks)
{
    const std::array<uint8_t, wavheadersize> h = wavheader(blocks * recordblock);
    writewav(h.data(), h.size());
}

void startrecording()
{
    resetvoices();
    playstate.frame = 0;
    playstate.ended = false;
    playstate.looping = false;
}

void recordblockout()
{
    renderaudio(nullptr, recordbuf, recordblock);
    writewav(recordbuf, recordblock);
}

static bool samefile(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void closeandquit(const char *message, bool complete)
{
    finishwav(complete);
    if (message)
        fprintf(messages, "%s\n", message);
    exit(0);
}

// The song is read before anything is written, so a song that cannot be
// read leaves nothing behind. The lines go to standard error when standard
// output carries the recording, so nothing mixes into the sound.
void recordbatch(const char *song, const char *wavpath)
{
    if (isstandardoutput(wavpath))
        messages = stderr;
    fprintf(messages, "Recording %s to %s\n", song, wavpath);
    if (samefile(song, wavpath)) {
        fprintf(messages, "?WAV Is The Song  ERROR\n");
        exit(wavisthesong);
    }
    songinfo.filename = song;
    readsong();
    openwav(wavpath, true);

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
