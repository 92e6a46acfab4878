/* quortundec: the whole song file is collected first (pulled from upstream
 * where it lets us, otherwise pushed to its end), since a song cannot be
 * played from a piece of it; then a task on the src pad renders it with
 * libquortun and pushes the player's recording, sample for sample.
 *
 * A reader has limits, whatever opens the file (a player, a file manager's
 * preview, an indexer): the first 16 bytes and the file's size go to
 * quortun_probe before anything else is read, so that a file the header
 * already refuses (not a song, a header promising gigabytes of frames, a
 * file above QUORTUN_LIMIT) costs 16 bytes; a pulled file is then read once,
 * into the one buffer quortun_open takes; a pushed one is probed as soon as
 * its 16 bytes are in, and taken up to QUORTUN_LIMIT.
 *
 * The src pad is added once the song is open, as a demuxer adds its pads.
 * decodebin exposes the pads an element has from the start only after it
 * has set the element going, and a task that pulls could push into the gap
 * and lose its first buffer; a pad added later is linked and exposed by
 * decodebin in our own thread before anything goes out on it. A song that
 * cannot be opened never gets a src pad; later songs go out on the pad the
 * first one made.
 *
 * Threads. The sink side runs on upstream's streaming thread (push) or on
 * the sink pad's task (pull); the stream on the src pad's task; seeks and
 * queries on whoever sends them; state changes on the application's. The
 * src pad's task is started only where the pad is active and not flushing,
 * under tasklock, which the pad's deactivation takes before it stops and
 * joins the task; so once the pads are deactivated no task runs and the
 * song can go. A seek does no rendering itself: it records where to go,
 * and the task goes there in bounded steps, so that a flush, another seek
 * or a state change waits one step at most.
 *
 * Sample n of the stream goes out at timeat(n), the nanosecond at or just
 * before it. A time given in a seek is taken to the nearest sample
 * (sampleat), so that every buffer's own timestamp seeks to that very
 * buffer's first sample; floor would land one sample early for two in
 * three of them. */
#include "quortundec.h"

#include <string.h>

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <quortun.h>

GST_DEBUG_CATEGORY_STATIC(quortundebug);
#define GST_CAT_DEFAULT quortundebug

/* Samples a buffer: one block of the player's recording. */
#define CHUNK 4096

/* What the header is, the bytes the probe looks at. */
#define HEADER 16

/* Bytes asked of upstream at once in pull mode. */
#define PULLBYTES (1u << 20)

/* Samples a seek renders in one step of the task: 5.5 s of sound, a few
 * milliseconds of work. */
#define SEEKSTEP (1u << 18)

/* How long a rejection waits for an autoplugger to finish plugging the
 * element (see awaitplugging): far beyond the few instructions it takes. */
#define PLUGWAIT_MS 10000

/* The library's loop counts are those of songtool render --loops. */
#define MAXLOOPS 65535

enum { PROP_0, PROP_LOOPS };

struct _quortundec {
    GstElement element;
    GstPad *sinkpad;
    GstPad *srcpad;  /* NULL until the first song is open */

    guint loops;  /* the property; under the object lock, taken when a song opens */

    /* Whether the src pad's task may run: set when the pad is activated,
     * cleared when it is deactivated, before its task is stopped. */
    GMutex tasklock;
    gboolean taskallowed;

    /* Seek handlers between their start and the stream lock: the task
     * pauses for them rather than go on. Atomic. */
    gint seeks;

    /* The sink side, on upstream's streaming thread or the sink task. */
    GstAdapter *adapter;  /* push mode: the file as far as it came */
    gboolean probed;      /* push mode: the header has passed the probe */
    gboolean gotall;      /* push mode: the file's end came */
    gboolean refused;     /* push mode: the song was rejected */

    /* The stream, under the src pad's stream lock. */
    quortun *song;
    gboolean started;     /* stream-start and caps have gone out */
    gboolean tagged;
    gboolean newsegment;  /* the segment goes out before the next buffer */
    gboolean discont;
    gboolean segmentseek; /* the segment ends with segment-done rather than EOS */
    gboolean seeking;     /* the task is on its way to target */
    guint64 target;
    guint32 seqnum;       /* of the seek that made the segment */
    guint64 end;          /* the sample the segment ends before */
    GstSegment segment;

