#include "synth/wavfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "song/song.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

wavfilerec wavfile{-1, -1, {}, {}, false};

uint64_t recordblocks()
{
    return blocksthrough(lastfetch(songinfo.framecount));
}

static uint32_t sizefield(uint64_t size)
{
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

std::array<uint8_t, wavheadersize> wavheader(uint64_t datasize)
{
    std::array<uint8_t, wavheadersize> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(&h[24], engine.samplerate);
    put32(&h[28], engine.samplerate * 4u);
    h[32] = 4;
    h[34] = 16;
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    if (datasize) {
        put32(&h[4], sizefield(datasize + wavheadersize - 8));
        put32(&h[40], sizefield(datasize));
    }
    return h;
}

static bool sameinode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool samefile(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sameinode(sa, sb);
}

bool isstandardoutput(const char *path)
{
    struct stat p, out;
    return stat(path, &p) == 0 && fstat(STDOUT_FILENO, &out) == 0 && sameinode(p, out);
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N lead to open streams of this or
// another process, and a new file beside them would land in /dev or /proc.
bool isstream(const char *path)
{
    if (!strncmp(path, "/dev/", 5) || !strncmp(path, "/proc/", 6))
        return true;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return true;
    return isstandardoutput(path);
}

// Only an unfinished new file is taken away; a signal handler may run this,
// so it does nothing but one system call.
void discardwav()
{
    if (wavfile.tempname[0])
        unlinkat(wavfile.dirfd, wavfile.tempname, 0);
}

static const int caught[] = {SIGINT, SIGTERM, SIGHUP};

// The new file's name and the record of it change together, with the
// signals that would take it away held back meanwhile; afterwards the mask
// is what it was, signals the program was started with blocked included.
static void holdinterrupts(bool hold)
{
    static sigset_t before;
    if (!hold) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int sig : caught)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &before);
}

// The name is random and the file made exclusively, so that nothing that
// stands beside the WAV, a link least of all, is ever opened.
static int createtemp(mode_t mode)
{
    holdinterrupts(true);
    for (int tries = 0; wavfile.fd < 0; tries++) {
        uint32_t r;
        if (getrandom(&r, sizeof r, 0) != sizeof r)
            r = uint32_t(getpid()) * 2654435761u + uint32_t(tries);
        snprintf(wavfile.tempname, sizeof wavfile.tempname, ".quortun-%08x", r);
        wavfile.fd = openat(wavfile.dirfd, wavfile.tempname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (wavfile.fd < 0) {
            const int err = errno;
            wavfile.tempname[0] = 0;
            if (err != EEXIST || tries == 100) {
                holdinterrupts(false);
                return err;
            }
        }
    }
    holdinterrupts(false);
    // A file replaced keeps its permissions: a private recording stays private.
    if (mode)
        (void)fchmod(wavfile.fd, mode);
    return 0;
}

static int openbeside(const char *path)
{
    const char *slash = strrchr(path, '/');
    const std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
    wavfile.name = slash ? slash + 1 : path;
    if (wavfile.name.empty() || wavfile.name == "." || wavfile.name == "..")
        return EISDIR;

    wavfile.dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (wavfile.dirfd < 0)
        return errno;

    // What stands at the name decides what may happen to it: a directory is
    // never replaced, a file only by one who may write it.
    mode_t keep = 0;
    struct stat st;
    if (fstatat(wavfile.dirfd, wavfile.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (S_ISREG(st.st_mode)) {
            if (faccessat(wavfile.dirfd, wavfile.name.c_str(), W_OK, AT_EACCESS) < 0)
                return errno;
            keep = st.st_mode & 0777;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    return createtemp(keep);
}

int openwav(const char *path, bool streams)
{
    wavfile.streaming = streams && isstream(path);
    if (!wavfile.streaming)
        return openbeside(path);
    // Standard output itself, so that what the shell set up (appending to a
    // file, say) holds.
    wavfile.fd = isstandardoutput(path) ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                        : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return wavfile.fd < 0 ? errno : 0;
}

// A pipe may take fewer bytes than offered; what is left is written next.
int writewav(const uint8_t *data, size_t size)
{
    while (size) {
        const ssize_t done = write(wavfile.fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        data += done;
        size -= size_t(done);
    }
    return 0;
}

// Gives the new file its name. When the recording was given up in favour
// of a file that stands there, the new file goes instead.
static int takename(bool replace)
{
    const char *temp = wavfile.tempname, *name = wavfile.name.c_str();
    const int dir = wavfile.dirfd;
    if (replace)
        return renameat(dir, temp, dir, name);
    if (renameat2(dir, temp, dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EINVAL) {  // a file system that cannot be asked not to replace
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) < 0)
            return renameat(dir, temp, dir, name);
        errno = EEXIST;
    }
    return errno == EEXIST ? unlinkat(dir, temp, 0) : -1;
}

// The new file is on the disk before it takes the name, so that a crash
// right after leaves the old file or the whole new one, never a part.
int finishwav(bool replace)
{
    if (!wavfile.streaming && fsync(wavfile.fd) < 0)
        return errno;
    const int fd = wavfile.fd;
    wavfile.fd = -1;
    if (close(fd) < 0)
        return errno;
    if (wavfile.streaming)
        return 0;

    holdinterrupts(true);
    const int err = takename(replace) < 0 ? errno : 0;
    if (!err)
        wavfile.tempname[0] = 0;
    holdinterrupts(false);
    if (err)
        return err;
    close(wavfile.dirfd);
    wavfile.dirfd = -1;
    return 0;
}

static bool ignoredatstart[3];

// Runs with the signal held, so the raise takes effect once it returns,
// with the signal's own default action.
static void interrupted(int sig)
{
    discardwav();
    signal(sig, SIG_DFL);
    raise(sig);
}

void catchinterrupts()
{
    static bool noted;
    for (int i = 0; i < 3; i++) {
        struct sigaction now;
        sigaction(caught[i], nullptr, &now);
        if (!noted)
            ignoredatstart[i] = now.sa_handler == SIG_IGN;
        struct sigaction act {};
        act.sa_handler = ignoredatstart[i] ? SIG_IGN : interrupted;
        sigemptyset(&act.sa_mask);
        sigaction(caught[i], &act, nullptr);
    }
    noted = true;
}
