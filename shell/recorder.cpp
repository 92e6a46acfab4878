#include "shell/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/failure.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

uint8_t recordbuf[recordblock];

static int wavfile = -1;
static uint64_t wavlength;

static void put32(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

static void writeall(const uint8_t *data, size_t size)
{
    ssize_t done = write(wavfile, data, size);
    if (done < 0)
        systemfailure();
    if (size_t(done) < size)
        runtimefailure(shortwrite);
}

void createwav(const char *path)
{
    wavfile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (wavfile < 0)
        systemfailure();
    wavlength = 0;
}

// PCM, 2 channels, 16 bits, both sizes 0 until the end.
void writewavheader()
{
    uint8_t h[wavheadersize] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(h + 24, samplerate);
    put32(h + 28, samplerate * 4u);
    h[32] = 4;
    h[34] = 16;
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    writeall(h, sizeof h);
    wavlength = wavheadersize;
}

void recordblockout()
{
    renderaudio(nullptr, recordbuf, recordblock);
    writeall(recordbuf, recordblock);
    wavlength += recordblock;
}

// The size fields cannot say more than 4 GiB; a longer recording keeps
// them at their largest value rather than a wrapped small one.
static void putsize(off_t offset, uint64_t size)
{
    uint8_t b[4];
    put32(b, size > UINT32_MAX ? UINT32_MAX : uint32_t(size));
    if (lseek(wavfile, offset, SEEK_SET) < 0)
        systemfailure();
    writeall(b, 4);
}

void fixwavsizes()
{
    putsize(4, wavlength - 8);
    putsize(40, wavlength - wavheadersize);
}

void closewav()
{
    if (close(wavfile) < 0)
        systemfailure();
    wavfile = -1;
}

void closeandquit(const char *message)
{
    closewav();
    printf("%s\n", message);
    exit(0);
}

// The song is read before the WAV file is created, so a song that cannot be
// read leaves no file behind; a rejected one leaves the bare header.
void recordbatch(const char *song, const char *wavpath)
{
    printf("Recording %s to %s\n", song, wavpath);
    songinfo.filename = song;
    readsong();
    createwav(wavpath);
    writewavheader();
    playstate.ended = false;
    playstate.looping = false;

    songoutcome outcome = parsesong();
    if (outcome != songoutcome::accepted) {
        if (const char *text = rejectiontext(outcome))
            closeandquit(text);
        closewav();
        exit(0);
    }

    // The block in which the last frame is fetched is still written whole.
    playstate.frame = 0;
    while (!playstate.ended)
        recordblockout();
    fixwavsizes();
    closeandquit("Recording Done");
}