    /* What queries read, under the object lock as well. */
    gboolean opened;
    guint64 length;
    guint64 position;     /* the next sample to go out (where a seek goes) */
};

G_DEFINE_TYPE(quortundec, quortundec, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(quortundec, "quortundec", GST_RANK_PRIMARY, QUORTUN_TYPE_DEC);

static GstStaticPadTemplate sinktemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORTUN_SONG_CAPS));

/* The library renders in the machine's byte order. */
static GstStaticPadTemplate srctemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) " GST_AUDIO_NE(S16) ", rate = (int) 48000, "
                    "channels = (int) 2, layout = (string) interleaved"));

static GstClockTime timeat(guint64 sample)
{
    return gst_util_uint64_scale_int(sample, GST_SECOND, QUORTUN_RATE);
}

static guint64 sampleat(GstClockTime time)
{
    return gst_util_uint64_scale_int_round(time, QUORTUN_RATE, GST_SECOND);
}

static gboolean flushing(GstPad *pad)
{
    GST_OBJECT_LOCK(pad);
    const gboolean is = GST_PAD_IS_FLUSHING(pad);
    GST_OBJECT_UNLOCK(pad);
    return is;
}

/* ---- Errors ---- */

/* decodebin and parsebin (so playbin, uridecodebin, the discoverer) filter
 * the error messages of an element they are plugging, from adding it until
 * it has reached PAUSED and had upstream's sticky events, and throw the
 * filtered ones away when plugging succeeds. Pulling starts while the
 * element goes to PAUSED; the sink task waits for the sink pad's stream
 * lock, which decodebin holds meanwhile, but decodebin lets it go before it
 * stops filtering, so a song refused at once (a 78-byte cut song) could
 * have its error dropped and the pipeline wait for ever. The element is in
 * locked state for exactly that time: decodebin locks it before it starts
 * filtering, and unlocks it right after it stops. So where an autoplugger
 * (a bin with autoplug-select) holds the element locked, the error waits
 * until it lets go, or until the element is shut down instead (decodebin
 * removes an element it failed to plug, which flushes its sink pad). */
static gboolean beingplugged(quortundec *dec)
{
    GST_OBJECT_LOCK(dec);
    const gboolean locked = GST_ELEMENT_IS_LOCKED_STATE(dec);
    GstObject *parent = GST_OBJECT_PARENT(dec);
    const gboolean autoplugger = parent && g_signal_lookup("autoplug-select", G_OBJECT_TYPE(parent)) != 0;
    GST_OBJECT_UNLOCK(dec);
    return locked && autoplugger;
}

static void awaitplugging(quortundec *dec)
{
    for (guint waited = 0; waited < PLUGWAIT_MS && beingplugged(dec) && !flushing(dec->sinkpad); waited++)
        g_usleep(1000);
}

/* The player's line for a song it refuses (or the library's, where its
 * limits refuse it). */
static void reject(quortundec *dec, int status)
{
    const char *text = quortun_status_text(status);
    GST_DEBUG_OBJECT(dec, "rejected: %s (status %d)", text, status);
    awaitplugging(dec);
    if (status == QUORTUN_NOT_A_SONG)
        GST_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, ("%s", text), ("libquortun status %d", status));
    else
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", text), ("libquortun status %d", status));
}

static void flowerror(quortundec *dec, GstFlowReturn ret)
{
    awaitplugging(dec);
    GST_ELEMENT_FLOW_ERROR(dec, ret);
}

/* ---- The src pad's task ---- */

static void play(gpointer data);

/* Only on an active pad that is not flushing: a task started on a pad
 * being deactivated would outlive the song. */
static void starttask(quortundec *dec)
{
    g_mutex_lock(&dec->tasklock);
    if (dec->taskallowed && !flushing(dec->srcpad))
        gst_pad_start_task(dec->srcpad, play, dec, NULL);
    else
        GST_DEBUG_OBJECT(dec, "the src pad is inactive or flushing: no task");
    g_mutex_unlock(&dec->tasklock);
}

/* ---- The song ---- */

/* Everything that belongs to one song, for the next. The src pad's task
 * has been stopped; a seek handler may still hold its stream lock. */
