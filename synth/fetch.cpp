#include "synth/fetch.h"

#include "song/song.h"
#include "synth/crossthread.h"
#include "synth/instance.h"

// The display reads the registers while the audio thread fetches them, so
// each field is stored whole.
static void setregs(voicerec &r, uint16_t pitch, const uint8_t *rest, uint32_t stride)
{
    poke(r.pitch, pitch);
    poke(r.pulsewidth, rest[0]);
    poke(r.control, rest[stride]);
    poke(r.volume, rest[2 * stride]);
    poke(r.cutoff, rest[3 * stride]);
}

// After the end of a song that does not loop the sequencer keeps asking for
// frames past the last one; they deliver nothing and the voices hold the
// last frame's registers until the caller stops.

static void fetchcontiguous(instancerec &t)
{
    const songrec &s = t.song;
    const uint32_t frame = peek(t.playstate.frame);
    if (frame >= s.framecount)
        return;
    const uint8_t *b = s.data.get() + s.dataoffset + frame * s.framesize;
    for (int v = 0; v <= s.lastvoice; v++, b += 6)
        setregs(t.voiceregs[v], get16(b), b + 2, 1);
}

// Six planes of framecount bytes per voice: pitch high, pitch low, pulse
// width, control, volume, cutoff.
static void fetchcolumns(instancerec &t)
{
    const songrec &s = t.song;
    const uint32_t frame = peek(t.playstate.frame);
    const uint32_t frames = s.framecount;
    if (frame >= frames)
        return;
    const uint32_t plane = frames * (s.lastvoice + 1);
    const uint8_t *b = s.data.get() + s.dataoffset + frame;
    for (int v = 0; v <= s.lastvoice; v++, b += frames)
        setregs(t.voiceregs[v], b[0] << 8 | b[plane], b + 2 * plane, plane);
}

void fetchframe(instancerec &t)
{
    if (t.song.contiguous)
        fetchcontiguous(t);
    else
        fetchcolumns(t);
}
