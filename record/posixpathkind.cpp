// Where a path leads (record/pathkind.h), asked of a POSIX system: the
// status of the names and files, and the kernel's mount table.
#include "record/pathkind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "record/posixstat.h"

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
