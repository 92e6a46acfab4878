// The library for other players: an instance of the engine per song, the
// stream the player's recording is, and seeking through checkpoints of the
// running state.
#include "quortun.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "song/song.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"
#include "synth/wavfile.h"

namespace {

// What rendering from a sample on needs besides what does not change while
// a song plays (the song, the settings, the wave slots, the tables): the
// voices, the play position and the played time. A few hundred bytes.
struct checkpointrec {
    voicerec voiceregs[8];
    oscrec oscillators[8];
    playrec playstate;
    uint32_t elapsed;
};

// A checkpoint every 2^20 samples (21.8 s): a seek renders at most that
// much to reach its sample, whatever the song's length.
constexpr uint64_t checkpointevery = uint64_t(1) << 20;

// Samples renderaudio makes in one call here: a recorder's block.
constexpr uint32_t piece = blocksamples;

constexpr uint32_t mostloops = 65535;

// Code page 437 as the player's screen draws it, control codes included
// (they are the smileys, suits and arrows of the font); 0 is drawn blank.
const char16_t cp437[256] = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

std::string utf8title(const std::string &title)
{
    std::string text;
    for (char c : title) {
        const char16_t u = cp437[uint8_t(c)];
        if (u < 0x80) {
            text += char(u);
        } else if (u < 0x800) {
            text += char(0xC0 | u >> 6);
            text += char(0x80 | (u & 0x3F));
        } else {
            text += char(0xE0 | u >> 12);
            text += char(0x80 | (u >> 6 & 0x3F));
            text += char(0x80 | (u & 0x3F));
        }
    }
    return text;
}

}  // namespace

struct quortun {
    instancerec t;
    std::string titleutf8;
    uint32_t loops;
    uint64_t finalfetch;  // the sample at which the last pass fetches its last frame
    uint64_t length;      // samples in the stream
    uint64_t position;    // of the next sample
    // checkpoints[k] is the state at sample k * checkpointevery, kept for
    // every such sample rendering has passed.
    std::vector<checkpointrec> checkpoints;
};

namespace {

checkpointrec checkpoint(const instancerec &t)
{
    checkpointrec c;
    std::copy(std::begin(t.voiceregs), std::end(t.voiceregs), c.voiceregs);
    std::copy(std::begin(t.oscillators), std::end(t.oscillators), c.oscillators);
    c.playstate = t.playstate;
    c.elapsed = t.engine.elapsed;
    return c;
}

void restore(instancerec &t, const checkpointrec &c)
{
    std::copy(std::begin(c.voiceregs), std::end(c.voiceregs), t.voiceregs);
    std::copy(std::begin(c.oscillators), std::end(c.oscillators), t.oscillators);
    t.playstate = c.playstate;
    t.engine.elapsed = c.elapsed;
}

// The stream's first sample, as a recording starts: the song loops on from
// its loop frame until its last pass, whose last frame ends it.
void rewind(quortun &q)
{
    startrecording(q.t);
    q.t.engine.elapsed = 0;
    q.t.playstate.looping = q.loops > 0;
    q.position = 0;
    q.checkpoints.clear();
    q.checkpoints.push_back(checkpoint(q.t));
}

// Renders count samples into out, in the pieces a recording is made of,
// cut where looping stops (the decode at the final fetch must see it off)
// and at every checkpoint, which it keeps.
void renderon(quortun &q, uint8_t *out, uint64_t count)
{
    playrec &p = q.t.playstate;
    for (uint64_t done = 0; done < count;) {
        uint64_t n = std::min<uint64_t>(piece, count - done);
        if (p.looping) {
            if (q.position < q.finalfetch)
                n = std::min(n, q.finalfetch - q.position);
            else
                p.looping = false;
        }
        const uint64_t intocheckpoint = q.position % checkpointevery;
        if (intocheckpoint == 0 && q.position / checkpointevery == q.checkpoints.size())
            q.checkpoints.push_back(checkpoint(q.t));
        n = std::min(n, checkpointevery - intocheckpoint);
        renderaudio(&q.t, out + 4 * done, int(4 * n));
        done += n;
        q.position += n;
    }
}

}  // namespace