static void forget(quortundec *dec)
{
    if (dec->srcpad)
        GST_PAD_STREAM_LOCK(dec->srcpad);
    GST_OBJECT_LOCK(dec);
    dec->opened = FALSE;
    dec->length = dec->position = 0;
    GST_OBJECT_UNLOCK(dec);
    if (dec->song)
        quortun_close(dec->song);
    dec->song = NULL;
    dec->started = dec->tagged = dec->seeking = FALSE;
    dec->seqnum = gst_util_seqnum_next();
    if (dec->srcpad)
        GST_PAD_STREAM_UNLOCK(dec->srcpad);
    gst_adapter_clear(dec->adapter);
    dec->probed = dec->gotall = dec->refused = FALSE;
}

static gboolean srcevent(GstPad *pad, GstObject *parent, GstEvent *event);
static gboolean srcquery(GstPad *pad, GstObject *parent, GstQuery *query);
static gboolean srcactivatemode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active);

/* The whole file is in (data is ours to free): the song, its pad and the
 * task that plays it; or the player's reason for refusing it. */
static void startsong(quortundec *dec, guint8 *data, gsize size)
{
    int status = QUORTUN_OK;
    quortun *song = quortun_open(data ? (const void *)data : "", size, &status);
    g_free(data);
    if (!song) {
        reject(dec, status);
        return;
    }
    GST_OBJECT_LOCK(dec);
    const guint loops = dec->loops;
    GST_OBJECT_UNLOCK(dec);
    if (loops && (status = quortun_set_loops(song, loops)) != QUORTUN_OK) {
        quortun_close(song);
        awaitplugging(dec);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", quortun_status_text(status)), ("loops %u", loops));
        return;
    }
    const guint64 length = quortun_length(song);

    /* No task runs: the last song's was stopped before it was forgotten. */
    dec->song = song;
    dec->end = length;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->segment.stop = dec->segment.duration = timeat(length);
    dec->newsegment = dec->discont = TRUE;
    dec->segmentseek = dec->seeking = FALSE;
    GST_OBJECT_LOCK(dec);
    dec->length = length;
    dec->position = 0;
    GST_OBJECT_UNLOCK(dec);
    GST_DEBUG_OBJECT(dec, "%" G_GSIZE_FORMAT " bytes, %" G_GUINT64_FORMAT " samples", size, length);

    /* The pad stays for the element's next songs, linked as it is. */
    if (!dec->srcpad) {
        GstPad *pad = gst_pad_new_from_static_template(&srctemplate, "src");
        gst_pad_set_activatemode_function(pad, GST_DEBUG_FUNCPTR(srcactivatemode));
        gst_pad_set_event_function(pad, GST_DEBUG_FUNCPTR(srcevent));
        gst_pad_set_query_function(pad, GST_DEBUG_FUNCPTR(srcquery));
        gst_pad_use_fixed_caps(pad);
        dec->srcpad = pad;
        gst_element_add_pad(GST_ELEMENT_CAST(dec), pad);
        gst_element_no_more_pads(GST_ELEMENT_CAST(dec));
    }
    /* Seeks are taken from here on: one that comes before the task starts
     * is its first work, and one that comes after has the task pause for it
     * (seeks). Before the first buffer, which may preroll the pipeline. */
    GST_OBJECT_LOCK(dec);
    dec->opened = TRUE;
    GST_OBJECT_UNLOCK(dec);
    starttask(dec);
}

/* Up to count bytes at offset into dest; fewer where the file ends. */
static GstFlowReturn pullinto(quortundec *dec, guint64 offset, guint8 *dest, gsize count, gsize *got)
{
    *got = 0;
    while (*got < count) {
        GstBuffer *pulled = NULL;
        const GstFlowReturn ret = gst_pad_pull_range(dec->sinkpad, offset + *got, MIN(PULLBYTES, count - *got), &pulled);
        if (ret == GST_FLOW_EOS)
            break;
        if (ret != GST_FLOW_OK)
            return ret;
        const gsize n = gst_buffer_extract(pulled, 0, dest + *got, count - *got);
        gst_buffer_unref(pulled);
        if (n == 0)
            break;
        *got += n;
    }
    return GST_FLOW_OK;
}

/* A file whose size upstream does not say: read in pieces until its end,
 * or until it is more than the library takes. */
