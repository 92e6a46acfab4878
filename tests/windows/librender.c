/* A program of a library user's: librender SONG OUT LOOPS SEEK MUTED
 * opens SONG with the library, sets the loops, seeks to SEEK, mutes the
 * voices of the bit mask MUTED and writes the samples from there to the
 * end into OUT, as the S16LE words the library renders; standard output
 * says what the song is. Built for Windows against quortun.dll and for
 * Linux against libquortun.so, so the two can be held to each other. */
#include <stdio.h>
#include <stdlib.h>

#include "quortun.h"

enum { chunk = 3000 };  /* not a multiple of the 4096-sample blocks */

int main(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    if (!in)
        return 3;
    static unsigned char song[1 << 20];
    const size_t size = fread(song, 1, sizeof song, in);
    fclose(in);
    int status = -1;
    quortun *q = quortun_open(song, size, &status);
    printf("version %s, status %d: %s\n", quortun_version(), status, quortun_status_text(status));
    if (!q)
        return 1;
    struct quortun_info info;
    quortun_get_info(q, &info);
    printf("title %s, %d voices, sid %d, %u fps, %lu frames, loop %lu, %llu samples, recording %llu\n",
           info.title_utf8, info.voices, info.sid_style, info.frame_rate, (unsigned long)info.frames,
           (unsigned long)info.loop_frame, (unsigned long long)info.song_samples,
           (unsigned long long)info.recording_samples);
    int set = quortun_set_loops(q, (uint32_t)strtoul(argv[3], NULL, 10));
    set |= quortun_seek(q, strtoull(argv[4], NULL, 10));
    for (int v = 0; v < 8; v++)
        set |= quortun_set_mute(q, v, (int)(strtoul(argv[5], NULL, 0) >> v & 1));
    printf("length %llu, at %llu, set %d\n", (unsigned long long)quortun_length(q),
           (unsigned long long)quortun_tell(q), set);
    FILE *out = fopen(argv[2], "wb");
    if (!out)
        return 3;
    static int16_t samples[2 * chunk];
    size_t got, total = 0;
    while ((got = quortun_render(q, samples, chunk)) > 0) {
        fwrite(samples, 4, got, out);
        total += got;
    }
    fclose(out);
    printf("rendered %zu\n", total);
    quortun_close(q);
    return 0;
}
