// The file opened and named (record/newfile.h) on a POSIX system with
// Linux's own calls: files without a name (O_TMPFILE), statx's attributes,
// a rename that does not replace.
#include "record/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "record/interrupts.h"
#include "record/outfile.h"
#include "record/pathkind.h"
#include "record/posixstat.h"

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

static void randomname(char *to, int tries)
{
    uint32_t r;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
        r = uint32_t(getpid()) * 2654435761u + uint32_t(tries) * 40503u + uint32_t(time(nullptr));
    snprintf(to, sizeof outfile.tempname, ".quortun-%08x", r);
}

// Takes away the hidden files of this kind in the directory that were left
// by a recording killed where nothing could take them away: exact names of
// the pattern, regular files of this user, unchanged for a minute, that no
// running recording holds (each holds a lock on its file while it writes).
// A file that is being written is locked by its writer, and the lock goes
// with the writer's process however it ends; the minute keeps a file that
// another recording has only just made, and not yet locked, out of reach.
static void sweepstale(int dirfd)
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
    outfile.fd = openat(outfile.dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (outfile.fd < 0)
        return errno;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", outfile.fd);
    struct stat viaproc, st;
    if (stat(self, &viaproc) == 0 && fstat(outfile.fd, &st) == 0 && sameinode(viaproc, st)) {
        outfile.unnamed = true;
        return 0;
    }
    close(outfile.fd);
    outfile.fd = -1;
    return EOPNOTSUPP;
}

// The name is random and the file made exclusively, so that nothing that
// stands beside the name, a link least of all, is ever opened.
static int createnamed(mode_t mode)
{
    holdinterrupts(true);
    for (int tries = 0; outfile.fd < 0; tries++) {
        randomname(outfile.tempname, tries);
        outfile.fd = openat(outfile.dirfd, outfile.tempname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (outfile.fd < 0) {
            const int err = errno;
            outfile.tempname[0] = 0;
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
    flock(outfile.fd, LOCK_EX | LOCK_NB);
    if (keep)
        (void)fchmod(outfile.fd, keep);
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
    if (statx(outfile.dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x) < 0)
        return errno;
    const uint64_t forbidding = STATX_ATTR_MOUNT_ROOT | STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((x.stx_attributes & x.stx_attributes_mask & forbidding) || st.st_dev != dir.st_dev)
        return EACCES;
    if (statx(outfile.dirfd, ".", 0, STATX_BASIC_STATS, &x) == 0 &&
        (x.stx_attributes & x.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
        return EACCES;
    return 0;
}

int createbeside(const char *path)
{
    const char *slash = strrchr(path, '/');
    const std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
    outfile.name = slash ? slash + 1 : path;
    if (outfile.name.empty() || outfile.name == "." || outfile.name == "..")
        return EISDIR;

    outfile.dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (outfile.dirfd < 0)
        return errno;
    struct stat dirst;
    if (fstat(outfile.dirfd, &dirst) < 0)
        return errno;
    struct statx x;
    if (statx(outfile.dirfd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) == 0 &&
        (x.stx_attributes & x.stx_attributes_mask & STATX_ATTR_IMMUTABLE))
        return EACCES;

    // What stands at the name decides what may happen to it: a directory is
    // never replaced, a file only by one who may write it and may replace it.
    mode_t keep = 0;
    struct stat st;
    if (fstatat(outfile.dirfd, outfile.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (const int err = replaceable(dirst, outfile.name.c_str(), st))
            return err;
        if (S_ISREG(st.st_mode)) {
            if (faccessat(outfile.dirfd, outfile.name.c_str(), W_OK, AT_EACCESS) < 0)
                return errno;
            keep = st.st_mode & 0777;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    sweepstale(outfile.dirfd);
    return createtemp(keep);
}

// Standard output itself, so that what the shell set up (appending to a
// file, say) holds.
int openstream(const char *path)
{
    outfile.fd = isstandardoutput(path) ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                        : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return outfile.fd < 0 ? errno : 0;
}

bool nametaken()
{
    struct stat st;
    return fstatat(outfile.dirfd, outfile.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file without a name gets one: the name itself where nothing stands,
// otherwise a hidden name first, which is then renamed over what stands,
// since a link never replaces. When the recording gives way to a file that
// stands there, it just stays without a name and goes with its descriptor.
static int nameunnamed(bool replace)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", outfile.fd);
    const int dir = outfile.dirfd;
    const char *name = outfile.name.c_str();
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    if (!replace)
        return 0;
    for (int tries = 0;; tries++) {
        randomname(outfile.tempname, tries);
        if (linkat(AT_FDCWD, self, dir, outfile.tempname, AT_SYMLINK_FOLLOW) == 0)
            break;
        const int err = errno;
        outfile.tempname[0] = 0;
        if (err != EEXIST || tries == 100)
            return err;
    }
    const int err = renameat(dir, outfile.tempname, dir, name) < 0 ? errno : 0;
    if (err)
        unlinkat(dir, outfile.tempname, 0);
    outfile.tempname[0] = 0;
    return err;
}

// Gives the hidden named file the name. When the recording was given up in
// favour of a file that stands there, the new file goes instead.
static int takename(bool replace)
{
    const char *temp = outfile.tempname, *name = outfile.name.c_str();
    const int dir = outfile.dirfd;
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

int namenewfile(bool replace)
{
    const int fd = outfile.fd;
    holdinterrupts(true);
    int err = outfile.unnamed ? nameunnamed(replace) : 0;
    if (!err) {
        outfile.fd = -1;
        outfile.unnamed = false;
        if (close(fd) < 0)
            err = errno;
        else if (outfile.tempname[0])
            err = takename(replace);
    }
    if (!err)
        outfile.tempname[0] = 0;
    holdinterrupts(false);
    if (err)
        return err;
    close(outfile.dirfd);
    outfile.dirfd = -1;
    return 0;
}

int closestream()
{
    const int fd = outfile.fd;
    outfile.fd = -1;
    return close(fd) < 0 ? errno : 0;
}

void dropfile()
{
    holdinterrupts(true);
    discardoutfile();
    outfile.tempname[0] = 0;
    holdinterrupts(false);
    if (outfile.fd >= 0)
        close(outfile.fd);
    if (outfile.dirfd >= 0)
        close(outfile.dirfd);
    outfile.fd = outfile.dirfd = -1;
    outfile.unnamed = false;
}
