#include "record/wavout.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef __EMSCRIPTEN__
// The web page's files live in the browser's memory, where nothing is
// immutable, append-only or mounted over, no file is made without a name
// (opening the directory for it fails with EISDIR, so the hidden named
// file stands in from the start), and a rename cannot be asked not to
// replace. Asked in the words the code below uses, its file system reports
// no attributes, and a rename that refuses to replace is refused as such
// file systems refuse it, which the code below already meets.
struct statx {
    uint64_t stx_attributes, stx_attributes_mask;
};
constexpr unsigned STATX_BASIC_STATS = 0, RENAME_NOREPLACE = 1;
constexpr uint64_t STATX_ATTR_IMMUTABLE = 0x10, STATX_ATTR_APPEND = 0x20, STATX_ATTR_MOUNT_ROOT = 0x2000;

static int statx(int, const char *, int, unsigned, struct statx *x)
{
    *x = {};
    return 0;
}

static int renameat2(int, const char *, int, const char *, unsigned)
{
    errno = EINVAL;
    return -1;
}

// Its C library declares getrandom without having it; getentropy draws on
// the same source, the browser's.
extern "C" ssize_t getrandom(void *to, size_t size, unsigned)
{
    return getentropy(to, size) == 0 ? ssize_t(size) : -1;
}
#else
#include <linux/fs.h>
#endif

wavfilerec wavfile{-1, -1, false, {}, {}, false, 0, 0};

static bool sameinode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static bool standard(const char *path)
{
    return !strcmp(path, "-");
}

bool samefile(const char *a, const char *b)
{
    struct stat sa, sb;
    return (standard(a) ? fstat(STDIN_FILENO, &sa) : stat(a, &sa)) == 0 &&
           (standard(b) ? fstat(STDOUT_FILENO, &sb) : stat(b, &sb)) == 0 && sameinode(sa, sb);
}

bool isstandardoutput(const char *path)
{
    if (standard(path))
        return true;
    struct stat p, out;
    return stat(path, &p) == 0 && fstat(STDOUT_FILENO, &out) == 0 && sameinode(p, out);
}

bool errorsintooutput()
{
    struct stat out, err;
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && sameinode(out, err);
}

// The file systems whose files are the kernel's rather than places for a
// user's data. devtmpfs reports itself as a tmpfs to statfs, so the
// mount table is asked by device number.
static bool kernelfilesystem(dev_t dev)
{
    FILE *mounts = fopen("/proc/self/mountinfo", "re");
    if (!mounts)
        return false;
    char line[4096];
    bool found = false;
    while (!found && fgets(line, sizeof line, mounts)) {
        unsigned major = 0, minor = 0;
        const char *dash = strstr(line, " - ");
        if (!dash || sscanf(line, "%*s %*s %u:%u", &major, &minor) != 2 || makedev(major, minor) != dev)
            continue;
        char type[32] = "";
        sscanf(dash + 3, "%31s", type);
        found = !strcmp(type, "proc") || !strcmp(type, "sysfs") || !strcmp(type, "devtmpfs");
    }
    fclose(mounts);
    return found;
}

// The name itself counts as well as what it leads to: /dev/fd/3 and
// /proc/self/fd/3 are the kernel's links to an open file of this process,
// to be written through, wherever that file lives.
bool isstream(const char *path)
{
    if (isstandardoutput(path))
        return true;
    struct stat name, st;
    const bool named = lstat(path, &name) == 0;
    if (named && kernelfilesystem(name.st_dev))
        return true;
    if (stat(path, &st) < 0)
        return false;
    // The mount table is read again only for a link into another file system.
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode) ||
           (!(named && name.st_dev == st.st_dev) && kernelfilesystem(st.st_dev));
}

// Only an unfinished new file with a name is taken away; a signal handler
// may run this, so it does nothing but one system call.
void discardwav()
{
    if (wavfile.tempname[0])
        unlinkat(wavfile.dirfd, wavfile.tempname, 0);
}

// Every signal whose default action ends the program, but for the two that
// cannot be caught. The synchronous faults are caught too, so that not even
// a crash leaves a named file behind; they still end with a core dump.
static const int caught[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR,    SIGSYS};
constexpr int caughtcount = sizeof caught / sizeof caught[0];

