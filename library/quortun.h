/* libquortun: songs of the .sng format rendered exactly as the quortun
 * player records them, for programs that embed a player of their own.
 *
 * A song is opened from memory into an instance that holds everything its
 * playing needs; instances share nothing that changes, so two of them may
 * render at once on two threads without a lock. One instance is used by
 * one thread at a time.
 *
 * The sound is interleaved signed 16-bit stereo (left first) at 48000
 * samples a second, written as little-endian words (S16LE), which are the
 * int16_t values on the little-endian machines the library is built for. A stream runs from the song's
 * first sample to the end of the recording the player makes of it: whole
 * blocks of 4096 samples up to and including the one in which the last
 * frame is fetched (with repeats, the last pass's last frame), the voices
 * holding that frame meanwhile. Its samples are, sample for sample, the
 * data of "quortun SONG OUT.wav" (and of "songtool render SONG OUT.wav
 * --loops N"). */
#ifndef QUORTUN_H
#define QUORTUN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORTUN_RATE 48000    /* samples a second */
#define QUORTUN_CHANNELS 2

/* The most the library takes of a song, in bytes: the file handed to
 * quortun_open, and its frame area once unpacked. It is what the player
 * reads of a song from a pipe: 64 MiB of frames are 7.7 hours of eight
 * voices at 50 frames a second, far beyond any real song, while a reader
 * that opens every file it finds (an indexer, a preview) never sets aside
 * more for one of them, whatever its header promises. */
#define QUORTUN_LIMIT ((size_t)64 << 20)

/* The size to give quortun_probe for a file whose size is not known (a
 * pipe): the checks that need it are left to quortun_open. */
#define QUORTUN_UNKNOWN_SIZE UINT64_MAX

/* What opening a song came to: 0, or why the player rejects it (the
 * rejections in the player's own order), or a failure of the library. No
 * function of the library throws or aborts: memory that cannot be had is
 * QUORTUN_OUT_OF_MEMORY from quortun_open or quortun_set_loops, and the
 * other calls set nothing aside. */
enum quortun_status {
    QUORTUN_OK = 0,
    QUORTUN_NOT_A_SONG = 1,         /* signature neither "SYN" nor "CYN" */
    QUORTUN_PACKED_SIZE_MISSING = 2,
    QUORTUN_UNPACKING_FAILED = 3,
    QUORTUN_BAD_VOICE_COUNT = 4,    /* voices 0 or 9..15: the player plays nothing */
    QUORTUN_TRUNCATED = 5,          /* the file ends inside its header or title */
    QUORTUN_NO_FRAME_RATE = 6,
    QUORTUN_NO_FRAMES = 7,
    QUORTUN_OUT_OF_MEMORY = 100,
    QUORTUN_TOO_LARGE = 101,        /* the file or its unpacked frames above QUORTUN_LIMIT */
    QUORTUN_BAD_ARGUMENT = 102,
    QUORTUN_SEEKING = 103           /* quortun_seek_step: not there yet */
};

/* The text for a status: a rejection's is the player's own line
 * ("?No SID-DUMP file  ERROR"); the player says nothing of a bad voice
 * count, for which the text says what is wrong. Never NULL. */
const char *quortun_status_text(int status);

/* The library's version, "MAJOR.MINOR". */
const char *quortun_version(void);

typedef struct quortun quortun;

/* Opens the song in data (size bytes, copied: the caller's buffer may go
 * at once). NULL when it cannot be played, with the reason in *status
 * (status may be NULL). */
quortun *quortun_open(const void *data, size_t size, int *status);

/* Whether a file is worth reading whole, from its first bytes alone: head
 * holds its first 16 bytes (the header), or all of it when it is shorter,
 * and count says how many those are; size is the whole file's, or
 * QUORTUN_UNKNOWN_SIZE. QUORTUN_OK, or the status quortun_open would give
 * the whole file where the header and the size already decide it: too
 * large, not a song, cut short, a packed song without its size. Nothing is
 * allocated. */
int quortun_probe(const void *head, size_t count, uint64_t size);

/* What a file is by its content, whatever its name, for a type finder: head
 * holds its first count bytes, of which the first 16 (the header) are
 * looked at. */