static GstFlowReturn pullunknown(quortundec *dec, guint8 **data, gsize *size, int *status)
{
    gsize room = *size + PULLBYTES;
    for (;;) {
        guint8 *more = g_try_realloc(*data, room);
        if (!more) {
            *status = QUORTUN_OUT_OF_MEMORY;
            return GST_FLOW_CUSTOM_ERROR;
        }
        *data = more;
        gsize got;
        const GstFlowReturn ret = pullinto(dec, *size, *data + *size, room - *size, &got);
        if (ret != GST_FLOW_OK)
            return ret;
        *size += got;
        if (*size > QUORTUN_LIMIT) {
            *status = QUORTUN_TOO_LARGE;
            return GST_FLOW_CUSTOM_ERROR;
        }
        if (*size < room)
            return GST_FLOW_OK;
        room = MIN(2 * room, QUORTUN_LIMIT + 1);
    }
}

/* The file from upstream in pull mode: its header and size first, which
 * may refuse it (status, and GST_FLOW_CUSTOM_ERROR); then the rest, read
 * once into one buffer. */
static GstFlowReturn pullfile(quortundec *dec, guint8 **data, gsize *size, int *status)
{
    guint8 head[HEADER];
    gsize count;
    GstFlowReturn ret = pullinto(dec, 0, head, HEADER, &count);
    if (ret != GST_FLOW_OK)
        return ret;
    gint64 said = -1;
    guint64 total = QUORTUN_UNKNOWN_SIZE;
    if (gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &said) && said >= 0)
        total = (guint64)said;
    /* A short read is the file's end, whatever upstream says. */
    if (count < HEADER || (total != QUORTUN_UNKNOWN_SIZE && total < count))
        total = count;
    *status = quortun_probe(head, count, total);
    GST_DEBUG_OBJECT(dec, "header of %" G_GSIZE_FORMAT " bytes, file of %" G_GINT64_FORMAT ": %s", count,
                     total == QUORTUN_UNKNOWN_SIZE ? (gint64)-1 : (gint64)total, quortun_status_text(*status));
    if (*status != QUORTUN_OK)
        return GST_FLOW_CUSTOM_ERROR;

    *size = count;
    if (total == QUORTUN_UNKNOWN_SIZE) {
        *data = g_try_malloc(count);
        if (!*data) {
            *status = QUORTUN_OUT_OF_MEMORY;
            return GST_FLOW_CUSTOM_ERROR;
        }
        memcpy(*data, head, count);
        ret = pullunknown(dec, data, size, status);
    } else {
        /* The probe has held the size to QUORTUN_LIMIT. */
        *data = g_try_malloc(MAX(total, 1));
        if (!*data) {
            *status = QUORTUN_OUT_OF_MEMORY;
            return GST_FLOW_CUSTOM_ERROR;
        }
        memcpy(*data, head, count);
        gsize got;
        ret = pullinto(dec, count, *data + count, total - count, &got);
        *size += got;
    }
    if (ret != GST_FLOW_OK) {
        g_free(*data);
        *data = NULL;
    }
    return ret;
}

/* Pulling: the sink pad's task reads the file and hands it on, once. It
 * holds the sink pad's stream lock meanwhile, as decodebin expects of an
 * element it sets going. */
static void load(gpointer data)
{
    quortundec *dec = data;
    guint8 *bytes = NULL;
    gsize size = 0;
    int status = QUORTUN_OK;
    const GstFlowReturn ret = pullfile(dec, &bytes, &size, &status);
    gst_pad_pause_task(dec->sinkpad);
    if (ret == GST_FLOW_OK)
        startsong(dec, bytes, size);
    else if (ret == GST_FLOW_CUSTOM_ERROR)
        reject(dec, status);
    else if (ret != GST_FLOW_FLUSHING)
        flowerror(dec, ret);
}

/* ---- The stream ---- */

/* Our stream belongs to the group upstream's does, so that a player that
 * strings songs together sees one stream follow another. */
static void startstream(quortundec *dec)
{
    gchar *id = gst_pad_create_stream_id(dec->srcpad, GST_ELEMENT_CAST(dec), NULL);
    GstEvent *start = gst_event_new_stream_start(id);
    g_free(id);
    GstEvent *upstream = gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_STREAM_START, 0);
    guint group;
    if (!upstream || !gst_event_parse_group_id(upstream, &group))
        group = gst_util_group_id_next();
    if (upstream)
        gst_event_unref(upstream);
    gst_event_set_group_id(start, group);
    gst_pad_push_event(dec->srcpad, start);
    dec->started = TRUE;

    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, QUORTUN_RATE, QUORTUN_CHANNELS, NULL);
    GstCaps *caps = gst_audio_info_to_caps(&info);
    gst_pad_push_event(dec->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
}

