// The song's file (song/songfile.h) on Windows, through the C library's
// descriptors, always in binary mode: a file opened in text mode ends at
// its first 0x1A byte, which songs hold like any other. A named pipe
// (\\.\pipe\NAME) is read like a pipe: one whose server is busy with
// another reader is waited for, as Linux waits for a FIFO's writer; with no
// server there is no such file, as Windows has it ("File not found.").
// Names are the ANSI code page's, which the programs' manifest makes UTF-8.
#include "song/songfile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

int opensonginput(const char *name, songinputrec &in)
{
    const bool standard = !strcmp(name, "-");
    int fd = standard ? 0 : _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    while (fd < 0 && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeA(name, NMPWAIT_WAIT_FOREVER))
        fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return -1;
    if (standard)
        _setmode(0, _O_BINARY);
    struct _stat64 st;
    if (_fstat64(fd, &st) < 0) {
        const int err = errno;
        if (!standard)
            _close(fd);
        errno = err;
        return -1;
    }
    in.fd = fd;
    in.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    in.length = uint64_t(st.st_size);
    return fd;
}

int64_t readsonginput(int fd, uint8_t *to, uint32_t count)
{
    return _read(fd, to, count > INT_MAX ? unsigned(INT_MAX) : count);
}

int closesonginput(int fd)
{
    return fd == 0 ? 0 : _close(fd);
}
