#include "record/reserve.h"

// A disk's file system finds room for a file as it is written. Making the
// file long first would gain nothing here and cost a FAT memory stick the
// writing of every byte twice, zeros first.
int reservespace(int, uint64_t)
{
    return 0;
}
