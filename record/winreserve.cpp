#include "record/reserve.h"

// As on Linux, the file system finds room for the file as it is written:
// giving a FAT stick the whole length first would write it twice.
int reservespace(int, uint64_t)
{
    return 0;
}
