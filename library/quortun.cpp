// The library for other players: an instance of the engine per song, the
// stream the player's recording is, and seeking through checkpoints of the
// running state.
#include "quortun.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "song/probe.h"
#include "song/song.h"
#include "synth/forward.h"
#include "synth/instance.h"
#include "synth/stream.h"
#include "synth/tables.h"
#include "synth/wavfile.h"

namespace {

// What rendering from a sample on needs besides what does not change while
// a song plays (the song, the settings, the wave slots, the tables): the
// voices, the play position and the played time. A few hundred bytes.
// filters: whether the voices' filter states are the running ones; a seek
// that only runs the phases on (synth/forward.h) leaves checkpoints without
// them, which later seeks set out from as well.
struct checkpointrec {
    voicerec voiceregs[8];
    oscrec oscillators[8];
    playrec playstate;
    uint32_t elapsed;
    bool taken;
    bool filters;
};

// A checkpoint every 2^20 samples (21.8 s) at least; songs longer than
// mostcheckpoints such stretches space them further apart (a power of two
// times as far), so that the list is sized once, when the stream's length
// is known, and neither rendering nor seeking allocates: a song of days
// takes 4097 checkpoints of a few hundred bytes, not millions.
constexpr uint64_t checkpointleast = uint64_t(1) << 20;
constexpr uint64_t mostcheckpoints = 4096;

// A seek renders its way from the last state it has with the filters when
// that is at most this far back: about a millisecond of work.
constexpr uint64_t renderedmost = uint64_t(1) << 16;

// A seek further than that runs the phases on to where these windows before
// its position begin, and there recovers the filters: each voice's
// low-pass step (l * (256 - g) + s * g) >> 8 never decreases with l, so
// two renderings of a window from the true phases, one with every filter
// state at 0 and one at 255, hold the true state between them all the way;
// where they meet at the window's end, that is the state. The smallest
// window first; a larger one where some filter, held nearly shut, has not
// met; and where none meets (a filter nearly shut on a wave that hardly
// moves stays where its history left it), the way run on again from the
// last state with the filters, those voices' filters followed sample by
// sample.
constexpr uint64_t settlewindows[] = {uint64_t(1) << 12, uint64_t(1) << 14, uint64_t(1) << 16,
                                      uint64_t(1) << 18, uint64_t(1) << 20};
constexpr int windowcount = sizeof settlewindows / sizeof settlewindows[0];
constexpr uint64_t windowroom = 4;

// The way is run on again with the filters that did not meet followed when
// they are at most a third of the voices, else rendered.
constexpr int followedmost = 3;
static_assert(windowroom * settlewindows[0] <= renderedmost);

// Where voices ring one another in a circle (and at the wraps of voices
// synced to synced sources) the forward takes them a sample at a time, and
// a voice-sample so costs about singlecost rendered ones (a song with two
// such circles in eight voices took 39% of its voice-samples so, and its
// way run on took 1.6 times what rendering it did). A way that goes so
// cannot gain by running on, and would leave later seeks only checkpoints
// without the filters. So the first probesamples of a way run on are a
// probe: where they cost more than rendering them would have, the way is
// rendered instead, keeping checkpoints with the filters.
constexpr uint64_t probesamples = uint64_t(1) << 13;
constexpr uint64_t singlecost = 4;
static_assert(probesamples < (windowroom - 1) * renderedmost / windowroom);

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

// How a seek goes: rendered from a state with the filters near its
// target; run on to the windows; or, where some filter never met in them,
// run on again from the state with the filters, those voices' filters
// followed sample by sample.
enum waykind : uint8_t { rendered, runon, followed };

// A seek on its way, over as many calls of quortun_seek_step as its
// budgets take. A seek that runs on leaves the instance where it was, a
// state that renders, until it lands; the way run so far is kept here.
struct seekrec {
    bool on;
    uint64_t target;
    waykind kind;
    // The last state with the filters at or before the target: from, at
    // its position.
    uint64_t fromposition;
    checkpointrec from;
    // The phases run on: way, at its position, from begin on; starts[w]
    // where window w begins, once the way has passed there.
    uint64_t begin;
    uint64_t wayposition;
    checkpointrec way;
    checkpointrec starts[windowcount];
    // What the largest window left at the target, and the voices whose
    // filters did not meet there, which the way followed takes.
    checkpointrec settled;
    uint8_t unmet;
    // The voice-samples the forward took one at a time on the way run on.
    uint64_t single;
};

}  // namespace

struct quortun {
    instancerec t;
    std::string titleutf8;
    streamrec stream;  // its repeats, length and position
    // checkpoints[k] is the state at sample k * checkpointevery, taken
    // where rendering or a seek has passed; room for all of them is taken
    // when the length is set.
    uint64_t checkpointevery;
    std::vector<checkpointrec> checkpoints;
    // The mutes the caller set. The engine mutes a voice as it decodes a
    // frame; these also act on the voice sounding now, and again after a
    // checkpoint is restored, which may hold other mutes.
    bool mutes[8];
    seekrec seek;
    uint8_t discard[4 * blocksamples];  // where a seek renders the way, a block at a time
};

