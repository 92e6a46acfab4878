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

#include "song/probe.h"
#include "song/song.h"
#include "synth/instance.h"
#include "synth/stream.h"
#include "synth/tables.h"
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

// A checkpoint every 2^20 samples (21.8 s) at least, so that a seek
// renders at most that much to reach its sample; songs longer than
// mostcheckpoints such stretches space them further apart (a power of two
// times as far), so that the list is sized once, when the stream's length
// is known, and rendering never allocates: a song of days takes 4097
// checkpoints of a few hundred bytes, not millions.
constexpr uint64_t checkpointleast = uint64_t(1) << 20;
constexpr uint64_t mostcheckpoints = 4096;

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
    streamrec stream;  // its repeats, length and position
    // checkpoints[k] is the state at sample k * checkpointevery, kept for
    // every such sample rendering has passed; room for all of them is taken
    // when the length is set.
    uint64_t checkpointevery;
    std::vector<checkpointrec> checkpoints;
    // The mutes the caller set. The engine mutes a voice as it decodes a
    // frame; these also act on the voice sounding now, and again after a
    // checkpoint is restored, which may hold other mutes.
    bool mutes[8];
    uint8_t discard[4 * blocksamples];  // where a seek renders the way, a block at a time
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

// A mute changes a voice's level and nothing else the mixer keeps (the
// filter and ring modulation take the wave before the level), so the
// running state at a sample is the same whatever was muted on the way
// there, and a checkpoint holds for any mutes once the levels are set anew.
void applymutes(quortun &q)
{
    std::copy(std::begin(q.mutes), std::end(q.mutes), q.t.engine.mutes);
    for (int v = 0; v <= q.t.song.lastvoice; v++)
        q.t.oscillators[v].volume = decodedvolume(q.t, v);
}

void restore(quortun &q, uint64_t k)
{
    const checkpointrec &c = q.checkpoints[k];
    instancerec &t = q.t;
    std::copy(std::begin(c.voiceregs), std::end(c.voiceregs), t.voiceregs);
    std::copy(std::begin(c.oscillators), std::end(c.oscillators), t.oscillators);
    t.playstate = c.playstate;
    t.engine.elapsed = c.elapsed;
    q.stream.position = k * q.checkpointevery;
    applymutes(q);
}

// The stream's first sample, as a recording starts: the song loops on from
// its loop frame until its last pass, whose last frame ends it.
void rewind(quortun &q, uint32_t loops)
{
    startstream(q.t, q.stream, loops);
    q.t.engine.elapsed = 0;
    q.checkpoints.clear();
    q.checkpoints.push_back(checkpoint(q.t));
}

// The stream's length for a loop count, and checkpoints spaced to fit the
// room taken for them here, the one allocation after opening. Throws
// bad_alloc, leaving the instance as it was.
void setlength(quortun &q, uint32_t loops)
{
    const uint64_t length = streamlength(q.t, loops);
    uint64_t every = checkpointleast;
    while (length / every > mostcheckpoints)
        every *= 2;
    q.checkpoints.reserve(length / every + 1);
    q.checkpointevery = every;
    rewind(q, loops);
}

// Renders count samples into out through the stream, which cuts where
// looping stops, in pieces cut at every checkpoint, which it keeps.
void renderon(quortun &q, uint8_t *out, uint64_t count)
{
    for (uint64_t done = 0; done < count;) {
        const uint64_t position = q.stream.position;
        const uint64_t intocheckpoint = position % q.checkpointevery;
        if (intocheckpoint == 0 && position / q.checkpointevery == q.checkpoints.size())
            q.checkpoints.push_back(checkpoint(q.t));  // within the room setlength took
        const uint64_t n = std::min(count - done, q.checkpointevery - intocheckpoint);
        renderstream(q.t, q.stream, out + 4 * done, n);
        done += n;
    }
}

}  // namespace

// A rejection's status is its outcome's number, handed across as it is
// (quortun_open, quortun_status_text): the two lists are tied by position,
// and these hold them together. overlimit is the one outcome without a
// status of its number: only the library's limit makes it, and it is
// QUORTUN_TOO_LARGE.
static_assert(QUORTUN_OK == int(songoutcome::accepted));
static_assert(QUORTUN_NOT_A_SONG == int(songoutcome::notasong));
static_assert(QUORTUN_PACKED_SIZE_MISSING == int(songoutcome::packedsizemissing));
static_assert(QUORTUN_UNPACKING_FAILED == int(songoutcome::unpackingfailed));
static_assert(QUORTUN_BAD_VOICE_COUNT == int(songoutcome::badvoicecount));
static_assert(QUORTUN_TRUNCATED == int(songoutcome::truncated));
static_assert(QUORTUN_NO_FRAME_RATE == int(songoutcome::noframerate));
static_assert(QUORTUN_NO_FRAMES == int(songoutcome::noframes));
static_assert(int(songoutcome::overlimit) < QUORTUN_OUT_OF_MEMORY);  // no status of its number
// The library's limit is what the player reads of a song from a pipe.
static_assert(QUORTUN_LIMIT == streamlimit);

