// Run-time failures: error numbers to codes, codes to texts, and the way the
// process ends (one line on standard output, the code as exit status).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "player/tune.h"
#include "shell/failure.h"
#include "shell/startup.h"
#include "song/song.h"

namespace {

// Follows a failure from errno value to code, from code to text, and on to the end of the process.
// The first two steps are plain lookups, called directly over tables. The last one kills its
// process, so a fixture gives each test a temporary file that a child writes and the parent reads
// back. In each child capture() runs before the failing call, and the parent calls firstline()
// before it starts the next child, because that child empties the file.
TEST(failure, errornumberstocodes)
{
    // Several error numbers share a code: ENFILE and EMFILE both give 4. The plain numbers in the
    // last row are Linux errno values, such as 20 for ENOTDIR. EFBIG there is a mapped one: its
    // own number is 27, yet it gives 101 as ENOSPC does.
    const struct {
        int err, code;
    } cases[] = {
        {ENOENT, 2},  {ENAMETOOLONG, 3}, {ENFILE, 4}, {EMFILE, 4},  {EACCES, 5},    {EEXIST, 5},
        {EISDIR, 5},  {EROFS, 5},        {ENOTEMPTY, 5}, {EBADF, 6}, {EINTR, 101},  {EIO, 101},
        {EAGAIN, 101}, {ENOSPC, 101},    {EPIPE, 101}, {ENOMEM, 217}, {EFAULT, 217}, {EINVAL, 218},
        // Anything else is its own code.
        {ENOTDIR, 20}, {EPERM, 1},       {ELOOP, 40},  {EDQUOT, 122}, {EFBIG, 101},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorcode(c.err), c.code) << "error number " << c.err;
}

TEST(failure, codestotexts)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {1, "Invalid function number."},
        {2, "File not found."},
        {3, "Path not found."},
        {4, "Too many open files."},
        {5, "File access denied."},
        {6, "Invalid file handle."},
        {12, "Invalid file access code."},
        {15, "Invalid drive number."},
        {16, "Cannot remove current directory."},
        {17, "Cannot rename across drives."},
        {100, "Disk read error."},
        {101, "Disk write error."},
        {102, "File not assigned."},
        {103, "File not open."},
        {104, "File not open for input."},
        {105, "File not open for output."},
        {106, "Invalid numeric format."},
        {150, "Disk is write-protected."},
        {151, "Bad drive request struct length."},
        {152, "Drive not ready."},
        {154, "CRC error in data."},
        {156, "Disk seek error."},
        {157, "Unknown media type."},
        {158, "Sector not found."},
        {159, "Printer out of paper."},
        {160, "Device write fault."},
        {161, "Device read fault."},
        {162, "Hardware failure."},
        {200, "Division by zero."},
        {201, "Range check error."},
        {202, "Stack overflow error."},
        {203, "Heap overflow error."},
        {204, "Invalid pointer operation."},
        {205, "Floating point overflow."},
        {206, "Floating point underflow."},
        {207, "Invalid floating point operation."},
        {210, "Object not initialized."},
        {211, "Call to abstract method."},
        {212, "Stream registration error."},
        {213, "Collection index out of range."},
        {214, "Collection overflow error."},
        {216, "General protection fault."},
        {217, "Unhandled exception occurred."},
        {227, "Assertion failed error."},
        // Codes without a text of their own, EINVAL's 218 among them.
        {0, "Unknown error."},
        {7, "Unknown error."},
        {20, "Unknown error."},
        {153, "Unknown error."},
        {208, "Unknown error."},
        {215, "Unknown error."},
        {218, "Unknown error."},
        {255, "Unknown error."},
        {256, "Unknown error."},
        {-1, "Unknown error."},
    };
    // EXPECT_STREQ compares the characters, not the pointers, and reports a null text as a failure
    // instead of crashing on it.
    for (const auto &c : cases)
        EXPECT_STREQ(errortext(c.code), c.text) << "code " << c.code;
    // Ties the named constants to the numbers used in the table, so outofmemory stands for 203,
    // "Heap overflow error."
    EXPECT_EQ(shortread, 100);
    EXPECT_EQ(shortwrite, 101);
    EXPECT_EQ(outofmemory, 203);
    EXPECT_EQ(unhandledexception, 217);
}