namespace {

checkpointrec checkpoint(const instancerec &t, bool filters)
{
    checkpointrec c;
    std::copy(std::begin(t.voiceregs), std::end(t.voiceregs), c.voiceregs);
    std::copy(std::begin(t.oscillators), std::end(t.oscillators), c.oscillators);
    c.playstate = t.playstate;
    c.elapsed = t.engine.elapsed;
    c.taken = true;
    c.filters = filters;
    return c;
}

void load(instancerec &t, const checkpointrec &c)
{
    std::copy(std::begin(c.voiceregs), std::end(c.voiceregs), t.voiceregs);
    std::copy(std::begin(c.oscillators), std::end(c.oscillators), t.oscillators);
    t.playstate = c.playstate;
    t.engine.elapsed = c.elapsed;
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

void restore(quortun &q, const checkpointrec &c, uint64_t position)
{
    load(q.t, c);
    q.stream.position = position;
    applymutes(q);
}

// The stream's first sample, as a recording starts: the song loops on from
// its loop frame until its last pass, whose last frame ends it.
void rewind(quortun &q, uint32_t loops)
{
    startstream(q.t, q.stream, loops);
    q.t.engine.elapsed = 0;
    for (checkpointrec &c : q.checkpoints)
        c.taken = c.filters = false;
    q.checkpoints[0] = checkpoint(q.t, true);
    q.seek.on = false;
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
    std::vector<checkpointrec> room(length / every + 1);
    q.checkpoints.swap(room);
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
        if (intocheckpoint == 0 && !q.checkpoints[position / q.checkpointevery].filters)
            q.checkpoints[position / q.checkpointevery] = checkpoint(q.t, true);
        const uint64_t n = std::min(count - done, q.checkpointevery - intocheckpoint);
        renderstream(q.t, q.stream, out + 4 * done, n);
        done += n;
    }
}

// count samples rendered into nothing, checkpoints kept.
void renderaway(quortun &q, uint64_t count)
{
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min<uint64_t>(blocksamples, count - done);
        renderon(q, q.discard, n);
        done += n;
    }
}

// The same without keeping checkpoints, for a window whose filters are not
// known yet.
void renderwindow(quortun &q, uint64_t count)
{
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min<uint64_t>(blocksamples, count - done);
        renderstream(q.t, q.stream, q.discard, n);
        done += n;
    }
}

// A new seek: from the last state with the filters at or before the
// target, the instance's own where it stands between that and the target;
// rendered from there when that is near, else run on from the last
// checkpoint of any kind at least the largest window before the target.
void beginseek(quortun &q, uint64_t position)
{
    seekrec &k = q.seek;
    k.on = true;
    k.target = position;
    uint64_t i = std::min<uint64_t>(position / q.checkpointevery, q.checkpoints.size() - 1);
    while (!q.checkpoints[i].filters)
        i--;  // checkpoint 0 always has them
    k.fromposition = i * q.checkpointevery;
    k.from = q.checkpoints[i];
    if (q.stream.position >= k.fromposition && q.stream.position <= position) {
        k.fromposition = q.stream.position;
        k.from = checkpoint(q.t, true);
    }
    k.kind = position - k.fromposition <= renderedmost ? rendered : runon;
    if (k.kind == rendered)
        return;
    k.begin = k.fromposition;
    k.way = k.from;
    const uint64_t farthest = position - std::min(position, settlewindows[windowcount - 1]);
    for (uint64_t j = std::min<uint64_t>(farthest / q.checkpointevery, q.checkpoints.size() - 1);
         j * q.checkpointevery > k.fromposition; j--)
        if (q.checkpoints[j].taken) {
            k.begin = j * q.checkpointevery;
            k.way = q.checkpoints[j];
            break;
        }
    k.wayposition = k.begin;
    k.single = 0;
}

// Whether window w is worth its two renderings: it fits four times between
// where the way began and the target, so that the windows tried cost less
// than rendering the way would.
bool windowfits(const seekrec &k, int w)
{
    return k.target - k.begin >= windowroom * settlewindows[w];
}

// Runs the way s on to stop by at most budget samples less ran, counted
// in ran, the filters of the voices in followed with it, stopping at every
// checkpoint, which it keeps without the filters where there is none.
void runto(quortun &q, streamrec &s, uint64_t stop, uint64_t budget, uint64_t &ran, uint8_t followed)
{
    while (s.position < stop && ran < budget) {
        const uint64_t every = q.checkpointevery;
        const uint64_t next = (s.position / every + 1) * every;
        const uint64_t n = std::min({budget - ran, stop - s.position, next - s.position});
        q.seek.single += forwardstream(q.t, s, n, followed);
        ran += n;
        if (s.position % every == 0 && !q.checkpoints[s.position / every].taken)
            q.checkpoints[s.position / every] = checkpoint(q.t, false);
    }
}

