// What the POSIX units of record/ share of a file's status.
#pragma once

#include <sys/stat.h>

// One file, by whatever names: the same device and inode.
inline bool sameinode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
