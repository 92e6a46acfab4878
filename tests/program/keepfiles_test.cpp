// A recording never destroys a file: not the song, not a file that stands
// at the WAV path until the recording is complete, not a file a link
// points to. Failures and interruptions leave everything as it was.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <set>
#include <thread>

#include "program/run.h"
#include "support/songbytes.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> song()
{
    return songbytes::makesong(songbytes::tune(2, 60, true), "CYN", true, false).bytes();
}

// Ten hours at one frame a second, packed into a few hundred bytes: a
// recording that is still running whenever the test looks.
std::vector<uint8_t> longsong()
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(1, 36000, false), "SYN", true, true);
    s.framerate = 1;
    return s.bytes();
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::vector<uint8_t> batchrecording(const std::vector<uint8_t> &songfile)
{
    tempdir other;
    writefile(other / "a.sng", songfile);
    runquortun({"a.sng", "ref.wav"}, other.path);
    return readfile(other / "ref.wav");
}

const std::vector<uint8_t> standing(70000, 0xA5);

}  // namespace

// Any name for the song as the WAV path: nothing is written, one line says
// why, and the status says it was not done.
TEST(keepfiles, thesongisneverthewav)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    fs::create_symlink("a.sng", dir / "link.wav");
    fs::create_hard_link(dir / "a.sng", dir / "hard.wav");
    const std::set<std::string> before = entries(dir.path.string());
    for (const std::string &wav : {std::string("a.sng"), std::string("./a.sng"), dir / "a.sng", std::string("link.wav"),
                                   std::string("hard.wav")}) {
        runresult r = runquortun({"a.sng", wav}, dir.path);
        EXPECT_EQ(r.out, "Recording a.sng to " + wav + "\n?WAV Is The Song  ERROR\n") << wav;
        EXPECT_EQ(r.status, 253) << wav;
        EXPECT_TRUE(readfile(dir / "a.sng") == song()) << wav;
        EXPECT_EQ(entries(dir.path.string()), before) << wav;
        EXPECT_TRUE(fs::is_symlink(dir / "link.wav")) << wav;
    }
}

// Song and WAV swapped: the WAV is no song, and the song that stood at the
// WAV path stays as it was. Where nothing stood, the bare header is made.
TEST(keepfiles, arejectedsongleavesthefilethatstood)
{
    tempdir dir;
    writefile(dir / "tune.sng", song());
    writefile(dir / "tune.wav", batchrecording(song()));
    runresult r = runquortun({"tune.wav", "tune.sng"}, dir.path);
    EXPECT_EQ(r.out, "Recording tune.wav to tune.sng\n?No SID-DUMP file  ERROR\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(readfile(dir / "tune.sng") == song());
    EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"tune.sng", "tune.wav"}));

    runquortun({"tune.wav", "new.wav"}, dir.path);
    EXPECT_EQ(readfile(dir / "new.wav").size(), 44u);
}

// A complete recording takes the name: a link there is replaced, not
// written through, and a file there keeps its permissions.
TEST(keepfiles, acompleterecordingreplacesthename)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    fs::create_directory(dir / "elsewhere");
    writefile(dir / "elsewhere/precious.wav", standing);
    fs::create_symlink("elsewhere/precious.wav", dir / "link.wav");
    writefile(dir / "private.wav", standing);
    chmod((dir / "private.wav").c_str(), 0600);
    fs::create_hard_link(dir / "elsewhere/precious.wav", dir / "hard.wav");

    const std::vector<uint8_t> expected = batchrecording(song());
    for (const char *wav : {"link.wav", "private.wav", "hard.wav"}) {
        runresult r = runquortun({"a.sng", wav}, dir.path);
        EXPECT_EQ(r.status, 0) << wav;
        EXPECT_FALSE(fs::is_symlink(dir / wav)) << wav;
        EXPECT_TRUE(readfile(dir / wav) == expected) << wav;
    }
    EXPECT_TRUE(readfile(dir / "elsewhere/precious.wav") == standing);
    EXPECT_EQ(fs::status(dir / "private.wav").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(dir.path.string()),
              (std::set<std::string>{"a.sng", "elsewhere", "hard.wav", "link.wav", "private.wav"}));
}

