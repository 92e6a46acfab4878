// Writing and the writeback (record/writeback.h) with POSIX files and
// Linux's sync_file_range.
#include "record/writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "record/outfile.h"

// The new file is on the disk before it takes its name (finishoutfile),
// and its fsync would otherwise wait there for every byte of it to be
// written. Instead each whole step of it is handed to the disk once
// written, to be written while the rest is made; the step before is then
// waited for, so that a disk slower than the recording holds it back by two
// steps, rather than letting the unwritten part grow with the recording.
// The requests only start early what the fsync does anyway: they change
// nothing of what ends on the disk, or in which order, and an error of
// theirs shows again in the fsync, which says what it is. Streams are not
// the recording's own to sync; the web page's files live in memory, where
// there is no disk.
constexpr uint64_t writebackstep = 4 << 20;

static void handtodisk()
{
    const uint64_t upto = outfile.written / writebackstep * writebackstep;
    if (outfile.streaming || upto <= outfile.handed)
        return;
#ifndef __EMSCRIPTEN__
    const int fd = outfile.fd;
    sync_file_range(fd, off_t(outfile.handed), off_t(upto - outfile.handed), SYNC_FILE_RANGE_WRITE);
    if (outfile.handed >= writebackstep)
        sync_file_range(fd, off_t(outfile.handed - writebackstep), off_t(writebackstep),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
    outfile.handed = upto;
}

// A pipe may take fewer bytes than offered; what is left is written next.
int writeall(const uint8_t *data, size_t size)
{
    while (size) {
        const ssize_t done = write(outfile.fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        data += done;
        size -= size_t(done);
        outfile.written += uint64_t(done);
    }
    handtodisk();
    return 0;
}

int syncoutfile()
{
    return fsync(outfile.fd) < 0 ? errno : 0;
}
