// Writing and getting the file onto the disk (record/writeback.h) with
// Windows' own calls on the descriptor's handle, so that the C library's
// text mode can never touch a byte.
#include "record/writeback.h"

#include <io.h>
#include <windows.h>

#include "record/outfile.h"
#include "record/winerror.h"

// Windows has no request to start writing a part of a file early; the
// flush at the end writes what is left.
int writeall(const uint8_t *data, size_t size)
{
    const HANDLE h = HANDLE(_get_osfhandle(outfile.fd));
    while (size) {
        const DWORD step = size > (1u << 30) ? 1u << 30 : DWORD(size);
        DWORD done = 0;
        if (!WriteFile(h, data, step, &done, nullptr))
            return lasterrno();
        data += done;
        size -= done;
        outfile.written += done;
    }
    return 0;
}

int syncoutfile()
{
    return FlushFileBuffers(HANDLE(_get_osfhandle(outfile.fd))) ? 0 : lasterrno();
}
