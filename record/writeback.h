// Writing into the file and getting a new file onto the disk, as the
// platform does it (record/posixwriteback.cpp), for record/outfile.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all of the bytes into the file, however many a call takes, and
// hands each whole step of a new file to the disk as it is written.
int writeall(const uint8_t *data, size_t size);

// Waits until all of a new file is on the disk.
int syncoutfile();
