// Loads song bytes through the real file path: the bytes are written to a
// temporary file, read with readsong and checked with loadsong.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/tune.h"
#include "support/songbytes.h"

namespace songbytes {

// Writes the bytes to a fresh temporary file and returns its path; the
// caller removes it.
inline std::string songfile(const std::vector<uint8_t> &bytes)
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/quortunsongXXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        EXPECT_GT(n, 0);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    return path;
}

// Writes the bytes to a temporary file and reads them as the song.
inline void readbytes(const std::vector<uint8_t> &bytes)
{
    songinfo.filename = songfile(bytes);
    readsong(songinfo);
    unlink(songinfo.filename.c_str());
}

inline songoutcome load(const std::vector<uint8_t> &bytes)
{
    readbytes(bytes);
    return loadsong(::tune);
}

inline songoutcome load(const songimage &image)
{
    return load(image.bytes());
}

}  // namespace songbytes
