// The song's file opened and read as the platform does it
// (song/posixsongfile.cpp, song/winsongfile.cpp), for song/loader.cpp.
#pragma once

#include <cstdint>

struct songinputrec {
    int fd = -1;          // what the song is read from
    bool regular = false; // a regular file, of length bytes; otherwise a stream read to its end
    uint64_t length = 0;
};

// Opens name, "-" being standard input: the descriptor, or -1 with errno.
int opensonginput(const char *name, songinputrec &in);

// One read, tried again after an interruption: the count, 0 at the end of
// the file, or -1 with errno.
int64_t readsonginput(int fd, uint8_t *to, uint32_t count);

// Closes what opensonginput opened (standard input stays open): 0, or -1
// with errno.
int closesonginput(int fd);
