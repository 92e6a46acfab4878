/* quortundec: the whole song file is collected first (pulled from upstream
 * where it lets us, otherwise pushed to its end), since a song cannot be
 * played from a piece of it; then a task on the src pad renders it with
 * libquortun and pushes the player's recording, sample for sample.
 *
 * The src pad is added once the song is open, as a demuxer adds its pads.
 * decodebin exposes the pads an element has from the start only after it
 * has set the element going, and a task that pulls could push into the gap
 * and lose its first buffer; a pad added later is linked and exposed by
 * decodebin in our own thread before anything goes out on it. A song that
 * cannot be opened never gets a src pad; later songs go out on the pad the
 * first one made.
 *
 * Sample n of the stream goes out at timeat(n), the nanosecond at or just
 * before it. A time given in a seek is taken to the nearest sample
 * (sampleat), so that every buffer's own timestamp seeks to that very
 * buffer's first sample; floor would land one sample early for two in
 * three of them. */
#include "quortundec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <quortun.h>

GST_DEBUG_CATEGORY_STATIC(quortundebug);
#define GST_CAT_DEFAULT quortundebug

/* Samples a buffer: one block of the player's recording. */
#define CHUNK 4096

/* A song pushed to us has no size known in advance; like the player with a
 * song from a pipe, we take up to this much, and then say what it says: no
 * song comes near it, and an endless source ends without taking the
 * machine's memory. A song pulled from a file goes up to what the library
 * takes. */
#define STREAMLIMIT (64u << 20)
#define PULLPIECE (1u << 20)

/* The library's loop counts are those of songtool render --loops. */
#define MAXLOOPS 65535

enum { PROP_0, PROP_LOOPS };

struct _quortundec {
    GstElement element;
    GstPad *sinkpad;
    GstPad *srcpad;  /* NULL until the first song is open */

    guint loops;  /* the property; under the object lock, taken when a song opens */

    /* The sink side, on upstream's streaming thread. */
    GstAdapter *adapter;  /* push mode: the file as far as it came */
    gboolean gotall;      /* push mode: the file's end came */
    gboolean overflow;    /* push mode: more came than a song can be */

    /* The stream, under the src pad's stream lock. */
    quortun *song;
    gboolean started;     /* stream-start and caps have gone out */
    gboolean tagged;
    gboolean newsegment;  /* the segment goes out before the next buffer */
    gboolean discont;
    gboolean segmentseek; /* the segment ends with segment-done rather than EOS */
    guint32 seqnum;       /* of the seek that made the segment */
    guint64 end;          /* the sample the segment ends before */
    GstSegment segment;

    /* What queries read, under the object lock as well. */
    gboolean opened;
    guint64 length;
    guint64 position;     /* the next sample to go out */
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

/* ---- The song ---- */

/* Everything that belongs to one song, for the next. */
static void forget(quortundec *dec)
{
    if (dec->song)
        quortun_close(dec->song);
    dec->song = NULL;
    gst_adapter_clear(dec->adapter);
    dec->gotall = dec->overflow = FALSE;
    dec->started = dec->tagged = FALSE;
    dec->seqnum = gst_util_seqnum_next();
    GST_OBJECT_LOCK(dec);
    dec->opened = FALSE;
    dec->length = dec->position = 0;
    GST_OBJECT_UNLOCK(dec);
}

static GstFlowReturn toolarge(quortundec *dec, const char *text, const char *why)
{
    GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", text), ("%s", why));
    return GST_FLOW_CUSTOM_ERROR;
}

/* The whole file from upstream in pull mode, read to its end. */
static GstFlowReturn pullfile(quortundec *dec, guint8 **data, gsize *size)
{
    GByteArray *bytes = g_byte_array_new();
    GstFlowReturn ret;
    for (;;) {
        GstBuffer *piece = NULL;
        ret = gst_pad_pull_range(dec->sinkpad, bytes->len, PULLPIECE, &piece);
        if (ret != GST_FLOW_OK)
            break;
        GstMapInfo map;
        gst_buffer_map(piece, &map, GST_MAP_READ);
        const gsize n = map.size;
        const gboolean fits = n <= G_MAXUINT32 - bytes->len;
        if (fits)
            g_byte_array_append(bytes, map.data, (guint)n);
        gst_buffer_unmap(piece, &map);
        gst_buffer_unref(piece);
        if (!fits) {
            ret = toolarge(dec, quortun_status_text(QUORTUN_TOO_LARGE), "the file holds 4 GiB or more");
            break;
        }
        if (n == 0) {
            ret = GST_FLOW_EOS;
            break;
        }
    }
    if (ret != GST_FLOW_EOS) {
        g_byte_array_unref(bytes);
        return ret;
    }
    *size = bytes->len;
    *data = g_byte_array_free(bytes, FALSE);
    return GST_FLOW_OK;
}

static void reject(quortundec *dec, int status)
{
    const char *text = quortun_status_text(status);
    if (status == QUORTUN_NOT_A_SONG)
        GST_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, ("%s", text), ("libquortun status %d", status));
    else
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", text), ("libquortun status %d", status));
}

static void play(gpointer data);
static gboolean srcevent(GstPad *pad, GstObject *parent, GstEvent *event);
static gboolean srcquery(GstPad *pad, GstObject *parent, GstQuery *query);
static gboolean srcactivatemode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active);

