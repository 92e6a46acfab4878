// A recording never destroys a file: not the song, not a file that stands
// at the WAV path until the recording is complete, not a file a link
// points to. Failures and interruptions leave everything as it was.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "program/run.h"
#include "support/songbytes.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> song()
{
    return songbytes::makesong(songbytes::tune(2, 60, true), "CYN", true, false).bytes();
}

// Five hours at one frame a second, packed into a few hundred bytes: a
// recording that is still running whenever the test looks, and within the
// 4 GiB a WAV file can say (3.2 GiB), which a longer one is refused for.
std::vector<uint8_t> longsong()
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(1, 18000, false), "SYN", true, true);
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
    // Its stream really makes the 4 GiB of frames it promises.
    std::filesystem::copy_file(std::string(FAULTS) + "/discoverer-takes-4-gib-for-a-54-byte-song.sng", dir / "big.sng");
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

    runningrecording(const tempdir &dir, const std::function<void()> &inchild,
                     const std::string &program = QUORTUN,
                     const std::vector<std::string> &args = {"long.sng", "out.wav"})
    {
        p = startprogram(program, args, dir.path, inchild);
        for (int i = 0; i < 400 && !begun; i++) {
            begun = writesin(p.pid, dir.path.string());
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

namespace {

void asnobody()
{
    if (geteuid() == 0 && (setgroups(0, nullptr) < 0 || setgid(65534) < 0 || setuid(65534) < 0))
        _exit(125);
}

void nocore()
{
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

// What a path leads to decides how it is written, not how it is spelled: a
// regular file reached through /dev, /proc/self/cwd or /dev/.. gets a new
// file beside it like any other, so a rejected song leaves it as it was and
// a link there is replaced rather than written through, by the recorder
// and by the song tool's render alike.
TEST(keepfiles, pathsbywhattheyare)
{
    std::string shm = "/dev/shm/quortunXXXXXX";
    ASSERT_NE(mkdtemp(shm.data()), nullptr) << strerror(errno);
    tempdir dir;
    writefile(dir / "notes.txt", {'n', 'o', 't', 'e', 's'});
    writefile(dir / "a.sng", song());
    writefile(shm + "/keep.wav", standing);
    writefile(dir / "keep.wav", standing);
    const std::string viadev = "/dev/.." + dir.path.string() + "/keep.wav";
    for (const std::string &wav : {shm + "/keep.wav", std::string("/proc/self/cwd/keep.wav"), viadev}) {
        runresult r = runquortun({"notes.txt", wav}, dir.path);
        EXPECT_EQ(r.out, "Recording notes.txt to " + wav + "\n?No SID-DUMP file  ERROR\n") << wav;
        EXPECT_TRUE(readfile(wav.rfind("/proc", 0) == 0 ? dir / "keep.wav" : wav) == standing) << wav;
    }

    const std::vector<uint8_t> expected = batchrecording(song());
    writefile(dir / "precious.wav", standing);
    fs::create_symlink(dir / "precious.wav", shm + "/link.wav");
    fs::create_symlink("precious.wav", dir / "link.wav");
    runresult r = runquortun({"a.sng", shm + "/link.wav"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::is_symlink(shm + "/link.wav"));
    EXPECT_TRUE(readfile(shm + "/link.wav") == expected);
    runresult rendered = runprogram(SONGTOOL, {"render", "a.sng", "/proc/self/cwd/link.wav"}, dir.path);
    EXPECT_EQ(rendered.status, 0);
    EXPECT_FALSE(fs::is_symlink(dir / "link.wav"));
    EXPECT_TRUE(readfile(dir / "link.wav") == expected);
    EXPECT_TRUE(readfile(dir / "precious.wav") == standing);
    fs::remove_all(shm);
}

// Whatever ends the program, an unfinished recording leaves nothing behind:
// every signal whose default ends it, SIGKILL (against which nothing can
// be done but to have no name yet) included, in the player and in the song
// tool's render.
TEST(keepfiles, nolitterwhateverendstheprogram)
{
    for (const bool songtool : {false, true}) {
        for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGKILL}) {
            tempdir dir;
            writefile(dir / "long.sng", longsong());
            writefile(dir / "out.wav", standing);
            const std::vector<std::string> args =
                songtool ? std::vector<std::string>{"render", "long.sng", "out.wav"}
                         : std::vector<std::string>{"long.sng", "out.wav"};
            runningrecording rec(dir, nocore, songtool ? SONGTOOL : QUORTUN, args);
            ASSERT_TRUE(rec.begun) << strsignal(sig);
            kill(rec.p.pid, sig);
            EXPECT_EQ(rec.end(), sig) << strsignal(sig);
            EXPECT_TRUE(readfile(dir / "out.wav") == standing) << strsignal(sig);
            EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"long.sng", "out.wav"}))
                << strsignal(sig) << (songtool ? " songtool" : " quortun");
        }
    }
}