// A file the user may not write is not replaced either, though the
// directory would allow it. Root may write anything, so an ordinary user
// runs the program.
TEST(keepfiles, afiletheusermaynotwritestays)
{
    tempdir dir;
    fs::copy_file(QUORTUN, dir / "quortun");
    writefile(dir / "a.sng", song());
    writefile(dir / "locked.wav", standing);
    chmod((dir / "locked.wav").c_str(), 0444);
    chmod(dir.path.c_str(), 0777);
    auto asnobody = [] {
        if (geteuid() == 0 && (setgroups(0, nullptr) < 0 || setgid(65534) < 0 || setuid(65534) < 0))
            _exit(125);
    };
    runresult r = runprogram(dir / "quortun", {"a.sng", "locked.wav"}, dir.path, asnobody);
    EXPECT_EQ(r.out, "Recording a.sng to locked.wav\nFile access denied.\n");
    EXPECT_EQ(r.status, 5);
    EXPECT_TRUE(readfile(dir / "locked.wav") == standing);
    EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"a.sng", "locked.wav", "quortun"}));
}

// A disk that fills up: the failure's text and status, the old file as it
// was, no new file left behind. The disk is a tmpfs of 256 KiB, which only
// root may mount.
TEST(keepfiles, afulldiskleavestheoldfile)
{
    tempdir dir;
    fs::create_directory(dir / "small");
    if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k") < 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    writefile(dir / "small/a.sng", song());
    writefile(dir / "small/out.wav", standing);
    runresult r = runquortun({"a.sng", "out.wav"}, dir / "small");
    const std::set<std::string> after = entries(dir / "small");
    const std::vector<uint8_t> old = readfile(dir / "small/out.wav");
    umount((dir / "small").c_str());
    EXPECT_EQ(r.out, "Recording a.sng to out.wav\nDisk write error.\n");
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(old == standing);
    EXPECT_EQ(after, (std::set<std::string>{"a.sng", "out.wav"}));
}

// Memory that runs out while the song is unpacked, under a 256 MiB limit
// of address space.
TEST(keepfiles, memorythatrunsoutleavestheoldfile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    tempdir dir;
    songbytes::songimage s = songbytes::makesong(songbytes::tune(2, 40, false), "SYN", true, true);
    s.unpackedsize = 0xF0000000;
    writefile(dir / "big.sng", s.bytes());
    writefile(dir / "out.wav", standing);
    auto limited = [] {
        rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    runresult r = runquortun({"big.sng", "out.wav"}, dir.path, limited);
    EXPECT_EQ(r.out, "Recording big.sng to out.wav\nHeap overflow error.\n");
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(readfile(dir / "out.wav") == standing);
    EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"big.sng", "out.wav"}));
}

namespace {

// A long recording running in dir, started with inchild's set-up, and
// seen to have begun its new file.
struct runningrecording {
    started p;
    bool begun = false;

    runningrecording(const tempdir &dir, const std::function<void()> &inchild)
    {
        const size_t before = entries(dir.path.string()).size();
        p = startprogram(QUORTUN, {"long.sng", "out.wav"}, dir.path, inchild);
        for (int i = 0; i < 400 && !begun; i++) {
            begun = entries(dir.path.string()).size() > before;
            if (!begun)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The signal that ended it, or 0.
    int end()
    {
        int status;
        waitpid(p.pid, &status, 0);
        close(p.out);
        p.pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // A test that failed before it ended the recording still ends it.
    ~runningrecording()
    {
        if (p.pid > 0) {
            kill(p.pid, SIGKILL);
            end();
        }
    }
};

}  // namespace

// Interrupted, terminated or hung up: the program ends as the signal says,
// and only after taking its unfinished file away.
TEST(keepfiles, aninterruptionleavestheoldfile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        tempdir dir;
        writefile(dir / "long.sng", longsong());
        writefile(dir / "out.wav", standing);
        runningrecording rec(dir, {});
        ASSERT_TRUE(rec.begun) << strsignal(sig);
        kill(rec.p.pid, sig);
        EXPECT_EQ(rec.end(), sig) << strsignal(sig);
        EXPECT_TRUE(readfile(dir / "out.wav") == standing) << strsignal(sig);
        EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"long.sng", "out.wav"})) << strsignal(sig);
    }
}

// An interrupt ignored by whoever started the program (a job in the
// background of a script) stays ignored: of an interrupt and then a
// termination, the termination ends it.
TEST(keepfiles, anignoredinterruptstaysignored)
{
    tempdir dir;
    writefile(dir / "long.sng", longsong());
    runningrecording rec(dir, [] { signal(SIGINT, SIG_IGN); });
    ASSERT_TRUE(rec.begun);
    kill(rec.p.pid, SIGINT);
    kill(rec.p.pid, SIGTERM);
    EXPECT_EQ(rec.end(), SIGTERM);
    EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"long.sng"}));
}
