#include "record/reserve.h"

#include <cerrno>
#include <unistd.h>

// The page's files live in memory, and a file that outgrows its room is
// copied whole into an eighth more, again and again (35 times, 8.6 times
// its bytes, for a five-minute recording). Set to its length first, it is
// made once and every write lands in place.
int reservespace(int fd, uint64_t size)
{
    return ftruncate(fd, off_t(size)) ? errno : 0;
}