extern "C" {

const char *quortun_status_text(int status)
{
    switch (status) {
    case QUORTUN_OK: return "ok";
    case QUORTUN_BAD_VOICE_COUNT: return "?Voice Count  ERROR";
    case QUORTUN_OUT_OF_MEMORY: return "out of memory";
    case QUORTUN_TOO_LARGE: return "larger than 4 GiB, more than a song can be";
    case QUORTUN_BAD_ARGUMENT: return "bad argument";
    default: break;
    }
    // The rejections are the song outcomes' own numbers: whatever outcome
    // the loader has, its text comes from rejectiontext, which says none for
    // a number that names no outcome.
    if (status > 0 && status <= UINT8_MAX)
        if (const char *text = rejectiontext(songoutcome(status)))
            return text;
    return "unknown status";
}

const char *quortun_version(void)
{
    return "0.1";
}

quortun *quortun_open(const void *data, size_t size, int *status)
{
    int dummy;
    int &said = status ? *status : dummy;
    if (!data && size) {
        said = QUORTUN_BAD_ARGUMENT;
        return nullptr;
    }
    if (size > UINT32_MAX) {
        said = QUORTUN_TOO_LARGE;
        return nullptr;
    }
    try {
        auto q = std::make_unique<quortun>();
        instancerec &t = q->t;
        initinstance(t);
        setplayrate(t);
        loaddefaultwaves(t);
        t.song.data = std::make_unique_for_overwrite<uint8_t[]>(size ? size : 1);
        if (size)
            std::memcpy(t.song.data.get(), data, size);
        t.song.datasize = uint32_t(size);
        const songoutcome outcome = parsesong(t);
        if (outcome != songoutcome::accepted) {
            said = int(outcome);
            return nullptr;
        }
        q->titleutf8 = utf8title(t.song.title);
        q->loops = 0;
        q->finalfetch = finalfetch(t, 0);
        q->length = blocksthrough(q->finalfetch) * blocksamples;
        rewind(*q);
        said = QUORTUN_OK;
        return q.release();
    } catch (const std::bad_alloc &) {
        said = QUORTUN_OUT_OF_MEMORY;
        return nullptr;
    }
}

void quortun_close(quortun *q)
{
    delete q;
}

int quortun_get_info(const quortun *q, struct quortun_info *info)
{
    if (!q || !info)
        return QUORTUN_BAD_ARGUMENT;
    const songrec &s = q->t.song;
    info->title = s.title.data();
    info->title_length = s.title.size();
    info->title_utf8 = q->titleutf8.c_str();
    info->voices = s.lastvoice + 1;
    info->sid_style = s.sidmode;
    info->frame_rate = s.framerate;
    info->frames = s.framecount;
    info->loop_frame = s.loopframe;
    info->song_samples = uint64_t(s.framecount) * framelength(q->t.playstate);
    info->recording_samples = recordblocks(q->t) * blocksamples;
    return QUORTUN_OK;
}

int quortun_set_loops(quortun *q, uint32_t loops)
{
    if (!q || loops > mostloops)
        return QUORTUN_BAD_ARGUMENT;
    q->loops = loops;
    q->finalfetch = finalfetch(q->t, loops);
    q->length = blocksthrough(q->finalfetch) * blocksamples;
    rewind(*q);
    return QUORTUN_OK;
}

uint64_t quortun_length(const quortun *q)
{
    return q ? q->length : 0;
}

size_t quortun_render(quortun *q, int16_t *out, size_t count)
{
    if (!q || !out)
        return 0;
    const uint64_t n = std::min<uint64_t>(count, q->length - q->position);
    renderon(*q, reinterpret_cast<uint8_t *>(out), n);
    return size_t(n);
}

// From the checkpoint at or before the sample, or the last one there is,
// rendering on into nothing: what follows is what rendering from the start
// would give.
int quortun_seek(quortun *q, uint64_t position)
{
    if (!q || position > q->length)
        return QUORTUN_BAD_ARGUMENT;
    const uint64_t k = std::min<uint64_t>(position / checkpointevery, q->checkpoints.size() - 1);
    if (q->position < k * checkpointevery || q->position > position) {
        restore(q->t, q->checkpoints[k]);
        q->position = k * checkpointevery;
    }
    static thread_local uint8_t discard[4 * piece];
    while (q->position < position)
        renderon(*q, discard, std::min<uint64_t>(piece, position - q->position));
    return QUORTUN_OK;
}

uint64_t quortun_tell(const quortun *q)
{
    return q ? q->position : 0;
}

// Mutes act as frames are decoded, so the running state after a change
// depends on it: the checkpoints beyond the start no longer hold.
int quortun_set_mute(quortun *q, int voice, int muted)
{
    if (!q || voice < 0 || voice > 7)
        return QUORTUN_BAD_ARGUMENT;
    q->t.engine.mutes[voice] = muted != 0;
    q->checkpoints.resize(1);
    return QUORTUN_OK;
}

}  // extern "C"
