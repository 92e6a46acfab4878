// Where a path leads (record/pathkind.h), asked of Windows. A file's
// identity is its volume's serial number and its index on that volume:
// the C library's st_ino is 0 for every file there, so the status of two
// names cannot tell whether they are one file.
#include "record/pathkind.h"

#include <windows.h>

#include <cstring>

namespace {

struct fileidrec {
    DWORD volume;
    DWORD high, low;
};

bool standard(const char *path)
{
    return !strcmp(path, "-");
}

bool idofhandle(HANDLE h, fileidrec &id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !h || !GetFileInformationByHandle(h, &info))
        return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Opened for nothing but its attributes, shared with every other opener,
// a directory as well as a file.
bool idofpath(const char *path, fileidrec &id)
{
    const HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool got = idofhandle(h, id);
    CloseHandle(h);
    return got;
}

bool same(const fileidrec &a, const fileidrec &b)
{
    return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

bool idof(const char *path, DWORD standardhandle, fileidrec &id)
{
    return standard(path) ? idofhandle(GetStdHandle(standardhandle), id) : idofpath(path, id);
}

// A console has no file identity; two handles on consoles are one
// terminal, as two descriptors of one terminal are on Linux.
bool console(HANDLE h)
{
    DWORD mode;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// The devices (NUL, CON, COM1, a named pipe) are what the full path
// makes \\.\NAME of.
bool devicepath(const char *path)
{
    char full[MAX_PATH + 8];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    return n > 4 && n < sizeof full && !strncmp(full, "\\\\.\\", 4);
}

}  // namespace

bool samefile(const char *a, const char *b)
{
    fileidrec ia, ib;
    return idof(a, STD_INPUT_HANDLE, ia) && idof(b, STD_OUTPUT_HANDLE, ib) && same(ia, ib);
}

bool isstandardoutput(const char *path)
{
    if (standard(path))
        return true;
    fileidrec p, out;
    return !devicepath(path) && idofpath(path, p) && idofhandle(GetStdHandle(STD_OUTPUT_HANDLE), out) && same(p, out);
}

bool errorsintooutput()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    if (console(out) && console(err))
        return true;
    fileidrec a, b;
    return idofhandle(out, a) && idofhandle(err, b) && same(a, b);
}

bool isstream(const char *path)
{
    return isstandardoutput(path) || devicepath(path);
}
