// songtool render as a listener runs it: the player's recording byte for
// byte, and the repeats, lengths, fades and gains asked for on top.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <chrono>
#include <thread>

#include "program/run.h"
#include "support/songbytes.h"
#include "support/wavbytes.h"

using songbytes::makesong;
using wavbytes::get32;
using wavbytes::samples;

// A WAV file of frames stereo samples whose header says so and is otherwise
// the player's.
static void expectlength(const std::vector<uint8_t> &wav, const std::vector<uint8_t> &player, uint64_t frames,
                         const std::string &what)
{
    ASSERT_EQ(wav.size(), 44 + 4 * frames) << what;
    EXPECT_EQ(get32(wav, 4), wav.size() - 8) << what;
    EXPECT_EQ(get32(wav, 40), wav.size() - 44) << what;
    EXPECT_TRUE(std::equal(wav.begin() + 8, wav.begin() + 40, player.begin() + 8)) << what;
}

static std::string example(const std::string &name)
{
    return std::string(EXAMPLES) + "/" + name;
}

// The command line of a render: SONG to OUT, then the options written as
// one string, words split at single spaces.
static std::vector<std::string> renderline(const std::string &song, const std::string &out,
                                           const std::string &options = "")
{
    std::vector<std::string> args = {"render", song, out};
    for (size_t at = 0; at < options.size();) {
        const size_t end = std::min(options.find(' ', at), options.size());
        args.push_back(options.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

// Harbour Lights: 1536 frames of 960 samples, the last fetched at sample
// 1473600, in block 359.
constexpr uint64_t harbourlength = 360 * 4096;

// Without options, and with options that change nothing, the file and
// standard output carry exactly what the player records.
TEST(songtoolrender, theplayersbytes)
{
    tempdir dir;
    writefile(dir / "sid.sng", makesong(songbytes::tune(3, 100, true), "CYN", false, true).bytes());
    const std::string songs[] = {
        example("harbour.sng"),  // native registers
        example("parade.sng"),   // SID-style control, packed, in columns
        dir / "sid.sng",         // the same, built here
        std::string(FAULTS) + "/songtool-info-zero-duration-above-48000-frames-a-second.sng",
    };
    for (const std::string &song : songs) {
        SCOPED_TRACE(song);
        ASSERT_EQ(runquortun({song, "player.wav"}, dir.path).status, 0);
        const std::vector<uint8_t> player = readfile(dir / "player.wav");
        ASSERT_GT(player.size(), 44u);
        for (const char *more : {"", "--loops 0 --gain 0 --fade 0", "--gain=-0.0 --loops=0"}) {
            runresult r = songtoolsaying(renderline(song, "tool.wav", more), dir.path);
            EXPECT_EQ(r.status, 0) << more;
            EXPECT_EQ(r.out, "") << more;
            EXPECT_TRUE(readfile(dir / "tool.wav") == player) << more;
        }
        runresult out = runsongtool({"render", "--loops", "0", song, "-"}, dir.path);
        EXPECT_EQ(out.status, 0);
        EXPECT_TRUE(std::vector<uint8_t>(out.out.begin(), out.out.end()) == player) << "on standard output";
    }
}

// The frames a song loops to set the SID test bit, which puts the phase
// back to 0, and the filter is open, which keeps no memory: every pass from
// the loop frame starts from the same state and must give the same samples.
// Only the very first pass from frame 0 differs, for the voice begins as
// reset, before its first cycle has taken up the pulse width. The last
// frame is silent, and so is all that follows it once the song has ended.
TEST(songtoolrender, loopsrepeatfromtheloopframe)
{
    tempdir dir;
    songbytes::framelist frames;
    for (uint8_t control : {0x48, 0x40, 0x48, 0x40, 0x40}) {
        const uint8_t volume = frames.size() == 4 ? 0 : 0xFF;
        frames.push_back({voicerec{uint16_t(0x0445 + frames.size() * 0x31), 0x80, control, volume, 0xFF}});
    }
    songbytes::songimage song = makesong(frames, "CYN", true, false);
    constexpr uint64_t frame = 960;  // at 50 frames a second
    song.loopframe = 2;
    writefile(dir / "mid.sng", song.bytes());
    song.loopframe = 1000;  // past the end: the player loops to frame 0
    writefile(dir / "past.sng", song.bytes());
    ASSERT_EQ(runsongtool({"render", "mid.sng", "once.wav"}, dir.path).status, 0);
    const std::vector<uint8_t> once = readfile(dir / "once.wav");
    const std::vector<int16_t> plain = samples(once);

    struct {
        const char *song;
        int loops;
        uint64_t frames;  // fetched in all
        uint64_t from;    // the loop frame gone back to
    } cases[] = {
        {"mid.sng", 1, 5 + 3, 2},
        {"mid.sng", 2, 5 + 3 + 3, 2},
        {"mid.sng", 40, 5 + 40 * 3, 2},
        {"past.sng", 2, 5 + 5 + 5, 0},
    };
    for (auto &c : cases) {
        const std::string what = std::string(c.song) + " --loops " + std::to_string(c.loops);
        ASSERT_EQ(runsongtool({"render", c.song, "loops.wav", "--loops", std::to_string(c.loops)}, dir.path).status, 0)
            << what;
        const std::vector<uint8_t> wav = readfile(dir / "loops.wav");
        // Whole blocks up to the one in which the last pass's last frame begins.
        expectlength(wav, once, ((c.frames - 1) * frame / 4096 + 1) * 4096, what);
        const std::vector<int16_t> s = samples(wav);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), s.begin())) << what << ": the first pass is the song's";
        const size_t pass = 2 * (5 - c.from) * frame, first = 2 * c.from * frame;
        ASSERT_LE(first + (c.loops + 1) * pass, s.size()) << what;
        const auto like = s.begin() + first + (c.from ? 0 : pass);
        for (int k = c.from ? 1 : 2; k <= c.loops; k++)
            EXPECT_TRUE(std::equal(like, like + pass, s.begin() + first + k * pass)) << what << ": pass " << k;
        EXPECT_NE(*std::max_element(s.begin(), s.end()), 0) << what;
        EXPECT_TRUE(std::all_of(s.begin() + 2 * (c.frames - 1) * frame, s.end(), [](int16_t v) { return v == 0; }))
            << what << ": the song ends after its last pass";
    }
}

