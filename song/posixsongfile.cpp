// The song's file (song/songfile.h) with POSIX calls.
#include "song/songfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A FIFO is waited on until its writer comes, as every reader of files
// does, so that "quortun p.sng out.wav & producer > p.sng" works; opening
// without waiting first tells a FIFO from the rest. "-" is standard input.
static int openinput(const char *name, struct stat &st)
{
    if (!strcmp(name, "-"))
        return fstat(STDIN_FILENO, &st) < 0 ? -1 : STDIN_FILENO;
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) < 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (S_ISFIFO(st.st_mode)) {
        close(fd);
        do
            fd = open(name, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 || fstat(fd, &st) < 0)
            return -1;
    } else if (fcntl(fd, F_SETFL, 0) < 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int opensonginput(const char *name, songinputrec &in)
{
    struct stat st;
    const int fd = openinput(name, st);
    if (fd < 0)
        return -1;
    in.fd = fd;
    in.regular = S_ISREG(st.st_mode);
    in.length = uint64_t(st.st_size);
    return fd;
}

int64_t readsonginput(int fd, uint8_t *to, uint32_t count)
{
    ssize_t got;
    do
        got = read(fd, to, count);
    while (got < 0 && errno == EINTR);
    return got;
}

int closesonginput(int fd)
{
    return fd == STDIN_FILENO ? 0 : close(fd);
}