extern "C" {

const char *quortun_status_text(int status)
{
    switch (status) {
    case QUORTUN_OK: return "ok";
    case QUORTUN_BAD_VOICE_COUNT: return voicecounttext;
    case QUORTUN_OUT_OF_MEMORY: return "out of memory";
    case QUORTUN_TOO_LARGE: return "more than 64 MiB of song or of frames, the most the library takes";
    case QUORTUN_BAD_ARGUMENT: return "bad argument";
    case QUORTUN_SEEKING: return "the seek is still on its way";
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

// Nothing thrown inside leaves the library: a request for memory that
// fails is a status, and the calls after opening allocate nothing.
quortun *quortun_open(const void *data, size_t size, int *status)
{
    int dummy;
    int &said = status ? *status : dummy;
    if (!data && size) {
        said = QUORTUN_BAD_ARGUMENT;
        return nullptr;
    }
    if (size > QUORTUN_LIMIT) {
        said = QUORTUN_TOO_LARGE;
        return nullptr;
    }
    try {
        auto q = std::make_unique<quortun>();
        instancerec &t = q->t;
        readyinstance(t);
        t.song.data = std::make_unique_for_overwrite<uint8_t[]>(size ? size : 1);
        if (size)
            std::memcpy(t.song.data.get(), data, size);
        t.song.datasize = uint32_t(size);
        const songoutcome outcome = loadsong(t, {.framelimit = QUORTUN_LIMIT});
        if (outcome != songoutcome::accepted) {
            said = outcome == songoutcome::overlimit ? QUORTUN_TOO_LARGE : int(outcome);
            return nullptr;
        }
        q->titleutf8 = utf8title(t.song.title);
        std::fill(std::begin(q->mutes), std::end(q->mutes), false);
        setlength(*q, 0);
        said = QUORTUN_OK;
        return q.release();
    } catch (...) {  // bad_alloc is all that is thrown here, and nothing may reach the host
        said = QUORTUN_OUT_OF_MEMORY;
    }
    return nullptr;
}

// The checks of quortun_open that the first bytes and the size decide, in
// its order, which is the loader's (song/probe.h).
int quortun_probe(const void *head, size_t count, uint64_t size)
{
    if (!head && count)
        return QUORTUN_BAD_ARGUMENT;
    const uint64_t known = size == QUORTUN_UNKNOWN_SIZE ? count : size;
    if (count > known || (count < headersize && count != known))
        return QUORTUN_BAD_ARGUMENT;
    static_assert(QUORTUN_UNKNOWN_SIZE == unknownsize);
    const songoutcome outcome = probeheader(static_cast<const uint8_t *>(head), count, size, QUORTUN_LIMIT);
    return outcome == songoutcome::overlimit ? QUORTUN_TOO_LARGE : int(outcome);
}

int quortun_probe_content(const void *head, size_t count)
{
    if (!head)
        return QUORTUN_CONTENT_NONE;
    const uint8_t *h = static_cast<const uint8_t *>(head);
    if (songbycontent(h, count))
        return QUORTUN_CONTENT_SONG;
    return maybesong(h, count) ? QUORTUN_CONTENT_MAYBE : QUORTUN_CONTENT_NONE;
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
    info->recording_samples = streamlength(q->t, 0);
    return QUORTUN_OK;
}

int quortun_set_loops(quortun *q, uint32_t loops)
{
    if (!q || loops > mostloops)
        return QUORTUN_BAD_ARGUMENT;
    try {
        setlength(*q, loops);
    } catch (...) {
        return QUORTUN_OUT_OF_MEMORY;
    }
    return QUORTUN_OK;
}

uint64_t quortun_length(const quortun *q)
{
    return q ? q->stream.length : 0;
}

size_t quortun_render(quortun *q, int16_t *out, size_t count)
{
    if (!q || !out)
        return 0;
    const uint64_t n = std::min<uint64_t>(count, q->stream.length - q->stream.position);
    renderon(*q, reinterpret_cast<uint8_t *>(out), n);
    return size_t(n);
}

// From the checkpoint at or before the sample, or the last one there is,
// rendering on into nothing: what follows is what rendering from the start
// would give. The way back to a checkpoint costs nothing; only the samples
// rendered count against the budget.
int quortun_seek_step(quortun *q, uint64_t position, uint64_t budget)
{
    if (!q || position > q->stream.length)
        return QUORTUN_BAD_ARGUMENT;
    const uint64_t k = std::min<uint64_t>(position / q->checkpointevery, q->checkpoints.size() - 1);
    if (q->stream.position < k * q->checkpointevery || q->stream.position > position)
        restore(*q, k);
    const uint64_t way = std::min(budget, position - q->stream.position);
    for (uint64_t done = 0; done < way;) {
        const uint64_t n = std::min<uint64_t>(blocksamples, way - done);
        renderon(*q, q->discard, n);
        done += n;
    }
    return q->stream.position == position ? QUORTUN_OK : QUORTUN_SEEKING;
}

int quortun_seek(quortun *q, uint64_t position)
{
    return quortun_seek_step(q, position, UINT64_MAX);
}

uint64_t quortun_tell(const quortun *q)
{
    return q ? q->stream.position : 0;
}

int quortun_set_mute(quortun *q, int voice, int muted)
{
    if (!q || voice < 0 || voice > 7)
        return QUORTUN_BAD_ARGUMENT;
    q->mutes[voice] = muted != 0;
    applymutes(*q);
    return QUORTUN_OK;
}

}  // extern "C"