enum quortun_content {
    QUORTUN_CONTENT_NONE = 0,   /* no song */
    QUORTUN_CONTENT_MAYBE = 1,  /* perhaps a broken song, which opening says what is wrong with */
    QUORTUN_CONTENT_SONG = 2    /* a song's header, as the desktop's file type tells one */
};

/* QUORTUN_CONTENT_SONG for a whole header with the signature "SYN" or
 * "CYN", 1 to 8 voices in the low nibble of the flags byte with 0x20 and
 * 0x80 clear, and a zero byte in the rest of the header, which text never
 * has. QUORTUN_CONTENT_MAYBE for any other file with the signature and a
 * control byte after it (not tab, line feed, vertical tab, form feed or
 * carriage return), cut short or with a header the player would refuse, so
 * that a broken song still reaches a decoder: text that begins like a song
 * ("SYNOPSIS", "CYNTHIA") has none. QUORTUN_CONTENT_NONE for the rest. */
int quortun_probe_content(const void *head, size_t count);

void quortun_close(quortun *q);

/* What a song is, known without rendering. The strings belong to the
 * instance and last until it is closed. */
struct quortun_info {
    const char *title;       /* the title's bytes as stored, code page 437, not NUL-terminated */
    size_t title_length;
    const char *title_utf8;  /* the same title in UTF-8, NUL-terminated */
    int voices;              /* 1..8 */
    int sid_style;           /* 1: "CYN", SID-style control; 0: "SYN", native registers */
    unsigned frame_rate;     /* frames a second */
    uint32_t frames;
    uint32_t loop_frame;     /* where a looping song goes on; past the end means 0 */
    uint64_t song_samples;   /* frames times the samples of a frame */
    uint64_t recording_samples; /* samples of the player's recording: a multiple of 4096 */
};

int quortun_get_info(const quortun *q, struct quortun_info *info);

/* Plays the frames from the loop frame to the last this many more times
 * before the end (0, the default: once through, as the player records).
 * Starts the stream again from its first sample. */
int quortun_set_loops(quortun *q, uint32_t loops);

/* Samples in the stream with the loop count set. */
uint64_t quortun_length(const quortun *q);

/* Renders up to count stereo samples (2 * count int16_t values) into out;
 * returns how many it wrote, fewer only at the end of the stream, 0 after
 * it. */
size_t quortun_render(quortun *q, int16_t *out, size_t count);

/* Moves to stereo sample position (0 .. length); what follows is exactly
 * what rendering from the start would give there. The instance keeps
 * checkpoints of its running state as rendering passes them (every 2^20
 * samples, 21.8 s, in songs of up to 4096 times that, further apart in
 * longer ones). A seek near one, or near where the instance stands,
 * renders from there; a seek further runs the song's voices on without
 * their sound and renders a few thousand samples before the position to
 * recover the filters, a few milliseconds of work for a half-hour song
 * just opened. Where a filter held nearly shut never settles, it runs on
 * again from the last checkpoint with that filter followed. */
int quortun_seek(quortun *q, uint64_t position);

/* The same seek in bounded pieces, for a caller that must stay responsive
 * meanwhile (a streaming thread that a stop or a flush has to reach):
 * takes at most budget samples of the way, run on or rendered (the call
 * that reaches the end of a way run on also renders the windows before
 * the position), and returns QUORTUN_SEEKING when it is not there yet,
 * QUORTUN_OK once the next sample is position. A seek that runs on leaves
 * the instance where it stood until it lands. Called again with the same
 * position it goes on where it stopped; a render, a mute or a seek
 * elsewhere in between is allowed and costs at most the way from the last
 * checkpoint. Going back to a checkpoint rendered past costs nothing, so a
 * budget of 0 moves only as far as one takes it. */
int quortun_seek_step(quortun *q, uint64_t position, uint64_t budget);

/* The next sample's position. */
uint64_t quortun_tell(const quortun *q);

/* Silences voice (0..7) or gives it back, from the next sample on: the
 * samples rendered at a position are those of rendering from the start with
 * the voices muted that are muted when they are rendered, however the
 * position was reached (a mute changes the level of a voice, never its
 * running state). */
int quortun_set_mute(quortun *q, int voice, int muted);

#ifdef __cplusplus
}
#endif

#endif
