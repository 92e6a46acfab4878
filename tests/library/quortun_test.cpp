// The library for other players against the program: every stream is the
// data of the player's recording of the same song, from the start and from
// wherever a seek lands, in any number of instances at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "program/run.h"
#include "quortun.h"
#include "support/songbytes.h"
#include "support/wavbytes.h"

// Requests for memory while counting is on; the library's calls come here
// too, as a host's replacement of operator new would see them.
static bool counting = false;
static int requests = 0;

void *operator new(size_t size)
{
    if (counting)
        requests++;
    if (void *p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The pair of the operator new above, which takes its memory from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

namespace {

std::vector<uint8_t> example(const std::string &name)
{
    return readfile(std::string(EXAMPLES) + "/" + name);
}

// A song of 8 voices whose voices drive each other, long enough for several
// checkpoints (over a minute at 50 frames a second), in one of the forms.
std::vector<uint8_t> generated(bool sid, bool contiguous, bool packed, int voices = 8, int frames = 3500)
{
    return songbytes::makesong(songbytes::tune(voices, frames, sid), sid ? "CYN" : "SYN", contiguous, packed)
        .bytes();
}

// What the player records of the song, or the song tool renders with
// repeats.
std::vector<int16_t> recording(const std::vector<uint8_t> &song, uint32_t loops = 0)
{
    tempdir dir;
    writefile(dir / "s.sng", song);
    if (loops)
        runsongtool({"render", "s.sng", "s.wav", "--loops", std::to_string(loops)}, dir.path);
    else
        runquortun({"s.sng", "s.wav"}, dir.path);
    return wavbytes::samples(readfile(dir / "s.wav"));
}

struct opened {
    quortun *q;
    explicit opened(const std::vector<uint8_t> &song) : q(quortun_open(song.data(), song.size(), nullptr)) {}
    ~opened() { quortun_close(q); }
};

// count stereo samples from where the instance stands, in pieces of an
// awkward size.
std::vector<int16_t> render(quortun *q, uint64_t count)
{
    std::vector<int16_t> out(2 * count);
    size_t done = 0;
    while (done < count) {
        const size_t got = quortun_render(q, out.data() + 2 * done, std::min<size_t>(1000, count - done));
        if (got == 0)
            break;
        done += got;
    }
    out.resize(2 * done);
    return out;
}

}  // namespace

// The whole stream of every form of song is the recording's data, and its
// length is said before rendering.
TEST(library, streamsaretherecordings)
{
    const struct {
        const char *what;
        std::vector<uint8_t> song;
        uint32_t loops;
    } cases[] = {
        {"harbour (native, columns)", example("harbour.sng"), 0},
        {"parade (SID-style, packed, columns)", example("parade.sng"), 0},
        {"native contiguous", generated(false, true, false, 3, 400), 0},
        {"SID-style contiguous packed, 8 voices", generated(true, true, true), 0},
        {"native columns packed", generated(false, false, true, 5, 700), 0},
        {"a looping song, twice more", example("harbour.sng"), 2},
    };
    for (const auto &c : cases) {
        opened o(c.song);
        ASSERT_NE(o.q, nullptr) << c.what;
        if (c.loops) {
            ASSERT_EQ(quortun_set_loops(o.q, c.loops), QUORTUN_OK);
        }
        const std::vector<int16_t> expected = recording(c.song, c.loops);
        EXPECT_EQ(quortun_length(o.q) * 2, expected.size()) << c.what;
        const std::vector<int16_t> got = render(o.q, quortun_length(o.q) + 100);
        EXPECT_TRUE(got == expected) << c.what;
        EXPECT_EQ(quortun_render(o.q, nullptr, 1), 0u);
        int16_t after[2];
        EXPECT_EQ(quortun_render(o.q, after, 1), 0u) << c.what << ": nothing after the end";
    }
}

// A seek lands on the very sample: what follows is the recording from
// there, forwards and backwards, across checkpoints, at the last sample and
// at the end.
TEST(library, seekslandontherecordingssamples)
{
    const std::vector<uint8_t> song = generated(true, false, true);
    const std::vector<int16_t> expected = recording(song);
    const uint64_t length = expected.size() / 2;
    opened o(song);
    const uint64_t every = uint64_t(1) << 20;
    const uint64_t positions[] = {length / 2, 0,         1,         4095,       4096,       every - 1,  every,
                                  every + 1,  2 * every + 12345, 123456, length - 1, 3 * every / 2};
    for (const uint64_t at : positions) {
        ASSERT_LT(at, length);
        ASSERT_EQ(quortun_seek(o.q, at), QUORTUN_OK) << at;
        EXPECT_EQ(quortun_tell(o.q), at);
        const uint64_t n = std::min<uint64_t>(5000, length - at);
        const std::vector<int16_t> got = render(o.q, n);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * at)) << "seek to " << at;
    }
    EXPECT_EQ(quortun_seek(o.q, length), QUORTUN_OK);
    EXPECT_EQ(render(o.q, 10).size(), 0u);
    EXPECT_EQ(quortun_seek(o.q, length + 1), QUORTUN_BAD_ARGUMENT);
}

