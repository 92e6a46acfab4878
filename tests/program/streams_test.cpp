// Recordings into streams and devices, and songs from them: standard output
// and pipes carry exactly the file a recording makes, and nothing that is
// not a regular file can make the program wait forever.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "program/run.h"
#include "support/songbytes.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> song()
{
    return songbytes::makesong(songbytes::tune(3, 300, true), "CYN", false, true).bytes();
}

// The recording a file gets, the reference for every stream.
std::vector<uint8_t> filerecording(const std::vector<uint8_t> &songfile)
{
    tempdir dir;
    writefile(dir / "a.sng", songfile);
    runquortun({"a.sng", "ref.wav"}, dir.path);
    return readfile(dir / "ref.wav");
}

// Standard error into a file, to tell the program's lines from the sound.
std::function<void()> errorsto(const std::string &path, int out = -1)
{
    return [path, out] {
        dup2(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (out >= 0)
            dup2(out, 1);
    };
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string text(const std::string &path)
{
    std::vector<uint8_t> b = readfile(path);
    return {b.begin(), b.end()};
}

}  // namespace

// Standard output by any of its names, a pipe to the test: the very bytes
// of the file, the lines on standard error.
TEST(streams, standardoutputcarriestherecording)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    const std::vector<uint8_t> expected = filerecording(song());
    for (const char *wav : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        runresult r = runquortun({"a.sng", wav}, dir.path, errorsto(dir / "err"));
        EXPECT_EQ(r.status, 0) << wav;
        EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == expected) << wav;
        EXPECT_EQ(text(dir / "err"), std::string("Recording a.sng to ") + wav + "\nRecording Done\n");
    }
    struct stat st;
    EXPECT_TRUE(lstat("/dev/stdout", &st) == 0 && S_ISLNK(st.st_mode)) << "/dev is left alone";
}

// Standard output sent to a file, and the WAV path naming /dev/stdout or
// that very file: written straight through, the lines on standard error.
TEST(streams, standardoutputsenttoafile)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    const std::vector<uint8_t> expected = filerecording(song());
    for (const std::string &wav : {std::string("/dev/stdout"), dir / "out.wav"}) {
        const int out = open((dir / "out.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        runresult r = runquortun({"a.sng", wav}, dir.path, errorsto(dir / "err", out));
        close(out);
        EXPECT_EQ(r.status, 0) << wav;
        EXPECT_EQ(r.out, "") << wav;
        EXPECT_TRUE(readfile(dir / "out.wav") == expected) << wav;
        EXPECT_EQ(text(dir / "err"), "Recording a.sng to " + wav + "\nRecording Done\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3) << wav;
    }
}

// A rejected song on a stream is the bare header a file would hold.
TEST(streams, arejectedsongstreamsthebareheader)
{
    tempdir dir;
    writefile(dir / "x.sng", {'S', 'Y', 'X', 1, 2, 3});
    runresult r = runquortun({"x.sng", "/dev/stdout"}, dir.path, errorsto(dir / "err"));
    EXPECT_EQ(r.status, 0);
    writefile(dir / "y.sng", {'S', 'Y', 'X', 1, 2, 3});
    runquortun({"y.sng", "y.wav"}, dir.path);
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == readfile(dir / "y.wav"));
    EXPECT_EQ(text(dir / "err"), "Recording x.sng to /dev/stdout\n?No SID-DUMP file  ERROR\n");
}

// A reader that goes away ends the recording as a failed write.
TEST(streams, areaderthatgoesaway)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    runresult r = runprogram("/bin/bash", {"-c", std::string(QUORTUN) + " a.sng /dev/stdout 2>err | head -c 100 >/dev/null;"
                                                          " exit ${PIPESTATUS[0]}"}, dir.path, {});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(text(dir / "err"), "Recording a.sng to /dev/stdout\nDisk write error.\n");
}

// A FIFO as the WAV path is written through to its reader.
TEST(streams, afifocarriestherecording)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    ASSERT_EQ(mkfifo((dir / "f.wav").c_str(), 0644), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = readfile(dir / "f.wav"); });
    runresult r = runquortun({"a.sng", "f.wav"}, dir.path);
    reader.join();
    EXPECT_EQ(r.out, "Recording a.sng to f.wav\nRecording Done\n");
    EXPECT_TRUE(got == filerecording(song()));
    EXPECT_TRUE(fs::is_fifo(dir / "f.wav"));
}

