/* quortundec: a song file in, the player's recording of it out, as 16-bit
 * stereo at 48000 samples a second. */
#ifndef QUORTUNDEC_H
#define QUORTUNDEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define QUORTUN_TYPE_DEC (quortundec_get_type())
G_DECLARE_FINAL_TYPE(quortundec, quortundec, QUORTUN, DEC, GstElement)

/* What songs are called between elements; the type finder names them so. */
#define QUORTUN_SONG_CAPS "audio/x-quortun-song"

GST_ELEMENT_REGISTER_DECLARE(quortundec);

G_END_DECLS

#endif
