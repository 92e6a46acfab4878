/*
 * Turns a failure into one line of text and an exit status, then ends the process. An errno value
 * passes through errorcode to become a failure code, and runtimefailure runs the hook, prints the
 * text and exits. Failed allocations and uncaught exceptions take the same way out once the
 * handlers are installed. The shared reporter is read only at the moment of failure, so its stream
 * and hook must be set before.
 */
#include "shell/failure.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>

reporterrec reporter;

struct errortextrec {
    int code;
    const char *text;
};

static const errortextrec errortexts[] = {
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
};

const char *errortext(int code)
{
    for (const errortextrec &e : errortexts)
        if (e.code == code)
            return e.text;
    return "Unknown error.";
}

int errorcode(int err)
{
    switch (err) {
    case ENOENT: return 2;
    case ENAMETOOLONG: return 3;
    case ENFILE: case EMFILE: return 4;
    case EACCES: case EEXIST: case EISDIR: case EROFS: case ENOTEMPTY: return 5;
    case EBADF: return 6;
    case EINTR: case EIO: case EAGAIN: case ENOSPC: case EPIPE: case EFBIG: return 101;
    case ENOMEM: case EFAULT: return 217;
    case EINVAL: return 218;
    // Other numbers stay as they are: ENOTDIR, 20 on Linux, ends as status 20 with "Unknown
    // error."
    default: return err;
    }
}

// The process ends here and now: no destructors run, so nothing can trip
// over data that another thread still uses.
void runtimefailure(int code)
{
    // An exit status keeps only its low eight bits, so 256 would reach the shell as 0, a success.
    // The capped value also picks the text.
    const int status = code > 255 ? 255 : code;
    // _exit skips atexit handlers, so the hook has to be called here.
    if (reporter.cleanup)
        reporter.cleanup();
    // _exit does not flush stdio either; lines still buffered would be lost.
    fflush(stdout);
    if (reporter.messages) {
        fprintf(reporter.messages, "%s\n", errortext(status));
        fflush(reporter.messages);
    }
    _exit(status);
}

void systemfailure()
{
    // errno is read before the cleanup hook can change it.
    runtimefailure(errorcode(errno));
}

void installreporter()
{
    // The handler never returns, so new neither retries nor throws bad_alloc.
    std::set_new_handler([] { runtimefailure(outofmemory); });
    std::set_terminate([] { runtimefailure(unhandledexception); });
}