// Runs the way on by at most budget samples: to every window's start,
// which it keeps, or, with the filters of the voices that did not meet
// followed, to the target. The instance is put back as it was. Returns the
// samples run.
uint64_t runway(quortun &q, uint64_t budget)
{
    seekrec &k = q.seek;
    const checkpointrec home = checkpoint(q.t, true);
    load(q.t, k.way);
    streamrec s = q.stream;
    s.position = k.wayposition;
    uint64_t ran = 0;
    if (k.kind == followed)
        runto(q, s, k.target, budget, ran, k.unmet);
    else
        for (int w = windowcount - 1; w >= 0 && ran < budget; w--) {
            if (!windowfits(k, w))
                continue;
            const uint64_t start = k.target - settlewindows[w];
            runto(q, s, start, budget, ran, 0);
            if (s.position == start)
                k.starts[w] = checkpoint(q.t, false);
        }
    k.way = checkpoint(q.t, false);
    k.wayposition = s.position;
    load(q.t, home);
    return ran;
}

// Renders window w twice from its start, the filters at 0 and at 255, and
// leaves the instance at its end as the second left it; the voices whose
// filters did not meet there, none when the state is the true one.
uint8_t settle(quortun &q, int w)
{
    const seekrec &k = q.seek;
    const int last = q.t.song.lastvoice;
    uint8_t low[8] = {}, unmet = 0;
    for (const uint8_t filter : {uint8_t(0), uint8_t(255)}) {
        restore(q, k.starts[w], k.target - settlewindows[w]);
        for (int v = 0; v <= last; v++)
            q.t.oscillators[v].lowpass = filter;
        renderwindow(q, settlewindows[w]);
        for (int v = 0; v <= last; v++)
            if (filter == 0)
                low[v] = q.t.oscillators[v].lowpass;
            else if (low[v] != q.t.oscillators[v].lowpass)
                unmet |= uint8_t(1 << v);
    }
    return unmet;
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

// A seek near a state with the filters renders from there, and so does one
// whose way the forward would take so much a sample at a time that
// rendering it costs less (probesamples); a seek further runs the phases
// on and recovers the filters in a window before the target (seekrec).
// Either way what follows is what rendering from the start would give. The budget
// bounds the samples run on or rendered on the way; the windows at its end
// are rendered in the call that gets there.
int quortun_seek_step(quortun *q, uint64_t position, uint64_t budget)
{
    if (!q || position > q->stream.length)
        return QUORTUN_BAD_ARGUMENT;
    seekrec &k = q->seek;
    if (q->stream.position == position) {
        k.on = false;
        return QUORTUN_OK;
    }
    if (!k.on || k.target != position)
        beginseek(*q, position);
    if (k.kind == runon && k.wayposition - k.begin < probesamples) {
        budget -= runway(*q, std::min(budget, probesamples - (k.wayposition - k.begin)));
        const uint64_t probed = k.wayposition - k.begin;
        if (probed == probesamples && singlecost * k.single > probed * uint64_t(q->t.song.lastvoice + 1))
            k.kind = rendered;
    }
    if (k.kind == runon) {
        budget -= runway(*q, budget);
        if (k.wayposition < k.target - settlewindows[0])
            return QUORTUN_SEEKING;
        const checkpointrec home = checkpoint(q->t, true);
        const uint64_t homeposition = q->stream.position;
        for (int w = 0; w < windowcount; w++)
            if (windowfits(k, w) && !(k.unmet = settle(*q, w))) {
                k.on = false;
                return QUORTUN_OK;
            }
        // Following a filter costs a few times what rendering a voice does:
        // where many did not meet, the way is rendered instead.
        k.settled = checkpoint(q->t, true);
        k.kind = followedmost * std::popcount(k.unmet) <= q->t.song.lastvoice + 1 ? followed : rendered;
        k.way = k.from;
        k.wayposition = k.fromposition;
        restore(*q, home, homeposition);
    }
    if (k.kind == followed) {
        budget -= runway(*q, budget);
        if (k.wayposition < k.target)
            return QUORTUN_SEEKING;
        restore(*q, k.settled, k.target);
        for (int v = 0; v < 8; v++)
            if (k.unmet >> v & 1)
                q->t.oscillators[v].lowpass = k.way.oscillators[v].lowpass;
        k.on = false;
        return QUORTUN_OK;
    }
    if (q->stream.position < k.fromposition || q->stream.position > position)
        restore(*q, k.from, k.fromposition);
    renderaway(*q, std::min(budget, position - q->stream.position));
    if (q->stream.position != position)
        return QUORTUN_SEEKING;
    k.on = false;
    return QUORTUN_OK;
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