/* After the segment, as sticky events go. */
static void sendtags(quortundec *dec)
{
    struct quortun_info info;
    GstTagList *tags = gst_tag_list_new(GST_TAG_DURATION, timeat(quortun_length(dec->song)), GST_TAG_AUDIO_CODEC,
                                        "Synthesizer song", NULL);
    if (quortun_get_info(dec->song, &info) == QUORTUN_OK && info.title_utf8 && *info.title_utf8 &&
        g_utf8_validate(info.title_utf8, -1, NULL))
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, info.title_utf8, NULL);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
    dec->tagged = TRUE;
}

static GstFlowReturn pushsamples(quortundec *dec)
{
    const guint64 at = quortun_tell(dec->song);
    if (at >= dec->end)
        return GST_FLOW_EOS;
    const guint64 count = MIN(CHUNK, dec->end - at);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, count * 4, NULL);
    if (!buffer)
        return GST_FLOW_ERROR;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const size_t got = quortun_render(dec->song, (int16_t *)map.data, count);
    gst_buffer_unmap(buffer, &map);
    if (!got) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_buffer_set_size(buffer, got * 4);
    GST_BUFFER_PTS(buffer) = timeat(at);
    GST_BUFFER_DURATION(buffer) = timeat(at + got) - timeat(at);
    GST_BUFFER_OFFSET(buffer) = at;
    GST_BUFFER_OFFSET_END(buffer) = at + got;
    if (dec->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        dec->discont = FALSE;
    }
    GST_OBJECT_LOCK(dec);
    dec->position = at + got;
    GST_OBJECT_UNLOCK(dec);
    dec->segment.position = timeat(at + got);
    return gst_pad_push(dec->srcpad, buffer);
}

/* After an error too the stream ends with EOS, so that whoever waits for
 * the end rather than for the error message is let go. */
static void stop(quortundec *dec, GstFlowReturn ret)
{
    GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(dec->srcpad);
    if (ret == GST_FLOW_EOS && dec->segmentseek) {
        const GstClockTime end = timeat(dec->end);
        GstMessage *done = gst_message_new_segment_done(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, end);
        gst_message_set_seqnum(done, dec->seqnum);
        gst_element_post_message(GST_ELEMENT_CAST(dec), done);
        GstEvent *event = gst_event_new_segment_done(GST_FORMAT_TIME, end);
        gst_event_set_seqnum(event, dec->seqnum);
        gst_pad_push_event(dec->srcpad, event);
    } else if (ret == GST_FLOW_NOT_LINKED || ret <= GST_FLOW_EOS) {
        if (ret != GST_FLOW_EOS)
            GST_ELEMENT_FLOW_ERROR(dec, ret);
        GstEvent *eos = gst_event_new_eos();
        gst_event_set_seqnum(eos, dec->seqnum);
        gst_pad_push_event(dec->srcpad, eos);
    }
}

/* One step of a seek: SEEKSTEP samples rendered at most, so that whatever
 * waits for the task (a flush, another seek, a state change) waits for
 * that much and no more. */
static GstFlowReturn seekstep(quortundec *dec)
{
    const int status = quortun_seek_step(dec->song, dec->target, SEEKSTEP);
    if (status == QUORTUN_SEEKING) {
        GST_LOG_OBJECT(dec, "seeking: at sample %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT,
                       quortun_tell(dec->song), dec->target);
        return GST_FLOW_OK;
    }
    if (status != QUORTUN_OK) {
        GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("%s", quortun_status_text(status)),
                          ("seeking to sample %" G_GUINT64_FORMAT ": libquortun status %d", dec->target, status));
        return GST_FLOW_ERROR;
    }
    GST_DEBUG_OBJECT(dec, "at sample %" G_GUINT64_FORMAT, dec->target);
    dec->seeking = FALSE;
    return GST_FLOW_OK;
}

