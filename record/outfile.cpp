#include "record/outfile.h"

#include <algorithm>
#include <cstring>

#include "record/newfile.h"
#include "record/pathkind.h"
#include "record/reserve.h"
#include "record/writeback.h"

outfilerec outfile;

bool hiddenname(const char *name)
{
    if (strncmp(name, ".quortun-", 9) || strlen(name) != 17)
        return false;
    for (const char *c = name + 9; *c; c++)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

int openoutfile(const char *path, bool streams)
{
    outfile.written = outfile.handed = 0;
    outfile.batchheld = 0;
    outfile.streaming = streams && isstream(path);
    return outfile.streaming ? openstream(path) : createbeside(path);
}

// Whole batches that come at once (a song file) go straight to the file.
int writeoutfile(const uint8_t *data, size_t size)
{
    if (outfile.streaming)
        return writeall(data, size);
    while (size) {
        if (!outfile.batchheld && size >= batchsize) {
            const size_t whole = size / batchsize * batchsize;
            if (const int err = writeall(data, whole))
                return err;
            data += whole;
            size -= whole;
            continue;
        }
        const size_t n = std::min(size, batchsize - outfile.batchheld);
        memcpy(outfile.batch + outfile.batchheld, data, n);
        outfile.batchheld += n;
        data += n;
        size -= n;
        if (outfile.batchheld == batchsize) {
            outfile.batchheld = 0;
            if (const int err = writeall(outfile.batch, batchsize))
                return err;
        }
    }
    return 0;
}

int reserveoutfile(uint64_t size)
{
    return outfile.streaming ? 0 : reservespace(outfile.fd, size);
}

// The new file is on the disk before it takes the name, so that a crash
// right after leaves the old file or the whole new one, never a part.
int finishoutfile(bool replace)
{
    if (outfile.streaming)
        return closestream();
    const size_t last = outfile.batchheld;
    outfile.batchheld = 0;
    if (const int err = writeall(outfile.batch, last))
        return err;
    if (const int err = syncoutfile())
        return err;
    return namenewfile(replace);
}

bool outfilenametaken()
{
    return !outfile.streaming && nametaken();
}

void abandonoutfile()
{
    outfile.batchheld = 0;
    dropfile();
}