// --seconds ends the output at that sample exactly, or at the song's end
// if that comes first; what it keeps is the song's own sound.
TEST(songtoolrender, secondsendexactly)
{
    tempdir dir;
    const std::string harbour = example("harbour.sng");
    ASSERT_EQ(runsongtool({"render", harbour, "plain.wav"}, dir.path).status, 0);
    const std::vector<uint8_t> plain = readfile(dir / "plain.wav");
    ASSERT_EQ(runsongtool({"render", harbour, "looped.wav", "--loops", "1"}, dir.path).status, 0);
    const std::vector<uint8_t> looped = readfile(dir / "looped.wav");
    struct {
        std::string args;
        uint64_t frames;
        const std::vector<uint8_t> &same;  // the render it is the start of
    } cases[] = {
        {"--seconds 2.5", 120000, plain},
        {"--seconds 0.1", 4800, plain},
        {"--seconds=1", 48000, plain},
        {"--seconds 0.00001", 1, plain},           // half a sample: one at least
        {"--seconds 0.0000000001", 1, plain},      // far below a sample, still above 0
        {"--seconds 0." + std::string(40, '0') + "1", 1, plain},
        {"--seconds 30.000011", 1440001, plain},   // 30 s and 0.53 of a sample, rounded
        {"--seconds 0.0000520834", 3, plain},      // 2.5000032 samples: every digit counts
        {"--seconds 0.0000520833333333", 2, plain},  // 2.4999999999984 samples
        {"--seconds 0.00003125", 2, plain},        // 1.5 samples exactly: a half goes up
        {"--seconds " + std::string(30, '0') + "1", 48000, plain},
        {"--seconds 100", harbourlength, plain},   // the song ends first
        {"--seconds 96076792050569.999999999999", harbourlength, plain},  // the largest there is
        {"--seconds 40 --loops 1", 1920000, looped},
    };
    for (auto &c : cases) {
        ASSERT_EQ(runsongtool(renderline(harbour, "cut.wav", c.args), dir.path).status, 0) << c.args;
        const std::vector<uint8_t> wav = readfile(dir / "cut.wav");
        expectlength(wav, plain, c.frames, c.args);
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), c.same.begin() + 44)) << c.args;
    }
}