namespace {

// tune's registers for 8 voices over 3500 frames, changed voice by voice.
std::vector<uint8_t> altered(bool sid, const std::function<void(int, voicerec &)> &change, uint32_t loopframe = 0)
{
    songbytes::framelist frames = songbytes::tune(8, 3500, sid);
    for (auto &frame : frames)
        for (int v = 0; v < 8; v++)
            change(v, frame[size_t(v)]);
    songbytes::songimage s = songbytes::makesong(frames, sid ? "CYN" : "SYN", false, false);
    s.loopframe = loopframe;
    return s.bytes();
}

}  // namespace

// The first seek into a song just opened lands on the recording's samples
// whatever the song: native and SID-style, sync and ring in chains and
// circles, noise, pulse widths moving, the sequencer's phase resets,
// filters nearly shut (where they never settle and the way is run on with
// them followed, or rendered where they are many), repeats through the loop frame, frames of 65536 samples; to
// targets across checkpoints and at the end, each on an instance of its
// own, unmuted and with a voice muted; a seek back after it; and a seek in
// pieces.
TEST(library, firstseekslandontherecordingssamples)
{
    const struct {
        const char *what;
        std::vector<uint8_t> song;
        uint32_t loops;
    } cases[] = {
        {"native, 8 voices", generated(false, false, false), 0},
        {"SID-style: sync, ring, tests, noise", generated(true, false, true), 0},
        {"SID-style: a circle of sync and ring, a chain of sync", altered(true, [](int v, voicerec &r) {
             if (v < 3)
                 r.control = 0x17;
             else if (v < 5)
                 r.control = 0x43;
         }), 0},
        {"SID-style: circles of sync and ring and of sync (the way rendered)", altered(true, [](int v, voicerec &r) {
             if (v < 3)
                 r.control = 0x17;
             else if (v < 6)
                 r.control = 0x43;
         }), 0},
        {"native: filters nearly shut", altered(false, [](int v, voicerec &r) {
             if (v < 2)
                 r.cutoff = uint8_t(v);
         }), 0},
        {"SID-style: a filter shut on a wave held by its test bit", altered(true, [](int v, voicerec &r) {
             if (v == 0) {
                 r.control = 0x89;  // noise, its test bit held: a few noise bytes over and over
                 r.pitch = 0x800;
                 r.cutoff = 0;
             }
         }), 0},
        {"SID-style: three filters shut so (the way rendered)", altered(true, [](int v, voicerec &r) {
             if (v % 3 == 0) {
                 r.control = 0x89;
                 r.pitch = 0x800;
                 r.cutoff = 0;
             }
         }), 0},
        {"SID-style: repeats through the loop frame", altered(true, [](int, voicerec &) {}, 2000), 2},
        {"frames of 65536 samples", [] {
             songbytes::songimage s = songbytes::makesong(songbytes::tune(4, 70, true), "CYN", true, false);
             s.framerate = 60000;
             return s.bytes();
         }(), 0},
    };
    const uint64_t every = uint64_t(1) << 20;
    for (const auto &c : cases) {
        const std::vector<int16_t> expected = recording(c.song, c.loops);
        const uint64_t length = expected.size() / 2;
        ASSERT_GT(length, 3 * every) << c.what;
        std::vector<int16_t> muted;
        {
            opened o(c.song);
            quortun_set_loops(o.q, c.loops);
            quortun_set_mute(o.q, 1, 1);
            muted = render(o.q, length);
        }
        const uint64_t targets[] = {every / 2 + 3, every - 1, every + 1, 2 * every + 4321, length / 2 + 77, length - 1};
        for (const uint64_t at : targets)
            for (const bool mute : {false, true}) {
                opened o(c.song);
                quortun_set_loops(o.q, c.loops);
                quortun_set_mute(o.q, 1, mute);
                ASSERT_EQ(quortun_seek(o.q, at), QUORTUN_OK) << c.what << " at " << at;
                EXPECT_EQ(quortun_tell(o.q), at);
                const uint64_t n = std::min<uint64_t>(5000, length - at);
                const std::vector<int16_t> got = render(o.q, n);
                const std::vector<int16_t> &want = mute ? muted : expected;
                EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + 2 * long(at)))
                    << c.what << ": seek to " << at << (mute ? ", voice 1 muted" : "");
                if (at == length / 2 + 77) {
                    ASSERT_EQ(quortun_seek(o.q, at / 3), QUORTUN_OK);
                    const std::vector<int16_t> back = render(o.q, 3000);
                    EXPECT_TRUE(std::equal(back.begin(), back.end(), want.begin() + 2 * long(at / 3)))
                        << c.what << ": back to " << at / 3;
                }
            }
        opened o(c.song);
        quortun_set_loops(o.q, c.loops);
        // In pieces, with a render between them, which renders from where
        // the instance stood: the start where the way runs on, as far as
        // it got where the way is rendered.
        const uint64_t at = length / 2 + 77;
        int status, calls = 0;
        while ((status = quortun_seek_step(o.q, at, 300000)) == QUORTUN_SEEKING)
            if (++calls == 3) {
                const uint64_t stood = quortun_tell(o.q);
                const std::vector<int16_t> between = render(o.q, 100);
                EXPECT_TRUE(std::equal(between.begin(), between.end(), expected.begin() + 2 * long(stood))) << c.what;
            }
        EXPECT_EQ(status, QUORTUN_OK);
        const std::vector<int16_t> got = render(o.q, 3000);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * long(at))) << c.what << ": in pieces";
        EXPECT_EQ(quortun_seek(o.q, length), QUORTUN_OK);
        EXPECT_EQ(render(o.q, 10).size(), 0u) << c.what;
    }
}