/* The whole file is in (data is ours to free): the song, its pad and the
 * task that plays it; or the player's reason for refusing it. */
static void opensong(quortundec *dec, guint8 *data, gsize size)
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
    if (loops && quortun_set_loops(song, loops) != QUORTUN_OK) {
        quortun_close(song);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", quortun_status_text(QUORTUN_BAD_ARGUMENT)),
                          ("loops %u", loops));
        return;
    }
    const guint64 length = quortun_length(song);

    dec->song = song;
    dec->end = length;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->segment.stop = dec->segment.duration = timeat(length);
    dec->newsegment = dec->discont = TRUE;
    dec->segmentseek = FALSE;
    GST_OBJECT_LOCK(dec);
    dec->opened = TRUE;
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
    gst_pad_start_task(dec->srcpad, play, dec, NULL);
}

/* Pulling: the sink pad's task reads the file and hands it on, once. It
 * holds the sink pad's stream lock meanwhile, as decodebin expects of an
 * element it sets going. */
static void load(gpointer data)
{
    quortundec *dec = data;
    guint8 *bytes = NULL;
    gsize size = 0;
    const GstFlowReturn ret = pullfile(dec, &bytes, &size);
    gst_pad_pause_task(dec->sinkpad);
    if (ret == GST_FLOW_OK)
        opensong(dec, bytes, size);
    else if (ret != GST_FLOW_FLUSHING && ret != GST_FLOW_CUSTOM_ERROR)
        GST_ELEMENT_FLOW_ERROR(dec, ret);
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
    GstTagList *tags = gst_tag_list_new(GST_TAG_DURATION, timeat(dec->length), GST_TAG_AUDIO_CODEC,
                                        "Synthesizer song", NULL);
    if (quortun_get_info(dec->song, &info) == QUORTUN_OK && info.title_utf8 && *info.title_utf8 &&
        g_utf8_validate(info.title_utf8, -1, NULL))
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, info.title_utf8, NULL);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
    dec->tagged = TRUE;
}

static GstFlowReturn pushsamples(quortundec *dec)
{
    const guint64 at = dec->position;
    if (at >= dec->end)
        return GST_FLOW_EOS;
    const guint64 count = MIN(CHUNK, dec->end - at);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, count * 4, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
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

static void play(gpointer data)
{
    quortundec *dec = data;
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
    const GstFlowReturn ret = pushsamples(dec);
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
    GST_OBJECT_UNLOCK(dec);
    if (format != GST_FORMAT_TIME || rate != 1.0 || !opened) {
        GST_DEBUG_OBJECT(dec, "refused: %s at rate %g%s", gst_format_get_name(format), rate,
                         opened ? "" : " before the song is in");
        return FALSE;
    }

    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent *e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(dec->srcpad, e);
    } else {
        gst_pad_pause_task(dec->srcpad);
    }
    GST_PAD_STREAM_LOCK(dec->srcpad);

    const guint64 length = dec->length;
    const guint64 from = seekpoint(starttype, start, starttype == GST_SEEK_TYPE_SET ? 0 : dec->position, length);
    const guint64 to = seekpoint(stoptype, stop, stoptype == GST_SEEK_TYPE_SET ? length : dec->end, length);
    const gboolean done = from <= to && quortun_seek(dec->song, from) == QUORTUN_OK;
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
        dec->newsegment = dec->discont = TRUE;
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
    }

    if (flush) {
        GstEvent *e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(dec->srcpad, e);
    }
    gst_pad_start_task(dec->srcpad, play, dec, NULL);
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

/* Flushing has stopped the task's pushing by now; this waits for it. */
static gboolean srcactivatemode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH)
        return FALSE;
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

static GstFlowReturn sinkchain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    quortundec *dec = QUORTUN_DEC(parent);
    (void)pad;
    if (dec->gotall || dec->overflow) {
        gst_buffer_unref(buffer);
        return dec->overflow ? GST_FLOW_ERROR : GST_FLOW_EOS;
    }
    if (gst_buffer_get_size(buffer) > STREAMLIMIT - gst_adapter_available(dec->adapter)) {
        gst_buffer_unref(buffer);
        gst_adapter_clear(dec->adapter);
        dec->overflow = TRUE;
        toolarge(dec, "Heap overflow error.", "a stream of more than 64 MiB, as the player says of a pipe");
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(dec->adapter, buffer);
    return GST_FLOW_OK;
}

/* Upstream's events describe the file, not our stream: none goes on. Its
 * end is where the song can be opened. */
static gboolean sinkevent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    quortundec *dec = QUORTUN_DEC(parent);
    (void)pad;
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !dec->gotall && !dec->overflow) {
        dec->gotall = TRUE;
        const gsize size = gst_adapter_available(dec->adapter);
        opensong(dec, size ? gst_adapter_take(dec->adapter, size) : NULL, size);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP && !dec->gotall) {
        gst_adapter_clear(dec->adapter);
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
        /* Added while the pads went inactive, it may still be active. */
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
    dec->sinkpad = gst_pad_new_from_static_template(&sinktemplate, "sink");
    gst_pad_set_activate_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkactivate));
    gst_pad_set_activatemode_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkactivatemode));
    gst_pad_set_chain_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkchain));
    gst_pad_set_event_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sinkevent));
    gst_element_add_pad(GST_ELEMENT_CAST(dec), dec->sinkpad);

    dec->adapter = gst_adapter_new();
}