// The fade leaves everything before it as it was, falls in a straight line
// and ends in silence on the last sample.
TEST(songtoolrender, fadeendsinsilence)
{
    tempdir dir;
    const std::string harbour = example("harbour.sng");
    ASSERT_EQ(runsongtool({"render", harbour, "plain.wav"}, dir.path).status, 0);
    const std::vector<int16_t> plain = samples(readfile(dir / "plain.wav"));
    struct {
        std::string args;
        uint64_t frames, fade;
    } cases[] = {
        {"--seconds 10 --fade 4", 480000, 192000},
        {"--fade 2.5", harbourlength, 120000},
        {"--seconds 1 --fade 5", 48000, 48000},  // longer than the output: all of it
    };
    for (auto &c : cases) {
        ASSERT_EQ(runsongtool(renderline(harbour, "faded.wav", c.args), dir.path).status, 0) << c.args;
        const std::vector<int16_t> s = samples(readfile(dir / "faded.wav"));
        ASSERT_EQ(s.size(), 2 * c.frames) << c.args;
        const size_t from = 2 * (c.frames - c.fade);
        EXPECT_TRUE(std::equal(s.begin(), s.begin() + from, plain.begin())) << c.args << ": the start is untouched";
        EXPECT_EQ(s[s.size() - 2], 0) << c.args;
        EXPECT_EQ(s[s.size() - 1], 0) << c.args;
        double worst = 0;
        for (size_t i = from; i < s.size(); i++) {
            const double level = double(c.frames - 1 - i / 2) / double(c.fade);
            worst = std::max(worst, std::abs(s[i] - plain[i] * level));
        }
        EXPECT_LE(worst, 1.5) << c.args << ": a straight line from full to nothing";
    }
}

// Decibels scale every sample by 10^(DB/20); what leaves 16 bits is
// clipped. Harbour Lights peaks above half the range, so +6 clips.
TEST(songtoolrender, gainscalesandclips)
{
    tempdir dir;
    const std::string harbour = example("harbour.sng");
    ASSERT_EQ(runsongtool({"render", harbour, "plain.wav"}, dir.path).status, 0);
    const std::vector<int16_t> plain = samples(readfile(dir / "plain.wav"));
    struct {
        const char *db;
        bool clips;
    } cases[] = {{"-6", false}, {"6", true}, {"+6", true}, {"-100", false}, {"-20.5", false}};
    for (auto &c : cases) {
        ASSERT_EQ(runsongtool({"render", harbour, "gain.wav", "--gain", c.db}, dir.path).status, 0) << c.db;
        const std::vector<int16_t> s = samples(readfile(dir / "gain.wav"));
        ASSERT_EQ(s.size(), plain.size()) << c.db;
        const double factor = std::pow(10.0, std::atof(c.db) / 20);
        double worst = 0;
        size_t clipped = 0;
        for (size_t i = 0; i < s.size(); i++) {
            const double want = plain[i] * factor;
            worst = std::max(worst, std::abs(s[i] - std::clamp(want, -32768.0, 32767.0)));
            clipped += want > 32767 || want < -32768;
        }
        EXPECT_LE(worst, 1.0) << c.db;
        EXPECT_EQ(clipped > 0, c.clips) << c.db;
    }
}