static void play(gpointer data)
{
    quortundec *dec = data;
    if (g_atomic_int_get(&dec->seeks) > 0) {
        /* A seek waits for the stream lock. */
        gst_pad_pause_task(dec->srcpad);
        return;
    }
    GstFlowReturn ret = GST_FLOW_OK;
    if (dec->seeking) {
        ret = seekstep(dec);
        if (ret != GST_FLOW_OK)
            stop(dec, ret);
        return;
    }
    if (!dec->started)
        startstream(dec);
    if (dec->newsegment) {
        GstEvent *segment = gst_event_new_segment(&dec->segment);
        gst_event_set_seqnum(segment, dec->seqnum);
        gst_pad_push_event(dec->srcpad, segment);
        dec->newsegment = FALSE;
    }
    if (!dec->tagged)
        sendtags(dec);
    ret = pushsamples(dec);
    if (ret != GST_FLOW_OK)
        stop(dec, ret);
}

/* ---- Seeking ---- */

/* Where a seek's start or stop lands, in samples: none keeps what was. */
static guint64 seekpoint(GstSeekType type, gint64 time, guint64 kept, guint64 length)
{
    guint64 at = kept;
    if (type == GST_SEEK_TYPE_SET)
        at = time < 0 ? kept : sampleat(time);
    else if (type == GST_SEEK_TYPE_END)
        at = time >= 0 ? length : length - MIN(length, sampleat(-time));
    return MIN(at, length);
}

/* The range is checked before anything is done to the stream: a refused
 * seek leaves it as it was. An accepted one is recorded under the stream
 * lock, with its segment, and the task (restarted) goes there. */
static gboolean seek(quortundec *dec, GstEvent *event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType starttype, stoptype;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &starttype, &start, &stoptype, &stop);
    GST_OBJECT_LOCK(dec);
    const gboolean opened = dec->opened;
    const guint64 length = dec->length;
    GST_OBJECT_UNLOCK(dec);
    if (format != GST_FORMAT_TIME || rate != 1.0 || !opened) {
        GST_DEBUG_OBJECT(dec, "refused: %s at rate %g%s", gst_format_get_name(format), rate,
                         opened ? "" : " before the song is in");
        return FALSE;
    }
    /* A stop before the start is refused before the stream is touched: no
     * flush, no pause. A kept start is where the stream is now, which moves
     * on, and a kept stop is the segment's, which is the task's to read: the
     * range is taken again under the stream lock, and a seek refused only
     * there has its flush followed by the segment again. */
    GST_OBJECT_LOCK(dec);
    const guint64 now = dec->position;
    GST_OBJECT_UNLOCK(dec);
    if (stoptype != GST_SEEK_TYPE_NONE &&
        seekpoint(starttype, start, starttype == GST_SEEK_TYPE_SET ? 0 : now, length) >
            seekpoint(stoptype, stop, length, length)) {
        GST_DEBUG_OBJECT(dec, "refused: the stop comes before the start");
        return FALSE;
    }

    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    g_atomic_int_inc(&dec->seeks);
    if (flush) {
        GstEvent *e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(dec->srcpad, e);
    }
    gst_pad_pause_task(dec->srcpad);
    GST_PAD_STREAM_LOCK(dec->srcpad);
    g_atomic_int_add(&dec->seeks, -1);

    GST_OBJECT_LOCK(dec);
    const gboolean still = dec->opened;
    const guint64 position = dec->position;
    GST_OBJECT_UNLOCK(dec);
    const guint64 from = seekpoint(starttype, start, starttype == GST_SEEK_TYPE_SET ? 0 : position, length);
    const guint64 to = seekpoint(stoptype, stop, stoptype == GST_SEEK_TYPE_SET ? length : dec->end, length);
    const gboolean done = still && from <= to;
    if (done) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = segment.time = segment.position = timeat(from);
        segment.stop = timeat(to);
        segment.duration = timeat(length);
        /* A flush starts the running time again; without one, the new
         * segment runs on from where the old one's last sample ended. */
        if (!flush && dec->started) {
            const guint64 base = gst_segment_to_running_time(&dec->segment, GST_FORMAT_TIME, dec->segment.position);
            segment.base = GST_CLOCK_TIME_IS_VALID(base) ? base : dec->segment.base;
        }
        if (flags & GST_SEEK_FLAG_SEGMENT)
            segment.flags |= GST_SEGMENT_FLAG_SEGMENT;
        dec->segment = segment;
        dec->end = to;
        dec->segmentseek = (flags & GST_SEEK_FLAG_SEGMENT) != 0;
        dec->newsegment = dec->discont = dec->seeking = TRUE;
        dec->target = from;
        dec->seqnum = seqnum;
        GST_OBJECT_LOCK(dec);
        dec->position = from;
        GST_OBJECT_UNLOCK(dec);
        GST_DEBUG_OBJECT(dec, "from sample %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT, from, to);
        if (dec->segmentseek) {
            GstMessage *m = gst_message_new_segment_start(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, segment.start);
            gst_message_set_seqnum(m, seqnum);
            gst_element_post_message(GST_ELEMENT_CAST(dec), m);
        }
    } else {
        GST_DEBUG_OBJECT(dec, "refused: from sample %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT "%s", from, to,
                         still ? "" : ", the song gone");
    }
    /* Whatever comes after a flush has its segment before it. */
    if (flush)
        dec->newsegment = TRUE;

    if (flush) {
        GstEvent *e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(dec->srcpad, e);
    }
    if (still)
        starttask(dec);
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    return done;
}