// Where voices sync and ring in circles the way to a seek is rendered,
// else run on; either way the seek lands on the same samples. Here the
// circles play only in the middle of the song, over the checkpoint at
// 2^20: a seek from the song just opened tries the way from the start,
// where nothing syncs or rings, and runs on through them; after a seek past
// it has left that checkpoint (without the filters) behind, a seek to the
// same target tries the way from there, among the circles, and renders
// from the start.
TEST(library, seeksrenderedorrunonlandonthesamesamples)
{
    songbytes::framelist frames = songbytes::tune(8, 3500, true);
    for (size_t f = 0; f < frames.size(); f++)
        for (int v = 0; v < 8; v++) {
            uint8_t &control = frames[f][size_t(v)].control;
            control &= uint8_t(~0x06);  // neither sync nor ring
            if (f >= 1000 && f < 2000 && v < 6)
                control = v < 3 ? 0x17 : 0x43;
        }
    const std::vector<uint8_t> song = songbytes::makesong(frames, "CYN", false, false).bytes();
    const std::vector<int16_t> expected = recording(song);
    const uint64_t length = expected.size() / 2, every = uint64_t(1) << 20;
    const uint64_t target = 2 * every + every / 2;
    ASSERT_GT(length, target + every / 2);
    for (const bool passedfirst : {false, true}) {
        opened o(song);
        if (passedfirst) {
            ASSERT_EQ(quortun_seek(o.q, length - 1), QUORTUN_OK);
        }
        ASSERT_EQ(quortun_seek(o.q, target), QUORTUN_OK);
        const std::vector<int16_t> got = render(o.q, 5000);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * long(target)))
            << (passedfirst ? "after a seek past it" : "into the song just opened");
    }
}

