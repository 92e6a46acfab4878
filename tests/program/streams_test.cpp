// Recordings into streams and devices, and songs from them: standard output
// and pipes carry exactly the file a recording makes, and nothing that is
// not a regular file can make the program wait forever.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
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

// A FIFO that nobody writes is an empty file, not a wait; an endless
// source ends as memory that cannot be had, and makes no WAV file.
TEST(streams, sourcesthatnevercome)
{
    tempdir dir;
    ASSERT_EQ(mkfifo((dir / "quiet.sng").c_str(), 0644), 0);
    runresult quiet = runquortun({"quiet.sng", "q.wav"}, dir.path);
    EXPECT_EQ(quiet.out, "Recording quiet.sng to q.wav\n?No SID-DUMP file  ERROR\n");
    EXPECT_EQ(quiet.status, 0);

    runresult endless = runquortun({"/dev/zero", "z.wav"}, dir.path);
    EXPECT_EQ(endless.out, "Recording /dev/zero to z.wav\nHeap overflow error.\n");
    EXPECT_EQ(endless.status, 203);
    EXPECT_FALSE(fs::exists(dir / "z.wav"));
}
