/* The quortun plugin: the song decoder and the type finder that lets
 * decodebin and playbin, and so the players built on them, open songs. */
#include <quortun.h>

#include "quortundec.h"

/* A song by its header, as the library and the desktop's file type
 * (data/quortun.xml) tell one, is claimed for certain. A file too short for
 * the whole header, or whose header the player would refuse, is still
 * claimed weakly where the library says it may be a song, so that a broken
 * song reaches the decoder, which says what is wrong with it. The .sng name
 * registered below has this type finder tried first; GStreamer goes by the
 * name alone only where it cannot read ahead. */
static void findsong(GstTypeFind *find, gpointer data)
{
    (void)data;
    guint n = 16;
    const guint8 *h;
    while (!(h = gst_type_find_peek(find, 0, n)) && n > 4)
        n--;
    if (!h)
        return;
    const int content = quortun_probe_content(h, n);
    if (content == QUORTUN_CONTENT_SONG)
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, QUORTUN_SONG_CAPS);
    else if (content == QUORTUN_CONTENT_MAYBE)
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_POSSIBLE, QUORTUN_SONG_CAPS);
}

static gboolean plugininit(GstPlugin *plugin)
{
    GstCaps *caps = gst_caps_new_empty_simple(QUORTUN_SONG_CAPS);
    const gboolean found = gst_type_find_register(plugin, "quortunsong", GST_RANK_PRIMARY, findsong, "sng", caps, NULL, NULL);
    gst_caps_unref(caps);
    return found && GST_ELEMENT_REGISTER(quortundec, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quortun, "Synthesizer songs of the .sng format", plugininit,
                  QUORTUN_VERSION, "MIT/X11", "quortun", "https://quortun.example/")