// Two instances on two threads at once, without a lock, each give their
// own recording.
TEST(library, twoatonce)
{
    const std::vector<uint8_t> songs[2] = {example("parade.sng"), generated(false, true, false, 6, 2000)};
    std::vector<int16_t> got[2];
    std::thread threads[2];
    for (int i = 0; i < 2; i++)
        threads[i] = std::thread([&, i] {
            opened o(songs[i]);
            got[i] = render(o.q, quortun_length(o.q));
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(got[i] == recording(songs[i])) << "song " << i;
}

// What a song is, without rendering: the title in code page 437 and in
// UTF-8, the voices and timing, the two lengths.
TEST(library, info)
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(3, 100, true), "CYN", true, false);
    s.title = std::string("Caf\x82 \x01 \xE0\xE1");  // Café ☺ αß in code page 437
    s.framerate = 60;
    s.loopframe = 7;
    opened o(s.bytes());
    quortun_info info{};
    ASSERT_EQ(quortun_get_info(o.q, &info), QUORTUN_OK);
    EXPECT_EQ(std::string(info.title, info.title_length), s.title);
    EXPECT_STREQ(info.title_utf8, "Caf\xC3\xA9 \xE2\x98\xBA \xCE\xB1\xC3\x9F");
    EXPECT_EQ(info.voices, 3);
    EXPECT_EQ(info.sid_style, 1);
    EXPECT_EQ(info.frame_rate, 60u);
    EXPECT_EQ(info.frames, 100u);
    EXPECT_EQ(info.loop_frame, 7u);
    EXPECT_EQ(info.song_samples, 100u * 800);
    EXPECT_EQ(info.recording_samples, 20u * 4096);  // the block holding sample 99 * 800
    EXPECT_EQ(quortun_length(o.q), info.recording_samples);
}

// A rejected song is refused with the player's own reason and text.
TEST(library, rejections)
{
    songbytes::songimage noframes = songbytes::makesong(songbytes::tune(2, 1, false), "SYN", true, false);
    std::vector<uint8_t> nothing = noframes.bytes();
    nothing.resize(nothing.size() - 6);
    std::vector<uint8_t> badvoices = generated(false, true, false, 2, 10);
    badvoices[3] = uint8_t((badvoices[3] & 0xF0) | 9);
    const struct {
        std::vector<uint8_t> song;
        int status;
        const char *text;
    } cases[] = {
        {{'R', 'I', 'F', 'F'}, QUORTUN_NOT_A_SONG, "?No SID-DUMP file  ERROR"},
        {{'S', 'Y', 'N', 1, 50}, QUORTUN_TRUNCATED, "?Truncated Header  ERROR"},
        {{}, QUORTUN_NOT_A_SONG, "?No SID-DUMP file  ERROR"},
        {nothing, QUORTUN_NO_FRAMES, "?No Frame Data  ERROR"},
        {badvoices, QUORTUN_BAD_VOICE_COUNT, "?Voice Count  ERROR"},
    };
    for (const auto &c : cases) {
        int status = -1;
        EXPECT_EQ(quortun_open(c.song.data(), c.song.size(), &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(quortun_status_text(status), c.text);
    }
}

// A muted voice is silent from then on; the mute lifted and the stream
// begun again, the recording comes back.
TEST(library, mutes)
{
    const std::vector<uint8_t> song = example("harbour.sng");
    const std::vector<int16_t> expected = recording(song);
    opened o(song);
    const uint64_t n = 200000;
    for (int v = 0; v < 4; v++)
        ASSERT_EQ(quortun_set_mute(o.q, v, 1), QUORTUN_OK);
    const std::vector<int16_t> silent = render(o.q, n);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
    for (int v = 0; v < 4; v++)
        quortun_set_mute(o.q, v, 0);
    quortun_seek(o.q, 0);
    const std::vector<int16_t> again = render(o.q, n);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin()));
    EXPECT_EQ(quortun_set_mute(o.q, 8, 1), QUORTUN_BAD_ARGUMENT);
}