/* ---- The pads ---- */

static gboolean srcevent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK)
        return gst_pad_event_default(pad, parent, event);
    const gboolean done = seek(QUORTUN_DEC(parent), event);
    gst_event_unref(event);
    return done;
}

static gboolean srcquery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    quortundec *dec = QUORTUN_DEC(parent);
    GST_OBJECT_LOCK(dec);
    const gboolean opened = dec->opened;
    const guint64 length = dec->length, position = dec->position;
    GST_OBJECT_UNLOCK(dec);
    GstFormat format;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &format, NULL);
        if (!opened || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT))
            break;
        gst_query_set_duration(query, format, (gint64)(format == GST_FORMAT_TIME ? timeat(length) : length));
        return TRUE;
    case GST_QUERY_POSITION:
        gst_query_parse_position(query, &format, NULL);
        if (!opened || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT))
            break;
        gst_query_set_position(query, format, (gint64)(format == GST_FORMAT_TIME ? timeat(position) : position));
        return TRUE;
    case GST_QUERY_SEEKING:
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME)
            break;
        gst_query_set_seeking(query, format, opened, 0, opened ? (gint64)timeat(length) : -1);
        return TRUE;
    default:
        break;
    }
    return gst_pad_query_default(pad, parent, query);
}

/* Flushing has stopped the task's pushing by now, and a seek's steps stop
 * at the next; this waits for it. No task starts afterwards. */
static gboolean srcactivatemode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    quortundec *dec = QUORTUN_DEC(parent);
    if (mode != GST_PAD_MODE_PUSH)
        return FALSE;
    g_mutex_lock(&dec->tasklock);
    dec->taskallowed = active;
    g_mutex_unlock(&dec->tasklock);
    return active || gst_pad_stop_task(pad);
}

static gboolean sinkactivate(GstPad *pad, GstObject *parent)
{
    (void)parent;
    GstQuery *query = gst_query_new_scheduling();
    const gboolean pull = gst_pad_peer_query(pad, query) && gst_query_has_scheduling_mode(query, GST_PAD_MODE_PULL);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean sinkactivatemode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    quortundec *dec = QUORTUN_DEC(parent);
    if (mode == GST_PAD_MODE_PUSH)
        return TRUE;
    if (mode != GST_PAD_MODE_PULL)
        return FALSE;
    return active ? gst_pad_start_task(pad, load, dec, NULL) : gst_pad_stop_task(pad);
}

/* Pushed to us: the header is probed as soon as it is in, so that what is
 * not a song is refused without being collected; the rest is taken up to
 * what the library takes, and one byte more is enough for it to say so. */
