// Where a path leads (record/pathkind.h), asked of Windows. A file's
// identity is its volume's serial number and its index on that volume:
// the C library's st_ino is 0 for every file there, so the status of two
// names cannot tell whether they are one file. The identity is asked as
// FileIdInfo, which any handle answers (a redirected standard output may
// be open for writing alone, and the fuller file information needs the
// right to read attributes); where both handles answer the fuller
// question too, its volume and index must agree as well (Wine gives every
// FileIdInfo the volume 0).
#include "record/pathkind.h"

#include <windows.h>

#include <cstring>

namespace {

struct fileidrec {
    FILE_ID_INFO id;
    bool full;  // the volume and index below were had too
    DWORD volume, high, low;
};

bool standard(const char *path)
{
    return !strcmp(path, "-");
}

bool idofhandle(HANDLE h, fileidrec &id)
{
    if (h == INVALID_HANDLE_VALUE || !h || !GetFileInformationByHandleEx(h, FileIdInfo, &id.id, sizeof id.id))
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    id.full = GetFileInformationByHandle(h, &info);
    id.volume = info.dwVolumeSerialNumber;
    id.high = info.nFileIndexHigh;
    id.low = info.nFileIndexLow;
    return true;
}

// The devices (NUL, CON, COM1, a named pipe) are what the full path
// makes \\.\NAME of.
bool devicepath(const char *path)
{
    char full[MAX_PATH + 8];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    return n > 4 && n < sizeof full && !strncmp(full, "\\\\.\\", 4);
}

// Opened for nothing but its attributes, shared with every other opener,
// a directory as well as a file. A device is never opened: opening a
// named pipe would take its server's reader.
bool idofpath(const char *path, fileidrec &id)
{
    if (devicepath(path))
        return false;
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
    return a.id.VolumeSerialNumber == b.id.VolumeSerialNumber &&
           !memcmp(a.id.FileId.Identifier, b.id.FileId.Identifier, sizeof a.id.FileId.Identifier) &&
           (!a.full || !b.full || (a.volume == b.volume && a.high == b.high && a.low == b.low));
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
    return idofpath(path, p) && idofhandle(GetStdHandle(STD_OUTPUT_HANDLE), out) && same(p, out);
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