// A song from a pipe or a FIFO records the same bytes as from its file.
TEST(streams, songsfrompipes)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    const std::vector<uint8_t> expected = filerecording(song());
    runresult piped = runprogram("/bin/sh", {"-c", "cat a.sng | " + std::string(QUORTUN) + " /dev/stdin p.wav"}, dir.path);
    EXPECT_EQ(piped.out, "Recording /dev/stdin to p.wav\nRecording Done\n");
    EXPECT_TRUE(readfile(dir / "p.wav") == expected);

    // The FIFO has its writer before the program comes, as behind "cat a.sng
    // > f.sng &": the test holds it open, with the song in its buffer, until
    // the program has read it all.
    ASSERT_EQ(mkfifo((dir / "f.sng").c_str(), 0644), 0);
    const int fd = open((dir / "f.sng").c_str(), O_RDWR | O_CLOEXEC);
    const std::vector<uint8_t> bytes = song();
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    started p = startprogram(QUORTUN, {"f.sng", "f.wav"}, dir.path, {});
    int waiting = 1;
    for (int i = 0; i < 400 && waiting > 0 && ioctl(fd, FIONREAD, &waiting) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(fd);
    runresult fifo{-1, readall(p.out)};
    int status;
    waitpid(p.pid, &status, 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(fifo.out, "Recording f.sng to f.wav\nRecording Done\n");
    EXPECT_TRUE(readfile(dir / "f.wav") == expected);
}

// An endless source ends as memory that cannot be had, and makes no WAV
// file. (A FIFO that nobody writes yet is waited for: fifosarewaitedfor.)
TEST(streams, sourcesthatnevercome)
{
    tempdir dir;
    runresult endless = runquortun({"/dev/zero", "z.wav"}, dir.path);
    EXPECT_EQ(endless.out, "Recording /dev/zero to z.wav\nHeap overflow error.\n");
    EXPECT_EQ(endless.status, 203);
    EXPECT_FALSE(fs::exists(dir / "z.wav"));
}

namespace {

// The first line a started program writes, as soon as it is written, or ""
// when none comes within half a minute.
std::string firstline(const started &p)
{
    std::string line;
    pollfd pfd{p.out, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 30000) == 1) {
        char c;
        if (read(p.out, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

int endedby(started &p)
{
    int status;
    close(p.out);
    waitpid(p.pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

// Five hours of song, packed into a few hundred bytes: within the 4 GiB a
// WAV file can say (3.2 GiB), which a longer one is refused for.
std::vector<uint8_t> longsong()
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(1, 18000, false), "SYN", true, true);
    s.framerate = 1;
    return s.bytes();
}

}  // namespace

// A FIFO is read as every Unix reader reads one: the program waits for
// its writer ("quortun p.sng out.wav & producer > p.sng"), and an
// interrupt ends the wait with nothing left behind. The song tool waits
// the same way.
TEST(streams, fifosarewaitedfor)
{
    tempdir dir;
    ASSERT_EQ(mkfifo((dir / "p.sng").c_str(), 0644), 0);
    started p = startprogram(QUORTUN, {"p.sng", "p.wav"}, dir.path, {});
    EXPECT_EQ(firstline(p), "Recording p.sng to p.wav\n");
    const std::vector<uint8_t> bytes = song();
    int fd = -1;
    for (int i = 0; i < 400 && fd < 0; i++) {
        fd = open((dir / "p.sng").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO while nobody reads
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(fd, 0) << "the program never opened the FIFO";
    fcntl(fd, F_SETFL, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    EXPECT_EQ(readall(p.out), "Recording Done\n");
    int status;
    waitpid(p.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(readfile(dir / "p.wav") == filerecording(song()));

    ASSERT_EQ(mkfifo((dir / "quiet.sng").c_str(), 0644), 0);
    started quiet = startprogram(QUORTUN, {"quiet.sng", "q.wav"}, dir.path, {});
    EXPECT_EQ(firstline(quiet), "Recording quiet.sng to q.wav\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach the wait; the result is the same before
    kill(quiet.pid, SIGINT);
    EXPECT_EQ(endedby(quiet), SIGINT);
    EXPECT_FALSE(fs::exists(dir / "q.wav"));

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writefile(dir / "p.sng", bytes);  // blocks until the tool opens it
    });
    runresult checked = runprogram(SONGTOOL, {"check", "p.sng"}, dir.path);
    writer.join();
    EXPECT_EQ(checked.out, "p.sng: ok, 300 frames of 3 voices\n");
    EXPECT_EQ(checked.status, 0);
}

// A file that is not a song is refused by its first bytes, however large:
// under a limit of 256 MiB of address space a 1000 MB WAV and a 4.2 GB one
// (sparse, taking no room) are "not a song", not memory run out.
TEST(streams, notasongfoundoutquickly)
{
    tempdir dir;
    for (const uint64_t size : {uint64_t(1000) << 20, uint64_t(4200) << 20}) {
        writefile(dir / "big.wav", filerecording(song()));
        fs::resize_file(dir / "big.wav", size);
        runresult r = runquortun({"big.wav", "out.wav"}, dir.path, [] {
#if !defined(__SANITIZE_ADDRESS__)
            rlimit limit{256 << 20, 256 << 20};
            setrlimit(RLIMIT_AS, &limit);
#endif
        });
        EXPECT_EQ(r.out, "Recording big.wav to out.wav\n?No SID-DUMP file  ERROR\n") << size;
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(fs::file_size(dir / "out.wav"), 44u) << size;
        fs::remove(dir / "out.wav");
    }
}

// "-" is standard output as the WAV and standard input as the song; "./-"
// is a file. When standard error is the very file standard output
// carries, no line goes into the recording.
TEST(streams, standardstreamsbyname)
{
    tempdir dir;
    writefile(dir / "a.sng", song());
    writefile(dir / "-", song());
    const std::vector<uint8_t> expected = filerecording(song());

    runresult out = runquortun({"a.sng", "-"}, dir.path, errorsto(dir / "err"));
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(std::vector<uint8_t>(out.out.begin(), out.out.end()) == expected);
    EXPECT_EQ(text(dir / "err"), "Recording a.sng to -\nRecording Done\n");

    runresult in = runquortun({"-", "in.wav"}, dir.path, [&] { dup2(open((dir / "a.sng").c_str(), O_RDONLY), 0); });
    EXPECT_EQ(in.out, "Recording - to in.wav\nRecording Done\n");
    EXPECT_TRUE(readfile(dir / "in.wav") == expected);

    runresult named = runquortun({"./-", "named.wav"}, dir.path, [] { close(0); });
    EXPECT_EQ(named.out, "Recording ./- to named.wav\nRecording Done\n");
    EXPECT_TRUE(readfile(dir / "named.wav") == expected);

    runresult both = runquortun({"a.sng", "-"}, dir.path, [&] {
        const int fd = open((dir / "both.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
    });
    EXPECT_EQ(both.status, 0);
    EXPECT_TRUE(readfile(dir / "both.wav") == expected);
    EXPECT_EQ(entries(dir.path.string()),
              (std::set<std::string>{"-", "a.sng", "both.wav", "err", "in.wav", "named.wav"}));
}

// The first line reaches a pipe before the work starts, so it is there
// while a long recording runs, and stays when a signal ends it.
TEST(streams, thefirstlinecomesatonce)
{
    tempdir dir;
    writefile(dir / "long.sng", longsong());
    started p = startprogram(QUORTUN, {"long.sng", "out.wav"}, dir.path, {});
    EXPECT_EQ(firstline(p), "Recording long.sng to out.wav\n");
    EXPECT_EQ(waitpid(p.pid, nullptr, WNOHANG), 0) << "the line came only at the end";
    kill(p.pid, SIGTERM);
    EXPECT_EQ(endedby(p), SIGTERM);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// The player and the song tool read through one reader, so they agree on
// every stream: one byte short of 64 MiB is a song to both, 64 MiB is
// more than either reads from a pipe.
TEST(streams, playerandsongtoolagreeonlongstreams)
{
    tempdir dir;
    // One voice at 48000 frames a second: a sample a frame, so that the
    // recording of the longest song is minutes, not days.
    const std::vector<uint8_t> head = {'S', 'Y', 'N', 0x11, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const uint32_t size : {(64u << 20) - 1, 64u << 20}) {
        std::vector<uint8_t> bytes(size, 0);
        std::copy(head.begin(), head.end(), bytes.begin());
        writefile(dir / "s.sng", bytes);
        const std::string feed = "cat s.sng | ";
        runresult player = runprogram("/bin/sh", {"-c", feed + QUORTUN + " - /dev/null"}, dir.path);
        runresult tool = runprogram("/bin/sh", {"-c", feed + SONGTOOL + " check - 2>&1"}, dir.path);
        if (size < (64u << 20)) {
            EXPECT_EQ(player.out, "Recording - to /dev/null\nRecording Done\n");
            EXPECT_EQ(tool.out, "-: ok, " + std::to_string((size - 16) / 6) + " frames of 1 voice\n");
        } else {
            EXPECT_EQ(player.out, "Recording - to /dev/null\nHeap overflow error.\n");
            EXPECT_EQ(tool.out, "-: more than 64 MiB from a pipe or device, not read as a song\n");
        }
    }
}
