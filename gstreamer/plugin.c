/* The quortun plugin: the song decoder and the type finder that lets
 * decodebin and playbin, and so the players built on them, open songs. */
#include <string.h>

#include "quortundec.h"

/* A song by its header, the rule of the desktop's file type
 * (data/quortun.xml): "SYN" or "CYN", then 1 to 8 voices in the low nibble
 * of the flags byte with 0x20 and 0x80 clear, and a zero byte in the rest of
 * the header, which text never has.
 *
 * A file too short for the whole header, or whose header the player would
 * refuse, is still claimed weakly, so that a broken song reaches the decoder,
 * which says what is wrong with it; but only where a control byte after the
 * signature shows it is not text ("SYNOPSIS", "CYNTHIA"). The .sng name
 * registered below has this type finder tried first; GStreamer goes by the
 * name alone only where it cannot read ahead. */
static gboolean binary(const guint8 *bytes, guint count)
{
    for (guint i = 0; i < count; i++)
        if (bytes[i] == 0 || (bytes[i] < 0x20 && !strchr("\t\n\v\f\r", bytes[i])))
            return TRUE;
    return FALSE;
}

static void findsong(GstTypeFind *find, gpointer data)
{
    (void)data;
    guint n = 16;
    const guint8 *h;
    while (!(h = gst_type_find_peek(find, 0, n)) && n > 4)
        n--;
    if (!h || (memcmp(h, "SYN", 3) && memcmp(h, "CYN", 3)))
        return;
    const guint voices = h[3] & 0x0f;
    if (n == 16 && voices >= 1 && voices <= 8 && !(h[3] & 0xa0) && memchr(h + 4, 0, 12))
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, QUORTUN_SONG_CAPS);
    else if (binary(h + 3, n - 3))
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