// A command line that cannot be used: one line that says why, status 2,
// nothing written.
TEST(songtoolrender, badoptionsaremisuse)
{
    tempdir dir;
    std::filesystem::copy_file(example("harbour.sng"), dir / "h.sng");
    const std::string seconds = "--seconds takes a number of seconds above 0 and below 96076792050570, not ";
    const struct {
        std::string options, says;
    } cases[] = {
        {"--loops -1", "--loops takes a count from 0 to 65535, not \"-1\""},
        {"--loops two", "--loops takes a count"},
        {"--loops 65536", "--loops takes a count"},
        {"--loops 1.5", "--loops takes a count"},
        {"--loops 2.00000000001", "--loops takes a count"},
        {"--loops", "--loops takes a count from 0 to 65535; none is given"},
        {"--seconds 0", seconds + "\"0\""},
        {"--seconds 0.000000000000", seconds + "\"0.000000000000\""},
        {"--seconds -2", seconds + "\"-2\""},
        {"--seconds 1e3", seconds + "\"1e3\""},
        {"--seconds inf", seconds + "\"inf\""},
        {"--seconds nan", seconds + "\"nan\""},
        {"--seconds 96076792050570", seconds + "\"96076792050570\""},
        {"--seconds 99999999999999999999999999999", seconds},
        {"--seconds .", seconds + "\".\""},
        {"--seconds=", seconds + "\"\""},
        {"--fade -1", "--fade takes a number of seconds, 0 or more and below 96076792050570, not \"-1\""},
        {"--fade 5s", "--fade takes"},
        {"--gain 101", "--gain takes a number of decibels from -100 to 100, not \"101\""},
        {"--gain 100.0000000001", "--gain takes"},
        {"--gain loud", "--gain takes"},
        {"--gain --6", "--gain takes"},
        {"--speed 2", "render knows --loops, --seconds, --fade and --gain, not \"--speed\""},
        {"-x", "render knows"},
        // Each option once: a second value would silently undo the first.
        {"--seconds 3 --seconds 4", "--seconds is given more than once"},
        {"--loops=1 --loops 1", "--loops is given more than once"},
        {"--gain 1 --fade 2 --gain=1", "--gain is given more than once"},
        {"--fade 1 --fade", "--fade is given more than once"},
    };
    for (auto &c : cases) {
        runresult r = songtoolsaying(renderline("h.sng", "o.wav", c.options), dir.path);
        EXPECT_EQ(r.status, 2) << c.options;
        EXPECT_TRUE(r.out.starts_with("songtool: " + c.says)) << c.options << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.options << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.wav")) << c.options;
    }
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"render"}, {"render", "h.sng"}, {"render", "h.sng", "a.wav", "b.wav"}}) {
        runresult r = songtoolsaying(args, dir.path);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out,
                  "songtool: usage: songtool render SONG OUT [--loops N] [--seconds S] [--fade S] [--gain DB]\n");
    }
    EXPECT_EQ(namesin(dir.path).size(), 1u) << "only the song is there";
}

// A WAV file says its sizes in 32 bits: repeats that would make the output
// longer than that are refused once the song is read, before anything is
// written, with the most that fit, unless --seconds cuts the output within
// it. Harbour Lights plays through from frame 0 in 1536 frames of 960
// samples; with N repeats the last frame is fetched at sample
// (1536 (N + 1) - 1) 960, and the output is the whole blocks through it:
// 262080 blocks with 727, 4 GiB less 1 MiB, and 262440 with 728, 4 GiB and
// 1.4 MiB.
TEST(songtoolrender, loopspasta4gibwavarerefused)
{
    tempdir dir;
    std::filesystem::copy_file(example("harbour.sng"), dir / "h.sng");
    // A song that passes 4 GiB once already: 16385 frames of 65536 samples.
    songbytes::songimage long4gib = makesong(songbytes::framelist(16385, {voicerec{}}), "SYN", true, false);
    long4gib.framerate = 65535;
    writefile(dir / "long.sng", long4gib.bytes());
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    auto smallfiles = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 16, 1 << 16};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const std::string fits = ", more than the 4 GiB a WAV file holds; 727 is the most that fits\n";
    struct {
        std::string song, out, options;
        std::function<void()> inchild;
        int status;
        std::string says;
    } cases[] = {
        {"h.sng", "keep.wav", "--loops 728", {}, 2, "songtool: --loops 728 makes a recording of 4.1 GiB" + fits},
        {"h.sng", "new.wav", "--loops 65535", {}, 2, "songtool: --loops 65535 makes a recording of 360.1 GiB" + fits},
        {"h.sng", "-", "--loops 728 --fade 1", {}, 2, "songtool: --loops 728 makes a recording of 4.1 GiB" + fits},
        {"long.sng", "new.wav", "--loops 1", {}, 2,
         "songtool: --loops 1 makes a recording of 8.1 GiB, more than the 4 GiB a WAV file holds; the song once "
         "passes it already\n"},
        // 727 is taken: the output begins, and fails only at the file limit
        // set here.
        {"h.sng", "keep.wav", "--loops 727", smallfiles, 1, "songtool: cannot write keep.wav: File too large\n"},
        {"h.sng", "new.wav", "--loops 728 --seconds 1", {}, 0, ""},
    };
    for (auto &c : cases) {
        writefile(dir / "keep.wav", kept);
        runresult r = songtoolsaying(renderline(c.song, c.out, c.options), dir.path, c.inchild);
        EXPECT_EQ(r.status, c.status) << c.options;
        EXPECT_EQ(r.out, c.says) << c.options;
        EXPECT_TRUE(readfile(dir / "keep.wav") == kept) << c.options;
        EXPECT_EQ(std::filesystem::exists(dir / "new.wav"), c.status == 0) << c.options;
        if (c.status == 0) {
            EXPECT_EQ(readfile(dir / "new.wav").size(), 44u + 4 * 48000) << c.options;
        }
        std::filesystem::remove(dir / "new.wav");
        EXPECT_EQ(namesin(dir.path).size(), 3u) << c.options;
    }
}