// One rule for mutes, whatever the road: a mute acts from the next sample
// on, and the samples at a position are those of rendering from the start
// with the voices muted that are muted when they are rendered. Each road
// below mutes voice 1 at a sample inside a frame, just before a checkpoint,
// and must sound as the plain road does; the checkpoint it crosses muted
// is then used by a seek back.
TEST(library, mutesagreewhatevertheroad)
{
    const std::vector<uint8_t> song = example("harbour.sng");
    const std::vector<int16_t> unmuted = recording(song);
    const uint64_t every = uint64_t(1) << 20, at = every - 300, n = 5000;

    // The plain road: from the start, then the mute, then on.
    opened plain(song);
    render(plain.q, at);
    quortun_set_mute(plain.q, 1, 1);
    const std::vector<int16_t> expected = render(plain.q, n);
    // The mute is heard at once, not only from the next frame (960 samples).
    const auto first = std::mismatch(expected.begin(), expected.end(), unmuted.begin() + 2 * at).first;
    ASSERT_NE(first, expected.end()) << "voice 1 sounds there";
    EXPECT_LT((first - expected.begin()) / 2, 960 - at % 960) << "heard from the next frame only";

    const struct {
        const char *road;
        std::function<void(quortun *)> go;  // ends with voice 1 muted at `at`
    } roads[] = {
        {"muted from the start", [&](quortun *q) {
             quortun_set_mute(q, 1, 1);
             render(q, at);
         }},
        {"a seek forward, then the mute", [&](quortun *q) {
             quortun_seek(q, at);
             quortun_set_mute(q, 1, 1);
         }},
        {"the mute, then a seek forward", [&](quortun *q) {
             quortun_set_mute(q, 1, 1);
             quortun_seek(q, at);
         }},
        {"past the checkpoint unmuted, the mute, a seek back", [&](quortun *q) {
             render(q, every + 7000);
             quortun_set_mute(q, 1, 1);
             quortun_seek(q, at);
         }},
        {"past the checkpoint muted, then unmuted, a seek back, muted again", [&](quortun *q) {
             render(q, at);
             quortun_set_mute(q, 1, 1);
             render(q, 3000);
             quortun_set_mute(q, 1, 0);
             render(q, 5000);
             quortun_seek(q, at);
             quortun_set_mute(q, 1, 1);
         }},
        {"muted across the checkpoint, a seek back past it", [&](quortun *q) {
             quortun_set_mute(q, 1, 1);
             render(q, every + 100);
             quortun_seek(q, 10);
             quortun_seek(q, at);
         }},
    };
    for (const auto &r : roads) {
        opened o(song);
        r.go(o.q);
        ASSERT_EQ(quortun_tell(o.q), at) << r.road;
        EXPECT_TRUE(render(o.q, n) == expected) << r.road;
    }

    // Lifted again, the voice is back at once, as in the recording.
    opened back(song);
    quortun_set_mute(back.q, 1, 1);
    render(back.q, every + 100);
    quortun_set_mute(back.q, 1, 0);
    quortun_seek(back.q, at);
    const std::vector<int16_t> again = render(back.q, n);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), unmuted.begin() + 2 * at));
}

