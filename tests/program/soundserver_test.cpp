// Live sound through a real sound server: a PulseAudio daemon of the
// test's own, with a null sink at 48000 Hz, 16-bit stereo, whose monitor is
// recorded while the program plays a song in its window on a virtual
// display. What arrives is the batch recording, sample for sample, to the
// end of its last block, and silence after it; a machine too busy to feed
// the server in time shows as stretches of silence the server put in, after
// which the song goes on where it was. The same holds with busy loops
// beside the program, as with a build beside the music; how often the
// server ran dry is a figure the test prints, not a condition.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdio>

#include "program/xwindow.h"
#include "support/songbytes.h"

namespace {

constexpr const char *sinkname = "quortun";

// The daemon, reached through a socket in its own directory; nothing of
// the machine's own sound set-up is used or touched. It logs what it
// grants each stream.
struct soundserver {
    tempdir dir;
    pid_t pid = -1;
    std::string socket, failure, log;

    soundserver() : socket(dir / "native"), log(dir / "daemon.log")
    {
        const std::string home = dir.path.string();
        const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        const std::string sink = std::string("module-null-sink rate=48000 format=s16le channels=2 sink_name=") + sinkname;
        pid = fork();
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--log-target=stderr", "--log-level=debug", ("--load=" + native).c_str(),
                   ("--load=" + sink).c_str(), nullptr);
            _exit(127);
        }
        auto quiet = [] { dup2(open("/dev/null", O_WRONLY), 2); };
        for (int i = 0; i < 100; i++) {
            if (runprogram("/usr/bin/pactl", {"-s", "unix:" + socket, "info"}, ".", quiet).status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        failure = "pulseaudio did not start (is it installed?)";
    }

    ~soundserver()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // The length (tlength) of the latest playback stream in ms, as the
    // server granted it; empty before there is one.
    std::string streamlength() const
    {
        const std::vector<uint8_t> bytes = readfile(log);
        const std::string text(bytes.begin(), bytes.end()), key = "Requested tlength=";
        const size_t at = text.rfind(key);
        if (at == std::string::npos)
            return "";
        const size_t from = at + key.size();
        return text.substr(from, text.find(" ms", from) - from);
    }

    // How many playback streams the server has granted so far.
    size_t streams() const
    {
        const std::vector<uint8_t> bytes = readfile(log);
        const std::string text(bytes.begin(), bytes.end()), key = "Requested tlength=";
        size_t n = 0;
        for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += key.size())
            n++;
        return n;
    }

    // What a client of this server and nothing else needs.
    std::function<void()> client() const
    {
        const std::string server = "unix:" + socket, home = dir.path.string();
        return [server, home] {
            setenv("PULSE_SERVER", server.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        };
    }
};

// The sink's monitor, recorded into a file until stopped.
struct capture {
    started p{-1, -1};
    std::string file;