// The new file's name and the record of it change together, with every
// signal that would take it away held back meanwhile; afterwards the mask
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
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &before);
}

static bool hiddenname(const char *name)
{
    if (strncmp(name, ".quortun-", 9) || strlen(name) != 17)
        return false;
    for (const char *c = name + 9; *c; c++)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

static void randomname(char *to, int tries)
{
    uint32_t r;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
        r = uint32_t(getpid()) * 2654435761u + uint32_t(tries) * 40503u + uint32_t(time(nullptr));
    snprintf(to, sizeof wavfile.tempname, ".quortun-%08x", r);
}

// A file that is being written is locked by its writer, and the lock goes
// with the writer's process however it ends; the minute keeps a file that
// another recording has only just made, and not yet locked, out of reach.
void sweepstale(int dirfd)
{
    const int listfd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listfd < 0)
        return;
    DIR *dir = fdopendir(listfd);
    if (!dir) {
        close(listfd);
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent *e = readdir(dir)) {
        if (!hiddenname(e->d_name))
            continue;
        const int fd = openat(dirfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && now - st.st_mtime > 60 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named;
            // Still the file that was looked at, not one put there since.
            if (fstatat(dirfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameinode(st, named))
                unlinkat(dirfd, e->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

// A file without a name is tried first; it can be linked in at the end
// only through /proc/self/fd (or with a privilege), so where that is not
// to be had the hidden named file stands in from the start.
static int createunnamed(mode_t mode)
{
    wavfile.fd = openat(wavfile.dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (wavfile.fd < 0)
        return errno;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", wavfile.fd);
    struct stat viaproc, st;
    if (stat(self, &viaproc) == 0 && fstat(wavfile.fd, &st) == 0 && sameinode(viaproc, st)) {
        wavfile.unnamed = true;
        return 0;
    }
    close(wavfile.fd);
    wavfile.fd = -1;
    return EOPNOTSUPP;
}

// The name is random and the file made exclusively, so that nothing that
// stands beside the WAV, a link least of all, is ever opened.
static int createnamed(mode_t mode)
{
    holdinterrupts(true);
    for (int tries = 0; wavfile.fd < 0; tries++) {
        randomname(wavfile.tempname, tries);
        wavfile.fd = openat(wavfile.dirfd, wavfile.tempname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
    return 0;
}

// The new file is made with the permissions it ends with, never wider: a
// replaced file's (a private recording is private from the first byte),
// and what the umask allows for a new one. The umask may narrow a
// replaced file's at creation; it gets them back whole afterwards.
static int createtemp(mode_t keep)
{
    const mode_t mode = keep ? keep : 0666;
    int err = createunnamed(mode);
    if (err && err != EACCES && err != ENOSPC && err != EDQUOT && err != EROFS && err != EMFILE && err != ENFILE)
        err = createnamed(mode);
    if (err)
        return err;
    flock(wavfile.fd, LOCK_EX | LOCK_NB);
    if (keep)
        (void)fchmod(wavfile.fd, keep);
    return 0;
}

// What would keep the new file from taking the name is found out before
// anything is written: in a sticky directory only the owner of the file or
// of the directory may replace it, a mount point cannot be renamed over,
// and the file or directory attributes may forbid the change.
static int replaceable(const struct stat &dir, const char *name, const struct stat &st)
{
    const uid_t me = geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me)
        return EACCES;
    struct statx x;
    if (statx(wavfile.dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x) < 0)
        return errno;
    const uint64_t forbidding = STATX_ATTR_MOUNT_ROOT | STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((x.stx_attributes & x.stx_attributes_mask & forbidding) || st.st_dev != dir.st_dev)
        return EACCES;
    if (statx(wavfile.dirfd, ".", 0, STATX_BASIC_STATS, &x) == 0 &&
        (x.stx_attributes & x.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
        return EACCES;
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
    struct stat dirst;
    if (fstat(wavfile.dirfd, &dirst) < 0)
        return errno;
    struct statx x;
    if (statx(wavfile.dirfd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) == 0 &&
        (x.stx_attributes & x.stx_attributes_mask & STATX_ATTR_IMMUTABLE))
        return EACCES;

    // What stands at the name decides what may happen to it: a directory is
    // never replaced, a file only by one who may write it and may replace it.
    mode_t keep = 0;
    struct stat st;
    if (fstatat(wavfile.dirfd, wavfile.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (const int err = replaceable(dirst, wavfile.name.c_str(), st))
            return err;
        if (S_ISREG(st.st_mode)) {
            if (faccessat(wavfile.dirfd, wavfile.name.c_str(), W_OK, AT_EACCESS) < 0)
                return errno;
            keep = st.st_mode & 0777;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    sweepstale(wavfile.dirfd);
    return createtemp(keep);
}

// A new file is written in pieces of 256 KiB rather than in the blocks it
// is given: every write into a file costs the file system its bookkeeping
// (the size and the times of the file, in its journal), which blocks of
// 16 KiB would pay sixteen times as often. A stream is given each block as
// it comes, for whoever reads it.
constexpr size_t piecesize = 256 << 10;
static uint8_t piece[piecesize];
static size_t pieceheld;

int openwav(const char *path, bool streams)
{
    wavfile.written = wavfile.handed = 0;
    pieceheld = 0;
    wavfile.streaming = streams && isstream(path);
    if (!wavfile.streaming)
        return openbeside(path);
    // Standard output itself, so that what the shell set up (appending to a
    // file, say) holds.
    wavfile.fd = isstandardoutput(path) ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                        : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return wavfile.fd < 0 ? errno : 0;
}

// The new file is on the disk before it takes its name (finishwav), and
// its fsync would otherwise wait there for every byte of it to be written.
// Instead each whole step of it is handed to the disk once written, to be
// written while the rest is made; the step before is then waited for, so
// that a disk slower than the recording holds it back by two steps, rather
// than letting the unwritten part grow with the recording. The requests
// only start early what the fsync does anyway: they change nothing of what
// ends on the disk, or in which order, and an error of theirs shows again
// in the fsync, which says what it is. Streams are not the recording's own
// to sync; the web page's files live in memory, where there is no disk.
constexpr uint64_t writebackstep = 4 << 20;

static void handtodisk()
{
    const uint64_t upto = wavfile.written / writebackstep * writebackstep;
    if (wavfile.streaming || upto <= wavfile.handed)
        return;
#ifndef __EMSCRIPTEN__
    const int fd = wavfile.fd;
    sync_file_range(fd, off_t(wavfile.handed), off_t(upto - wavfile.handed), SYNC_FILE_RANGE_WRITE);
    if (wavfile.handed >= writebackstep)
        sync_file_range(fd, off_t(wavfile.handed - writebackstep), off_t(writebackstep),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
    wavfile.handed = upto;
}

// A pipe may take fewer bytes than offered; what is left is written next.
static int writeall(const uint8_t *data, size_t size)
{
    while (size) {
        const ssize_t done = write(wavfile.fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        data += done;
        size -= size_t(done);
        wavfile.written += uint64_t(done);
    }
    handtodisk();
    return 0;
}

// Whole pieces that come at once (a song file) go straight to the file.
int writewav(const uint8_t *data, size_t size)
{
    if (wavfile.streaming)
        return writeall(data, size);
    while (size) {
        if (!pieceheld && size >= piecesize) {
            const size_t whole = size / piecesize * piecesize;
            if (const int err = writeall(data, whole))
                return err;
            data += whole;
            size -= whole;
            continue;
        }
        const size_t n = std::min(size, piecesize - pieceheld);
        memcpy(piece + pieceheld, data, n);
        pieceheld += n;
        data += n;
        size -= n;
        if (pieceheld == piecesize) {
            pieceheld = 0;
            if (const int err = writeall(piece, piecesize))
                return err;
        }
    }
    return 0;
}

bool wavnametaken()
{
    struct stat st;
    return !wavfile.streaming && fstatat(wavfile.dirfd, wavfile.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file without a name gets one: the name itself where nothing stands,
// otherwise a hidden name first, which is then renamed over what stands,
// since a link never replaces. When the recording gives way to a file that
// stands there, it just stays without a name and goes with its descriptor.
static int nameunnamed(bool replace)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", wavfile.fd);
    const int dir = wavfile.dirfd;
    const char *name = wavfile.name.c_str();
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    if (!replace)
        return 0;
    for (int tries = 0;; tries++) {
        randomname(wavfile.tempname, tries);
        if (linkat(AT_FDCWD, self, dir, wavfile.tempname, AT_SYMLINK_FOLLOW) == 0)
            break;
        const int err = errno;
        wavfile.tempname[0] = 0;
        if (err != EEXIST || tries == 100)
            return err;
    }
    const int err = renameat(dir, wavfile.tempname, dir, name) < 0 ? errno : 0;
    if (err)
        unlinkat(dir, wavfile.tempname, 0);
    wavfile.tempname[0] = 0;
    return err;
}

// Gives the hidden named file the name. When the recording was given up in
// favour of a file that stands there, the new file goes instead.
static int takename(bool replace)
{
    const char *temp = wavfile.tempname, *name = wavfile.name.c_str();
    const int dir = wavfile.dirfd;
    int done;
    if (replace) {
        done = renameat(dir, temp, dir, name);
    } else if (renameat2(dir, temp, dir, name, RENAME_NOREPLACE) == 0) {
        done = 0;
    } else if (errno == EINVAL) {  // a file system that cannot be asked not to replace
        struct stat st;
        done = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) < 0 ? renameat(dir, temp, dir, name) : unlinkat(dir, temp, 0);
    } else {
        done = errno == EEXIST ? unlinkat(dir, temp, 0) : -1;
    }
    return done < 0 ? errno : 0;
}

// The new file is on the disk before it takes the name, so that a crash
// right after leaves the old file or the whole new one, never a part.
int finishwav(bool replace)
{
    const int fd = wavfile.fd;
    if (wavfile.streaming) {
        wavfile.fd = -1;
        return close(fd) < 0 ? errno : 0;
    }
    const size_t last = pieceheld;
    pieceheld = 0;
    if (const int err = writeall(piece, last))
        return err;
    if (fsync(fd) < 0)
        return errno;
    holdinterrupts(true);
    int err = wavfile.unnamed ? nameunnamed(replace) : 0;
    if (!err) {
        wavfile.fd = -1;
        wavfile.unnamed = false;
        if (close(fd) < 0)
            err = errno;
        else if (wavfile.tempname[0])
            err = takename(replace);
    }
    if (!err)
        wavfile.tempname[0] = 0;
    holdinterrupts(false);
    if (err)
        return err;
    close(wavfile.dirfd);
    wavfile.dirfd = -1;
    return 0;
}

void abandonwav()
{
    pieceheld = 0;
    holdinterrupts(true);
    discardwav();
    wavfile.tempname[0] = 0;
    holdinterrupts(false);
    if (wavfile.fd >= 0)
        close(wavfile.fd);
    if (wavfile.dirfd >= 0)
        close(wavfile.dirfd);
    wavfile.fd = wavfile.dirfd = -1;
    wavfile.unnamed = false;
}

static struct sigaction atstart[caughtcount];
static bool atstartnoted;

// Runs with the signal held, so the raise takes effect once it returns,
// with the signal's own default action.
static void interrupted(int sig)
{
    discardwav();
    signal(sig, SIG_DFL);
    raise(sig);
}

// SDL takes interrupt, terminate and hang-up over to turn them into quit
// requests, so those three are caught again whatever stands; the others
// are caught only where nobody else (a sanitizer, say) handles them.
static bool takeover(int i, const struct sigaction &now)
{
    const struct sigaction &first = atstart[i];
    if (first.sa_handler == SIG_IGN)
        return false;
    const int sig = caught[i];
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)
        return true;
    return now.sa_handler == SIG_DFL || now.sa_handler == interrupted;
}

void catchinterrupts()
{
    for (int i = 0; i < caughtcount; i++) {
        struct sigaction now;
        if (sigaction(caught[i], nullptr, &now) < 0)
            continue;
        if (!atstartnoted)
            atstart[i] = now;
        if (!takeover(i, now))
            continue;
        struct sigaction act {};
        act.sa_handler = interrupted;
        sigemptyset(&act.sa_mask);
        sigaction(caught[i], &act, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
            struct sigaction act {};
            act.sa_handler = interrupted;
            sigemptyset(&act.sa_mask);
            sigaction(sig, &act, nullptr);
        }
    }
    if (!atstartnoted) {
        // Xlib ends the program through exit when the display goes away.
        atexit(discardwav);
        signal(SIGXFSZ, SIG_IGN);
    }
    atstartnoted = true;
}
