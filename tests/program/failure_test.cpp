// Real faults of the file system and of memory end the program with one
// line of text and the failure's code as exit status.
#include <grp.h>
#include <gtest/gtest.h>

#include "program/run.h"
#include "support/songbytes.h"

struct failures : testing::Test {
    tempdir dir;
    void SetUp() override { writefile(dir / "a.sng", songbytes::makesong(songbytes::tune(2, 40, false), "SYN", true, false).bytes()); }
};

// The song is read before the WAV file is created, so nothing is left behind.
TEST_F(failures, missingsong)
{
    runresult r = runquortun({"missing.sng", "b.wav"}, dir.path);
    EXPECT_EQ(r.out, "Recording missing.sng to b.wav\nFile not found.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
}

// Error number 20 has no text of its own.
TEST_F(failures, songpaththrougharegularfile)
{
    runresult r = runquortun({"a.sng/x.sng", "b.wav"}, dir.path);
    EXPECT_EQ(r.out, "Recording a.sng/x.sng to b.wav\nUnknown error.\n");
    EXPECT_EQ(r.status, 20);
}

TEST_F(failures, directoryassong)
{
    std::filesystem::create_directory(dir / "d.sng");
    runresult r = runquortun({"d.sng", "b.wav"}, dir.path);
    EXPECT_EQ(r.out, "Recording d.sng to b.wav\nFile access denied.\n");
    EXPECT_EQ(r.status, 5);
}

TEST_F(failures, fulldisk)
{
    runresult r = runquortun({"a.sng", "/dev/full"}, dir.path);
    EXPECT_EQ(r.out, "Recording a.sng to /dev/full\nDisk write error.\n");
    EXPECT_EQ(r.status, 101);
}

// Root may write anywhere, so the program runs as an ordinary user: a copy
// of it in a directory that user may enter.
TEST_F(failures, directorywithoutwritepermission)
{
    std::filesystem::copy_file(QUORTUN, dir / "quortun");
    std::filesystem::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    auto asnobody = [] {
        if (geteuid() != 0)
            return;
        if (setgroups(0, nullptr) < 0 || setgid(65534) < 0 || setuid(65534) < 0)
            _exit(125);
    };
    runresult r = runprogram(dir / "quortun", {"a.sng", "locked/b.wav"}, dir.path, asnobody);
    EXPECT_EQ(r.out, "Recording a.sng to locked/b.wav\nFile access denied.\n");
    EXPECT_EQ(r.status, 5);
}

// A packed song whose stream really makes the almost 4 GiB of frames its
// header promises, under a 256 MiB limit of address space: the buffer for
// the unpacked frames cannot be had. (One whose stream makes less is
// refused before that buffer is asked for: unpackingfailed in the loader's
// tests.)
TEST_F(failures, memoryexhausted)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    std::filesystem::copy_file(std::string(FAULTS) + "/discoverer-takes-4-gib-for-a-54-byte-song.sng", dir / "big.sng");
    auto limited = [] {
        rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    runresult r = runquortun({"big.sng", "b.wav"}, dir.path, limited);
    EXPECT_EQ(r.out, "Recording big.sng to b.wav\nHeap overflow error.\n");
    EXPECT_EQ(r.status, 203);
}