    capture(const soundserver &server, const std::string &path) : file(path)
    {
        // A file left by an earlier capture would pass for this one's start.
        std::filesystem::remove(path);
        const std::function<void()> client = server.client();
        p = startprogram("/usr/bin/parec",
                         {"-d", std::string(sinkname) + ".monitor", "--format=s16le", "--rate=48000", "--channels=2"},
                         ".", [client, path] {
                             client();
                             dup2(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
                         });
        // The monitor sends silence from the start: once some has come, the
        // recording is running.
        for (int i = 0; i < 200 && readfile(file).size() < 4096; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    ~capture()
    {
        kill(p.pid, SIGTERM);
        waitpid(p.pid, nullptr, 0);
        close(p.out);
    }
};

std::vector<uint32_t> stereosamples(const std::vector<uint8_t> &bytes, size_t from)
{
    std::vector<uint32_t> s((bytes.size() - from) / 4);
    memcpy(s.data(), bytes.data() + from, s.size() * 4);
    return s;
}

// Shell loops that keep a core busy each, in process groups of their own:
// stopped with them, at the latest when the test's record of them goes,
// and by the kernel should the test itself die first.
struct busyloops {
    std::vector<pid_t> pids;

    explicit busyloops(int count)
    {
        const pid_t parent = getpid();
        for (int i = 0; i < count; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                execlp("sh", "sh", "-c", "while :; do :; done", nullptr);
                _exit(127);
            }
            pids.push_back(pid);
        }
    }

    // How many were still looping until they were killed now.
    int stop()
    {
        int killed = 0;
        for (pid_t pid : pids) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            int status;
            if (waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                killed++;
        }
        pids.clear();
        return killed;
    }

    ~busyloops() { stop(); }
};

struct arrival {
    size_t compared = 0;  // samples found equal
    int gaps = 0;         // stretches of silence the server put in
    size_t lost = 0;      // samples it dropped at them
    size_t inserted = 0;  // samples of silence it put in
    size_t reached = 0;   // recording samples accounted for
    size_t end = 0;       // where the capture is past the recording's last sample
    std::string problem;
};

// Follows the recording through the capture: from where the first sound of
// the song is found, sample for sample. Where they part, the server ran
// dry: the capture must hold silence and then go on with the song a little
// further on (the server drops what it had no time for, never more than a
// few hundred samples).
arrival follow(const std::vector<uint32_t> &rec, const std::vector<uint32_t> &cap)
{
    constexpr size_t window = 64, mostlost = 4096;
    auto same = [&](size_t r, size_t c) {
        const size_t n = std::min(window, rec.size() - r);
        return c + n <= cap.size() && std::equal(rec.begin() + long(r), rec.begin() + long(r + n), cap.begin() + long(c));
    };
    // The first sound in the capture is placed in the recording; silence
    // before the song's first sound cannot be placed, and a gap may have
    // taken the very first samples.
    arrival a;
    size_t r = 0, c = 0;
    while (r < rec.size() && rec[r] == 0)
        r++;
    while (c < cap.size() && cap[c] == 0)
        c++;
    size_t k = r;
    while (k < rec.size() && k < r + mostlost && !same(k, c))
        k++;
    if (c == cap.size() || k == rec.size() || k == r + mostlost) {
        a.problem = "the song's first sound never arrived";
        return a;
    }
    a.gaps += k > r;
    a.lost += k - r;
    r = k;
    const size_t first = c;
    while (r < rec.size()) {
        if (c < cap.size() && cap[c] == rec[r]) {
            r++, c++, a.compared++;
            continue;
        }
        while (c < cap.size() && cap[c] == 0)
            c++;
        k = r;
        while (k < rec.size() && k < r + mostlost && !same(k, c))
            k++;
        if (c == cap.size() || k == rec.size() || k == r + mostlost) {
            a.problem = "sample " + std::to_string(r) + " of the recording and what follows did not arrive";
            break;
        }
        a.gaps++;
        a.lost += k - r;
        r = k;
    }
    a.reached = r;
    a.end = c;
    a.inserted = c - first - a.compared;
    return a;
}

// What the capture holds after the recording's end. The program has gone
// when it is looked at, and the capture is read on until it reaches half a
// second past the end, twice the longest the device ever went on sounding:
// whatever the program sent after the end is in it by then.
struct aftermath {
    size_t looked = 0;    // samples after the end
    size_t sounding = 0;  // of them not silent
    size_t first = 0;     // the first of those, counted from the end
};

aftermath afterend(const std::string &file, size_t end)
{
    constexpr size_t enough = 24000;
    std::vector<uint32_t> cap = stereosamples(readfile(file), 0);
    for (int i = 0; i < 100 && cap.size() < end + enough; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cap = stereosamples(readfile(file), 0);
    }
    aftermath t;
    for (size_t i = end; i < cap.size(); i++, t.looked++)
        if (cap[i] != 0 && t.sounding++ == 0)
            t.first = i - end;
    return t;
}

struct livesound : testing::Test {
    xserver x;
    tempdir dir;
    void SetUp() override { needdisplay(x); }
};

}  // namespace

// Each case plays a song in its window to the test's server and follows
// what arrived through the recording of the same song. The server is asked
// for a stream of 150 ms unless the user's PULSE_LATENCY_MSEC asks for
// another length.
TEST_F(livesound, arrivesasrecorded)
{
    soundserver server;
    if (!server.failure.empty()) {
        const char *ci = getenv("CI");
        if (ci && *ci)
            FAIL() << "no sound server, and CI is set: " << server.failure;
        GTEST_SKIP() << "no sound server: " << server.failure;
    }
    // 65 frames: the last is fetched at sample 61440, the first of the last
    // block, so the recording runs a whole block (85 ms) past it, and its
    // last frame still sounds when it ends: the recording stops there, and
    // so must what is heard.
    std::filesystem::copy_file(std::string(FAULTS) + "/live-end-dropped-by-closing-the-device.sng", dir / "end.sng");
    // Seven seconds of four voices, to be played beside two busy loops.
    writefile(dir / "long.sng", songbytes::makesong(songbytes::tune(4, 350, false), "SYN", true, false).bytes());
    const struct {
        const char *name, *song, *latency;  // latency: the user's PULSE_LATENCY_MSEC, or none
        int busy;
        const char *streamlength;
    } cases[] = {
        {"alone", "end.sng", nullptr, 0, "150.00"},
        {"the user's PULSE_LATENCY_MSEC=60", "end.sng", "60", 0, "60.00"},
        {"beside two busy loops", "long.sng", nullptr, 2, "150.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = std::string(c.song) + ".wav";
        ASSERT_EQ(runquortun({c.song, wav}, dir.path).status, 0);
        const std::vector<uint32_t> rec = stereosamples(readfile(dir / wav), 44);

        // What the server has played reaches the capture some time later:
        // it is looked at until the whole recording is there, for up to ten
        // seconds. A machine too busy to feed the server in time may do so
        // at the very end, where the song cannot be seen to go on after the
        // gap: a run that falls short is tried again, up to three times.
        arrival a;
        aftermath t;
        int runs = 0, stopped = 0;
        std::string shortfalls;  // what the runs tried again fell short of
        do {
            if (!a.problem.empty())
                shortfalls += "; a run before: " + a.problem;
            capture monitor(server, dir / "monitor.raw");
            const std::function<void()> client = server.client();
            const char *latency = c.latency;
            busyloops loops(c.busy);
            windowed w(x, {c.song}, dir.path, [client, latency] {
                client();
                setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
                if (latency)
                    setenv("PULSE_LATENCY_MSEC", latency, 1);
                else
                    unsetenv("PULSE_LATENCY_MSEC");
            });
            ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
            EXPECT_EQ(w.finish().status, 0) << "the song ends by itself";
            stopped = loops.stop();
            for (int i = 0; i < 100; i++) {
                a = follow(rec, stereosamples(readfile(monitor.file), 0));
                if (a.problem.empty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (a.problem.empty())
                t = afterend(monitor.file, a.end);
        } while (++runs < 3 && !a.problem.empty());
        EXPECT_EQ(stopped, c.busy) << "the busy loops ran to the end, and were stopped";
        EXPECT_EQ(server.streamlength(), c.streamlength) << "the stream's length in ms";
        EXPECT_EQ(a.problem, "");
        EXPECT_EQ(a.reached, rec.size()) << "every sample to the end of the recording's last block";
        EXPECT_GE(t.looked, 24000u) << "the capture went on past the end";
        EXPECT_EQ(t.sounding, 0u) << "after the recording's last sample, silence; the first sound came "
                                  << t.first << " samples after it";
        printf("[ figures  ] %s: %zu of %zu samples compared equal, %d gaps of silence (%zu ms inserted), "
               "%zu samples dropped in them, %d runs%s; %zu samples after the end, %zu of them not silent\n",
               c.name, a.compared, rec.size(), a.gaps, a.inserted * 1000 / 48000, a.lost, runs, shortfalls.c_str(),
               t.looked, t.sounding);
    }
}

// The stream the device opens, as the server grants it, for what the user
// set PULSE_LATENCY_MSEC to: the user's value where the PulseAudio client
// library takes it (decimal, or hex after "0x") and it plays, from 1 to
// 2000 ms; otherwise 150 ms, as when it is unset. The client library
// ignores what it cannot read, which would leave the stream at one buffer
// (42.67 ms), and a server fed 3.3 s ahead and more loses the sound
// (docs/quortun.1, ENVIRONMENT). Each song is stopped with Escape once its
// stream is there.
TEST_F(livesound, thestreamisasplayable)
{
    soundserver server;
    if (!server.failure.empty()) {
        const char *ci = getenv("CI");
        if (ci && *ci)
            FAIL() << "no sound server, and CI is set: " << server.failure;
        GTEST_SKIP() << "no sound server: " << server.failure;
    }
    writefile(dir / "a.sng", songbytes::makesong(songbytes::tune(2, 500, false), "SYN", true, false).bytes());
    const struct {
        const char *user;  // null: unset
        const char *streamlength;
    } cases[] = {
        {nullptr, "150.00"}, {"60", "60.00"},     {"1", "1.00"},       {"2000", "2000.00"}, {"060", "60.00"},
        {"0x3c", "60.00"},   {"abc", "150.00"},   {"", "150.00"},      {"0", "150.00"},     {"-5", "150.00"},
        {" 60", "150.00"},   {"60ms", "150.00"},  {"0X3C", "150.00"},  {"2001", "150.00"},  {"5000", "150.00"},
        {"99999", "150.00"}, {"4294967296", "150.00"},
    };
    for (const auto &c : cases) {
        const std::string name = c.user ? "\"" + std::string(c.user) + "\"" : "unset";
        const size_t before = server.streams();
        const std::function<void()> client = server.client();
        const char *user = c.user;
        windowed w(x, {"a.sng"}, dir.path, [client, user] {
            client();
            setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
            if (user)
                setenv("PULSE_LATENCY_MSEC", user, 1);
            else
                unsetenv("PULSE_LATENCY_MSEC");
        });
        ASSERT_FALSE(w.window.empty()) << name << ": no window; the program said: " << w.finish().out;
        for (int i = 0; i < 200 && server.streams() == before; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(server.streams(), before + 1) << name << ": one stream";
        EXPECT_EQ(server.streamlength(), c.streamlength) << name << ": the stream's length in ms";
        presskey(x, "Escape");
        EXPECT_EQ(w.finish().status, 0) << name;
    }
}

// Without a server (and no other device), the device cannot be opened: the
// reason and the request for a key on the screen, and after a key the
// normal end.
TEST_F(livesound, noserver)
{
    writefile(dir / "a.sng", songbytes::makesong(songbytes::tune(2, 100, false), "SYN", true, false).bytes());
    const std::string nowhere = "unix:" + dir / "nothing";
    windowed w(x, {"a.sng"}, dir.path, [nowhere] {
        setenv("PULSE_SERVER", nowhere.c_str(), 1);
        setenv("ALSA_CONFIG_PATH", "/dev/null", 1);  // and no sound card to fall back on
        unsetenv("SDL_AUDIODRIVER");
    });
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    const picture p = waitforpicture(x, w, [](const picture &p) { return screentext(p, 1).rfind("..press", 0) == 0; });
    const std::string reason = screentext(p, 0);
    EXPECT_EQ(reason.rfind("?Audio: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("  ERROR"), std::string::npos) << reason;
    EXPECT_EQ(screentext(p, 1), "..press any key to continue.." + std::string(51, ' '));
    presskey(x, "space");
    runresult r = w.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}