// A song whose recording alone passes 4 GiB, 16385 frames of 65536
// samples in 24 bytes: without repeats too the output would be longer than
// a WAV file can say, and the player refuses to record it, so render
// refuses it as well, naming the song, once it is read and before anything
// is written; --seconds that cuts it within 4 GiB makes it. (A file-size
// limit keeps a render that goes on anyway from writing 4 GiB here.)
TEST(songtoolrender, asongpasta4gibwavisrefused)
{
    tempdir dir;
    std::filesystem::copy_file(std::string(FAULTS) + "/recording-past-4-gib-from-a-24-byte-song.sng", dir / "big.sng");
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    auto smallfiles = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const std::string says = "songtool: big.sng makes a recording of 4.1 GiB, more than the 4 GiB a WAV file holds\n";
    struct {
        std::string out, options;
        int status;
        std::string says;
    } cases[] = {
        {"keep.wav", "", 1, says},
        {"new.wav", "", 1, says},
        {"new.wav", "--loops 0 --fade 2 --gain -3", 1, says},
        {"new.wav", "--seconds 22369.622", 1, says},  // 1073741856 samples: 42 past the most a WAV file holds
        {"new.wav", "--loops 1", 2,
         "songtool: --loops 1 makes a recording of 8.1 GiB, more than the 4 GiB a WAV file holds; the song once "
         "passes it already\n"},
        {"new.wav", "--seconds 1", 0, ""},
    };
    for (auto &c : cases) {
        writefile(dir / "keep.wav", kept);
        runresult r = songtoolsaying(renderline("big.sng", c.out, c.options), dir.path, smallfiles);
        EXPECT_EQ(r.status, c.status) << c.out << " " << c.options;
        EXPECT_EQ(r.out, c.says) << c.out << " " << c.options;
        EXPECT_TRUE(readfile(dir / "keep.wav") == kept) << c.out << " " << c.options;
        EXPECT_EQ(std::filesystem::exists(dir / "new.wav"), c.status == 0) << c.out << " " << c.options;
        if (c.status == 0) {
            EXPECT_EQ(readfile(dir / "new.wav").size(), 44u + 4 * 48000) << c.options;
        }
        std::filesystem::remove(dir / "new.wav");
        EXPECT_EQ(namesin(dir.path).size(), 2u) << c.out << " " << c.options;
    }
}