// A limit on the size of files the user may write is a failed write, with
// its line, and the old file stays.
TEST(keepfiles, afilesizelimitisawriteerror)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    writefile(dir / "out.wav", standing);
    runresult r = runquortun({"a.sng", "out.wav"}, dir.path, [] {
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.out, "Recording a.sng to out.wav\nDisk write error.\n");
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(readfile(dir / "out.wav") == standing);
    EXPECT_EQ(entries(dir.path.string()), (std::set<std::string>{"a.sng", "out.wav"}));
}

// Hidden files of a recording killed where no file without a name could be
// had are taken away by the next recording in that directory, but only
// those: not a young one, not one another recording holds, nothing of
// another name.
TEST(keepfiles, thenextrecordingsweepsstalefiles)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    const std::vector<std::string> names = {".quortun-0badf00d", ".quortun-1badf00d", ".quortun-2badf00d",
                                            ".quortun-3BADF00D", ".quortun-4badf00d0", "quortun-5badf00d"};
    for (const std::string &n : names)
        writefile(dir / n, standing);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const std::string &n : names)
        if (n != ".quortun-1badf00d")
            fs::last_write_time(dir / n, old);
    const int held = open((dir / ".quortun-2badf00d").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(runquortun({"a.sng", "out.wav"}, dir.path).status, 0);
    close(held);
    EXPECT_EQ(entries(dir.path.string()),
              (std::set<std::string>{"a.sng", "out.wav", ".quortun-1badf00d", ".quortun-2badf00d",
                                     ".quortun-3BADF00D", ".quortun-4badf00d0", "quortun-5badf00d"}));
}

// What would keep the new file from taking the name is found out before
// the work, and refused as access denied: another user's file in a sticky
// directory, a file mounted over the name, an immutable or append-only
// file.
TEST(keepfiles, refusedbeforethework)
{
    tempdir dir;
    fs::copy_file(QUORTUN, dir / "quortun");
    fs::create_directory(dir / "shared");
    chmod((dir / "shared").c_str(), 01777);
    writefile(dir / "shared/a.sng", song());
    writefile(dir / "shared/theirs.wav", standing);
    chmod((dir / "shared/theirs.wav").c_str(), 0666);
    runresult sticky = runprogram(dir / "quortun", {"a.sng", "theirs.wav"}, dir / "shared", asnobody);
    EXPECT_EQ(sticky.out, "Recording a.sng to theirs.wav\nFile access denied.\n");
    EXPECT_EQ(sticky.status, 5);
    EXPECT_TRUE(readfile(dir / "shared/theirs.wav") == standing);
    EXPECT_EQ(entries(dir / "shared"), (std::set<std::string>{"a.sng", "theirs.wav"}));

    writefile(dir / "a.sng", song());
    for (int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        writefile(dir / "fixed.wav", standing);
        const int fd = open((dir / "fixed.wav").c_str(), O_RDONLY);
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) < 0 || (flags |= flag, ioctl(fd, FS_IOC_SETFLAGS, &flags)) < 0) {
            close(fd);
            ADD_FAILURE() << "file attributes cannot be set here: " << strerror(errno);
            break;
        }
        runresult r = runquortun({"a.sng", "fixed.wav"}, dir.path);
        flags &= ~flag;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
        close(fd);
        EXPECT_EQ(r.out, "Recording a.sng to fixed.wav\nFile access denied.\n") << flag;
        EXPECT_EQ(r.status, 5) << flag;
        EXPECT_TRUE(readfile(dir / "fixed.wav") == standing) << flag;
    }

    writefile(dir / "mounted.wav", standing);
    writefile(dir / "source", {1, 2, 3});
    if (mount((dir / "source").c_str(), (dir / "mounted.wav").c_str(), nullptr, MS_BIND, nullptr) == 0) {
        runresult r = runquortun({"a.sng", "mounted.wav"}, dir.path);
        umount((dir / "mounted.wav").c_str());
        EXPECT_EQ(r.out, "Recording a.sng to mounted.wav\nFile access denied.\n");
        EXPECT_EQ(r.status, 5);
        EXPECT_TRUE(readfile(dir / "source") == std::vector<uint8_t>({1, 2, 3}));
    } else {
        GTEST_SKIP() << "a bind mount needs root: " << strerror(errno);
    }
}