// A seek in bounded pieces: each call takes at most its budget of the way,
// says whether it is there, and goes on where it stopped; the instance
// stays where it stood until the seek lands, so a render in between renders
// from there; where it lands is the recording's sample, also after renders
// and seeks elsewhere in between.
TEST(library, seeksinboundedpieces)
{
    const std::vector<uint8_t> song = generated(true, false, true);
    const std::vector<int16_t> expected = recording(song);
    const uint64_t length = expected.size() / 2, every = uint64_t(1) << 20;
    ASSERT_GT(length, 2 * every + 5000);
    const uint64_t target = 2 * every + 4321;
    for (const bool detour : {false, true}) {
        opened o(song);
        int calls = 0, status;
        while ((status = quortun_seek_step(o.q, target, 100000)) == QUORTUN_SEEKING) {
            calls++;
            ASSERT_LE(calls, 40);
            EXPECT_EQ(quortun_tell(o.q), detour && calls > 12 ? 60u : 0u);
            if (detour && calls == 12) {  // past the first checkpoint: the way there is kept
                quortun_seek(o.q, 50);
                const std::vector<int16_t> between = render(o.q, 10);
                EXPECT_TRUE(std::equal(between.begin(), between.end(), expected.begin() + 100));
            }
        }
        EXPECT_EQ(status, QUORTUN_OK);
        if (!detour) {
            // The way goes to 4096 samples before the target, where the
            // last call renders the rest.
            EXPECT_EQ(calls, int((target - 4096) / 100000)) << "each call but the last took its whole budget";
        } else {
            EXPECT_LT(calls, int((target - 4096) / 100000) + 12) << "the way past the checkpoint was kept";
        }
        EXPECT_EQ(quortun_tell(o.q), target);
        std::vector<int16_t> got = render(o.q, 3000);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * target)) << detour;
    }

    // Back to a checkpoint passed, and to the start, cost nothing.
    opened o(song);
    render(o.q, every + 10);
    EXPECT_EQ(quortun_seek_step(o.q, every, 0), QUORTUN_OK);
    EXPECT_EQ(quortun_seek_step(o.q, 0, 0), QUORTUN_OK);
    EXPECT_EQ(quortun_seek_step(o.q, 5, 0), QUORTUN_SEEKING);
    EXPECT_EQ(quortun_tell(o.q), 0u);
    EXPECT_EQ(quortun_seek_step(o.q, length + 1, 1), QUORTUN_BAD_ARGUMENT);
    EXPECT_EQ(quortun_seek_step(nullptr, 0, 1), QUORTUN_BAD_ARGUMENT);
    EXPECT_STREQ(quortun_status_text(QUORTUN_SEEKING), "the seek is still on its way");
}

// What a reader that opens every file it finds may take: a song and its
// frames of at most QUORTUN_LIMIT. A few bytes whose stream really makes 4
// GiB of frames and a file above the limit are refused before anything is
// set aside for them; a header that promises as much and is not kept by its
// stream is what the player calls it.
TEST(library, limits)
{
    const std::vector<uint8_t> huge = readfile(std::string(FAULTS) + "/discoverer-takes-4-gib-for-a-54-byte-song.sng");
    const std::vector<uint8_t> lying = readfile(std::string(FAULTS) + "/songtool-info-aborts-on-huge-unpacked-size.sng");
    std::vector<uint8_t> big = generated(false, true, false, 1, 10);
    big.resize(QUORTUN_LIMIT + 1);
    std::vector<uint8_t> atlimit = generated(false, true, false, 1, 10);
    atlimit.resize(QUORTUN_LIMIT);
    const struct {
        const char *what;
        const std::vector<uint8_t> &song;
        int status;
    } cases[] = {
        {"4 GiB of frames from 54 bytes", huge, QUORTUN_TOO_LARGE},
        {"a header that promises as much, broken by its stream", lying, QUORTUN_UNPACKING_FAILED},
        {"a file one byte above the limit", big, QUORTUN_TOO_LARGE},
        {"a file at the limit", atlimit, QUORTUN_OK},
    };
    for (const auto &c : cases) {
        int status = -1;
        quortun *q = quortun_open(c.song.data(), c.song.size(), &status);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(q != nullptr, c.status == QUORTUN_OK) << c.what;
        quortun_close(q);
    }
    EXPECT_STREQ(quortun_status_text(QUORTUN_TOO_LARGE),
                 "more than 64 MiB of song or of frames, the most the library takes");
}