// Death tests run the failing statement in a child process; the child's
// standard output goes to a file so the parent can read the line it wrote.
class failureDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *dir = getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/quortunoutXXXXXX";
        // mkstemp overwrites the six X characters in place, so path holds the real name
        // afterwards. It also creates the file, which capture() relies on: it opens without
        // O_CREAT.
        int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override { unlink(path.c_str()); }

    // In the child: standard output into the file.
    void capture() const
    {
        // The child inherits whatever the parent had buffered for standard output. Flushed after
        // the switch, that text would land in the file ahead of the failure's line and firstline()
        // would return it.
        fflush(stdout);
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        // 99 is none of the statuses the tests expect, so a failed redirection shows up as a wrong
        // exit code and not as a missing text.
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(99);
        close(fd);
    }

    std::string firstline() const
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        size_t end = text.find('\n');
        // A line without its newline gets a prefix and so fails the comparison: "File not found."
        // alone comes back as "(no line end) File not found."
        return end == std::string::npos ? "(no line end) " + text : text.substr(0, end);
    }

    // Set before the child starts, so parent and child use the same file name.
    std::string path;
};

TEST_F(failureDeathTest, runtimefailureendswithitscode)
{
    // The comma expression redirects the output first and then fails. The empty pattern matches
    // whatever is on standard error, so only the status and the file's line are checked.
    EXPECT_EXIT((capture(), runtimefailure(5)), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(firstline(), "File access denied.");
    EXPECT_EXIT((capture(), runtimefailure(101)), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(firstline(), "Disk write error.");
    EXPECT_EXIT((capture(), runtimefailure(218)), ::testing::ExitedWithCode(218), "");
    EXPECT_EQ(firstline(), "Unknown error.");
    // Above 255 the status is 255, whose text is the unknown one.
    EXPECT_EXIT((capture(), runtimefailure(300)), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(firstline(), "Unknown error.");
}

TEST_F(failureDeathTest, systemfailuremapserrno)
{
    // errno is set after capture(), whose own system calls could overwrite it, and directly before
    // systemfailure() reads it.
    EXPECT_EXIT((capture(), errno = ENOSPC, systemfailure()), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(firstline(), "Disk write error.");
    EXPECT_EXIT((capture(), errno = ENOTDIR, systemfailure()), ::testing::ExitedWithCode(20), "");
    EXPECT_EQ(firstline(), "Unknown error.");
}

TEST_F(failureDeathTest, unreadablesongendstheprogram)
{
    // SetUp created path itself, but nothing under the longer name, so opening it fails with
    // ENOENT, which maps to 2.
    songinfo.filename = path + ".missing";
    EXPECT_EXIT((capture(), checkread(readsong(songinfo))), ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(firstline(), "File not found.");
    // A directory opens but cannot be read.
    const char *dir = getenv("TMPDIR");
    songinfo.filename = dir && *dir ? dir : "/tmp";
    // Reading a directory fails with EISDIR, which maps to 5.
    EXPECT_EXIT((capture(), checkread(readsong(songinfo))), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(firstline(), "File access denied.");
    // songinfo is global and was changed in the parent too, so the name would otherwise stay set
    // for later tests in this process.
    songinfo.filename.clear();
}

[[noreturn]] void throwsomething()
{
    throw std::runtime_error("escaped");
}

// An exception that leaves a noexcept function makes the runtime call std::terminate, so no
// handler further up the stack can take it first.
void escape() noexcept
{
    throwsomething();
}

TEST_F(failureDeathTest, reportercatchesmemoryandescapedexceptions)
{
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer reports huge requests itself
    // A quarter of SIZE_MAX is more than an allocator can supply, so new fails. The volatile
    // variables keep the compiler from dropping the unused allocation. Were it to succeed,
    // _exit(0) would give status 0 and fail the test.
    EXPECT_EXIT(
        {
            capture();
            installreporter();
            volatile size_t huge = SIZE_MAX / 4;
            char *volatile p = new char[huge];
            p[0] = 1;
            _exit(0);
        },
        ::testing::ExitedWithCode(203), "");
    EXPECT_EQ(firstline(), "Heap overflow error.");
#endif

    EXPECT_EXIT(
        {
            capture();
            installreporter();
            escape();
        },
        ::testing::ExitedWithCode(217), "");
    EXPECT_EQ(firstline(), "Unhandled exception occurred.");
}

}  // namespace
