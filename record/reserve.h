// Room for a new file's whole length before it is written, as the platform
// gives it (record/posixreserve.cpp, record/webreserve.cpp), for
// record/outfile.h.
#pragma once

#include <cstdint>

// Gives the new file open at fd room for size bytes, or leaves its room to
// the writes; 0 or the system's error number.
int reservespace(int fd, uint64_t size);