// A render that fails, before it starts or halfway, says why in one line
// with status 1 and leaves the file that stood at the name as it was, and
// no new file beside it.
TEST(songtoolrender, failuresleavewhatstood)
{
    tempdir dir;
    std::filesystem::copy_file(example("harbour.sng"), dir / "h.sng");
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    std::filesystem::create_directory(dir / "d.wav");
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    auto smallfiles = [] {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
        rlimit limit{1 << 16, 1 << 16};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    struct {
        std::vector<std::string> args;
        std::function<void()> inchild;
        std::string says;
    } cases[] = {
        {{"render", "bad.sng", "keep.wav"}, {}, "songtool: bad.sng: ?No SID-DUMP file  ERROR\n"},
        {{"render", "bad.sng", "new.wav"}, {}, "songtool: bad.sng: ?No SID-DUMP file  ERROR\n"},
        {{"render", "none.sng", "keep.wav"}, {}, "songtool: none.sng: No such file or directory\n"},
        {{"render", "h.sng", "keep.wav"}, smallfiles, "songtool: cannot write keep.wav: File too large\n"},
        {{"render", "h.sng", "d.wav"}, {}, "songtool: cannot write d.wav: Is a directory\n"},
        {{"render", "h.sng", "./h.sng"}, {}, "songtool: will not write over the song it reads, h.sng\n"},
        {{"render", "h.sng", "gone/new.wav"}, {}, "songtool: cannot write gone/new.wav: No such file or directory\n"},
    };
    for (auto &c : cases) {
        writefile(dir / "keep.wav", kept);
        runresult r = songtoolsaying(c.args, dir.path, c.inchild);
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.out, c.says) << c.args[2];
        EXPECT_TRUE(readfile(dir / "keep.wav") == kept) << c.args[2];
        EXPECT_FALSE(std::filesystem::exists(dir / "new.wav")) << c.args[2];
        EXPECT_TRUE(readfile(dir / "h.sng") == readfile(example("harbour.sng"))) << c.args[2];
        EXPECT_EQ(namesin(dir.path).size(), 4u) << c.args[2];
    }
#if !defined(__SANITIZE_ADDRESS__)  // it needs more address space than the limit allows
    // A packed song that really makes 4 GiB of frames, under a 256 MiB
    // limit of address space: memory that runs out has a status of its own.
    const std::string huge = std::string(FAULTS) + "/discoverer-takes-4-gib-for-a-54-byte-song.sng";
    runresult r = songtoolsaying({"render", huge, "keep.wav"}, dir.path, [] {
        rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "songtool: " + huge + ": out of memory\n");
    EXPECT_TRUE(readfile(dir / "keep.wav") == kept);
#endif
}

// Interrupted, terminated or hung up halfway: the tool ends as the signal
// says, after taking its unfinished file away.
TEST(songtoolrender, aninterruptionleaveswhatstood)
{
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        tempdir dir;
        writefile(dir / "keep.wav", kept);
        // Six hours of sound, the most a WAV file holds; the limit only
        // keeps a tool that was not stopped from filling the disk.
        started p = startprogram(SONGTOOL, {"render", example("harbour.sng"), "keep.wav", "--loops", "727"},
                                 dir.path, [] {
                                     rlimit limit{1 << 30, 1 << 30};
                                     setrlimit(RLIMIT_FSIZE, &limit);
                                     for (int s : {SIGINT, SIGTERM, SIGHUP})  // whatever ran the tests
                                         signal(s, SIG_DFL);
                                 });
        bool begun = false;
        for (int i = 0; i < 1000 && !begun; i++) {
            begun = writesin(p.pid, dir.path.string());
            if (!begun)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(p.pid, sig);
        int status;
        waitpid(p.pid, &status, 0);
        close(p.out);
        EXPECT_TRUE(begun) << strsignal(sig);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
        EXPECT_TRUE(readfile(dir / "keep.wav") == kept) << strsignal(sig);
        EXPECT_EQ(namesin(dir.path).size(), 1u) << strsignal(sig);
    }
}

// On a terminal the time rendered is rewritten in place and wiped at the
// end; elsewhere nothing is said.
TEST(songtoolrender, progressonaterminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
        GTEST_SKIP() << "no terminal to be had here";
    const std::string terminal = ptsname(master);
    // Held open here too, so that the terminal stays readable until the
    // tool has ended and what it said has been read.
    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    std::string said;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            said.append(buf, size_t(n));
    });
    tempdir dir;
    runresult r = runsongtool({"render", example("harbour.sng"), "tty.wav", "--loops", "1"}, dir.path,
                           [&] { dup2(open(terminal.c_str(), O_RDWR | O_NOCTTY), 2); });
    close(held);
    reader.join();
    close(master);
    EXPECT_EQ(r.status, 0);

    EXPECT_TRUE(said.starts_with("\rrendering 0:00 of 1:01 (0%)\rrendering 0:00 of 1:01 (1%)")) << said.substr(0, 80);
    EXPECT_NE(said.find("\rrendering 0:30 of 1:01 (50%)"), std::string::npos);
    EXPECT_NE(said.find("\rrendering 1:01 of 1:01 (100%)"), std::string::npos);
    EXPECT_EQ(said.find('\n'), std::string::npos);
    const std::string wiped = "\r" + std::string(std::strlen("rendering 1:01 of 1:01 (100%)"), ' ') + "\r";
    EXPECT_TRUE(said.ends_with(wiped)) << said.substr(said.size() - std::min<size_t>(said.size(), 80));

    ASSERT_EQ(runsongtool({"render", example("harbour.sng"), "plain.wav", "--loops", "1"}, dir.path).status, 0);
    EXPECT_TRUE(readfile(dir / "tty.wav") == readfile(dir / "plain.wav"));
    EXPECT_EQ(songtoolsaying({"render", example("harbour.sng"), "plain.wav"}, dir.path).out, "")
        << "not on a pipe";
}