// The probe says from a header what opening the whole file would, where
// the header decides it, and nothing otherwise.
TEST(library, probe)
{
    auto header = [](const char *signature, uint8_t flags, uint16_t titlelen, uint32_t unpacked) {
        std::vector<uint8_t> h(16, 0);
        std::copy(signature, signature + 3, h.begin());
        h[3] = flags;
        h[4] = 50;
        h[10] = uint8_t(titlelen), h[11] = uint8_t(titlelen >> 8);
        for (int i = 0; i < 4; i++)
            h[12 + i] = uint8_t(unpacked >> 8 * i);
        return h;
    };
    const uint64_t unknown = QUORTUN_UNKNOWN_SIZE;
    const struct {
        const char *what;
        std::vector<uint8_t> head;
        uint64_t size;
        int status;
    } cases[] = {
        {"a song's header", header("SYN", 0x13, 5, 0), 1000, QUORTUN_OK},
        {"from a pipe", header("CYN", 0x03, 5, 0), unknown, QUORTUN_OK},
        {"a WAV file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, 1 << 30,
         QUORTUN_TOO_LARGE},
        {"a WAV file under the limit", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
         1 << 20, QUORTUN_NOT_A_SONG},
        {"a WAV file from a pipe", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, unknown,
         QUORTUN_NOT_A_SONG},
        {"lower case", header("syn", 0x13, 0, 0), 100, QUORTUN_NOT_A_SONG},
        {"two bytes", {'S', 'Y'}, 2, QUORTUN_NOT_A_SONG},
        {"an empty file", {}, 0, QUORTUN_NOT_A_SONG},
        {"ten bytes", {'S', 'Y', 'N', 1, 50, 0, 0, 0, 0, 0}, 10, QUORTUN_TRUNCATED},
        {"ten bytes of a pipe so far", {'S', 'Y', 'N', 1, 50, 0, 0, 0, 0, 0}, unknown, QUORTUN_OK},
        {"a title past the end", header("SYN", 0x13, 100, 0), 115, QUORTUN_TRUNCATED},
        {"packed without its size", header("SYN", 0x53, 0, 0), 100, QUORTUN_PACKED_SIZE_MISSING},
        {"packed, frames above the limit: the stream may break its promise", header("SYN", 0x53, 0, 0xF0000000),
         100, QUORTUN_OK},
        {"a bad voice count is the stream's to say first", header("SYN", 0x40, 0, 100), 100, QUORTUN_OK},
        {"a count that is not the header's", header("SYN", 0x13, 0, 0), 15, QUORTUN_BAD_ARGUMENT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(quortun_probe(c.head.data(), c.head.size(), c.size), c.status) << c.what;
        // Where the probe decides, opening the file gives the same.
        if (c.status != QUORTUN_OK && c.status != QUORTUN_BAD_ARGUMENT && c.size <= 1000) {
            std::vector<uint8_t> file = c.head;
            file.resize(c.size);
            int status = -1;
            EXPECT_EQ(quortun_open(file.data(), file.size(), &status), nullptr) << c.what;
            EXPECT_EQ(status, c.status) << c.what;
        }
    }
}

// After opening, nothing the library does asks for memory, so nothing can
// fail for want of it or throw into the host: a long song renders across
// its checkpoints, seeks back and forth and in pieces, and mutes, while
// every request for memory is counted (this program's operator new is the
// one the library calls).
TEST(library, nomemoryneededafteropening)
{
    const std::vector<uint8_t> song = generated(false, true, false, 4, 6000);  // 2 minutes: five checkpoints
    opened o(song);
    ASSERT_NE(o.q, nullptr);
    ASSERT_GT(quortun_length(o.q), uint64_t(5) << 20);
    static int16_t out[2 * 65536];
    requests = 0;
    counting = true;
    uint64_t done = 0;
    while (size_t got = quortun_render(o.q, out, 65536))
        done += got;
    const int seeks[] = {quortun_seek(o.q, 12345), quortun_seek(o.q, done - 1),
                         quortun_seek_step(o.q, 3 << 20, 1000), quortun_set_mute(o.q, 2, 1)};
    quortun_render(o.q, out, 5000);
    counting = false;
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(done, quortun_length(o.q));
    EXPECT_EQ(seeks[0] | seeks[1] | seeks[3], QUORTUN_OK);
}