// A recording longer than a WAV header can say (the RIFF size counts the
// samples' bytes and 36 of the header in 32 bits: 262143 blocks at most) is
// refused before the work, with a line and a status of its own: whatever
// stood at the name stays as it was, nothing is left beside it, and
// nothing goes to standard output. The song is 24 bytes: 16385 frames of
// 65536 samples, 262145 blocks. (A file-size limit keeps a program that
// records it anyway from writing 4 GiB here.)
TEST(keepfiles, pasta4gibwavisrefused)
{
    tempdir dir, other;
    fs::copy_file(std::string(FAULTS) + "/recording-past-4-gib-from-a-24-byte-song.sng", dir / "big.sng");
    writefile(dir / "keep.wav", standing);
    const std::set<std::string> before = entries(dir.path.string());
    auto smallfiles = [] {
        rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    for (const std::string wav : {"keep.wav", "new.wav", "./keep.wav"}) {
        runresult r = runquortun({"big.sng", wav}, dir.path, smallfiles);
        EXPECT_EQ(r.out, "Recording big.sng to " + wav + "\n?WAV Over 4 GiB  ERROR\n") << wav;
        EXPECT_EQ(r.status, 252) << wav;
        EXPECT_TRUE(readfile(dir / "keep.wav") == standing) << wav;
        EXPECT_EQ(entries(dir.path.string()), before) << wav;
    }
    // To standard output, a file elsewhere: the line goes to standard error.
    const std::string out = other / "out.wav";
    runresult r = runquortun({"big.sng", "-"}, dir.path, [&] {
        smallfiles();
        dup2(1, 2);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    });
    EXPECT_EQ(r.out, "Recording big.sng to -\n?WAV Over 4 GiB  ERROR\n");
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(readfile(out).size(), 0u) << "nothing on standard output";
    EXPECT_EQ(entries(dir.path.string()), before);
}

// A rejected song writes nothing where a file stands, so a full disk has
// nothing to refuse and the rejection is what the user hears of.
TEST(keepfiles, arejectedsongwritesnothingonafulldisk)
{
    tempdir dir;
    fs::create_directory(dir / "small");
    if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") < 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    const std::vector<uint8_t> small(4096, 0x5A);
    writefile(dir / "small/out.wav", small);
    writefile(dir / "small/notes.txt", {'n', 'o', 't', 'e', 's'});
    const int fill = open((dir / "small/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::vector<uint8_t> chunk(4096, 0);
    while (write(fill, chunk.data(), chunk.size()) > 0) {
    }
    close(fill);
    runresult r = runquortun({"notes.txt", "out.wav"}, dir / "small");
    const std::vector<uint8_t> old = readfile(dir / "small/out.wav");
    umount((dir / "small").c_str());
    EXPECT_EQ(r.out, "Recording notes.txt to out.wav\n?No SID-DUMP file  ERROR\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(old == small);
}

// A private recording is private from its first byte: every file the
// program makes in the directory is made with the permissions of the file
// it replaces (0600 here), never wider for a moment. strace shows the
// modes the files are created with.
TEST(keepfiles, aprivaterecordingisprivatefromthefirstbyte)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    writefile(dir / "private.wav", standing);
    chmod((dir / "private.wav").c_str(), 0600);
    runresult r = runprogram("/usr/bin/strace", {"-f", "-qq", "-e", "trace=openat,open,creat", "-o", dir / "trace",
                                                 QUORTUN, "a.sng", "private.wav"},
                             dir.path);
    ASSERT_EQ(r.status, 0) << "strace is needed: " << r.out;
    const std::vector<uint8_t> t = readfile(dir / "trace");
    std::istringstream trace(std::string(t.begin(), t.end()));
    int created = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.find("O_CREAT") == std::string::npos && line.find("O_TMPFILE") == std::string::npos)
            continue;
        const size_t mode = line.rfind(", 0");
        ASSERT_NE(mode, std::string::npos) << line;
        created++;
        EXPECT_EQ(std::stoul(line.substr(mode + 2), nullptr, 8) & ~0600ul, 0ul) << line;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(fs::status(dir / "private.wav").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