static GstFlowReturn sinkchain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    quortundec *dec = QUORTUN_DEC(parent);
    (void)pad;
    if (dec->gotall || dec->refused) {
        gst_buffer_unref(buffer);
        return dec->refused ? GST_FLOW_ERROR : GST_FLOW_EOS;
    }
    gst_adapter_push(dec->adapter, buffer);
    const gsize available = gst_adapter_available(dec->adapter);
    int status = QUORTUN_OK;
    if (available >= HEADER && (!dec->probed || available > QUORTUN_LIMIT)) {
        guint8 head[HEADER];
        gst_adapter_copy(dec->adapter, head, 0, HEADER);
        status = quortun_probe(head, HEADER, available > QUORTUN_LIMIT ? (uint64_t)available : QUORTUN_UNKNOWN_SIZE);
        dec->probed = TRUE;
    }
    if (status == QUORTUN_OK)
        return GST_FLOW_OK;
    gst_adapter_clear(dec->adapter);
    dec->refused = TRUE;
    reject(dec, status);
    return GST_FLOW_ERROR;
}

/* Upstream's events describe the file, not our stream: none goes on. Its
 * end is where the song can be opened. */
static gboolean sinkevent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    quortundec *dec = QUORTUN_DEC(parent);
    (void)pad;
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !dec->gotall && !dec->refused) {
        dec->gotall = TRUE;
        const gsize size = gst_adapter_available(dec->adapter);
        startsong(dec, size ? gst_adapter_take(dec->adapter, size) : NULL, size);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP && !dec->gotall && !dec->refused) {
        gst_adapter_clear(dec->adapter);
        dec->probed = FALSE;
    }
    gst_event_unref(event);
    return TRUE;
}

/* ---- The element ---- */

static GstStateChangeReturn changestate(GstElement *element, GstStateChange transition)
{
    quortundec *dec = QUORTUN_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        forget(dec);
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(quortundec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        /* The sink side has finished by now (its deactivation waited for
         * it); a src pad it added meanwhile may have been activated after
         * the pads were deactivated. Its task is stopped before the song
         * goes. */
        if (dec->srcpad)
            gst_pad_set_active(dec->srcpad, FALSE);
        forget(dec);
    }
    return ret;
}

static void setproperty(GObject *object, guint id, const GValue *value, GParamSpec *param)
{
    quortundec *dec = QUORTUN_DEC(object);
    if (id != PROP_LOOPS) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    GST_OBJECT_LOCK(dec);
    dec->loops = g_value_get_uint(value);
    GST_OBJECT_UNLOCK(dec);
}

static void getproperty(GObject *object, guint id, GValue *value, GParamSpec *param)
{
    quortundec *dec = QUORTUN_DEC(object);
    if (id != PROP_LOOPS) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    GST_OBJECT_LOCK(dec);
    g_value_set_uint(value, dec->loops);
    GST_OBJECT_UNLOCK(dec);
}

static void finalize(GObject *object)
{
    quortundec *dec = QUORTUN_DEC(object);
    if (dec->song)
        quortun_close(dec->song);
    g_object_unref(dec->adapter);
    g_mutex_clear(&dec->tasklock);
    G_OBJECT_CLASS(quortundec_parent_class)->finalize(object);
}

static void quortundec_class_init(quortundecClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(quortundebug, "quortundec", 0, "synthesizer song decoder");

    object->set_property = setproperty;
    object->get_property = getproperty;
    object->finalize = finalize;
    g_object_class_install_property(
        object, PROP_LOOPS,
        g_param_spec_uint("loops", "Loops",
                          "Times the song plays on from its loop frame before it ends (taken when a song opens)",
                          0, MAXLOOPS, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

    element->change_state = GST_DEBUG_FUNCPTR(changestate);
    gst_element_class_add_static_pad_template(element, &sinktemplate);
    gst_element_class_add_static_pad_template(element, &srctemplate);
    gst_element_class_set_static_metadata(element, "Synthesizer song decoder", "Codec/Decoder/Audio",
                                          "Plays .sng synthesizer songs as the quortun player records them",
                                          "quortun maintainers <maintainers@users.noreply.c-seed-8044fff2.example>");
}

static void quortundec_init(quortundec *dec)
{
    g_mutex_init(&dec->tasklock);
    dec->sinkpad = gst_pad_new_from_static_template(&sinktemplate, "sink");
    gst_pad_set_activate_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkactivate));
    gst_pad_set_activatemode_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkactivatemode));
    gst_pad_set_chain_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkchain));
    gst_pad_set_event_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkevent));
    gst_element_add_pad(GST_ELEMENT_CAST(dec), dec->sinkpad);

    dec->adapter = gst_adapter_new();
}
