// The file opened and named (record/newfile.h) on Windows. A new file is
// made hidden beside the name, under a random name, and marked for
// deletion at once (FileDispositionInfo): until the mark comes off, the
// system deletes it when its handle closes, however the process ends, and
// nobody else can open it. Complete and flushed, it takes the attributes
// of the file it replaces, its mark comes off, and it is renamed over the
// name through its own handle (FileRenameInfo with ReplaceIfExists), so
// that the name leads to the old file or to the whole new one. Names are
// the ANSI code page's, which the programs' manifest makes UTF-8.
// rand_s, of the C library, is declared only on request.
#define _CRT_RAND_S
#include "record/newfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "record/outfile.h"
#include "record/pathkind.h"
#include "record/winerror.h"
#include "record/winnewfile.h"

namespace {

struct newfilerec {
    HANDLE handle = INVALID_HANDLE_VALUE;  // the new file's, while it is open
    std::string dir;                       // its directory, "" for the working one
    std::string target;                    // the full path it takes when complete
    DWORD keep = 0;                        // the replaced file's attributes, 0 for a new name
    bool marked = false;                   // marked for deletion
};

newfilerec newfile;

bool mark(bool deleting)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = deleting;
    if (!SetFileInformationByHandle(newfile.handle, FileDispositionInfo, &info, sizeof info))
        return false;
    newfile.marked = deleting;
    return true;
}

// "C:" and "C:\\" take the name as they are.
std::string inside(const std::string &dir, const char *name)
{
    if (dir.empty() || dir.back() == ':' || dir.back() == '\\' || dir.back() == '/')
        return dir + name;
    return dir + "\\" + name;
}

// Only a recording ended between its rename's two steps leaves a hidden
// file; one that is being written is marked for deletion and cannot be
// opened, so deleting fails for it. The minute keeps a file another
// recording has only just made, before its mark, out of reach.
void sweepstale()
{
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(inside(newfile.dir, ".quortun-*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    FILETIME nowft;
    GetSystemTimeAsFileTime(&nowft);
    const uint64_t now = uint64_t(nowft.dwHighDateTime) << 32 | nowft.dwLowDateTime;
    constexpr uint64_t minute = 60ull * 10000000;  // in the 100 ns of a FILETIME
    do {
        const uint64_t written = uint64_t(found.ftLastWriteTime.dwHighDateTime) << 32 | found.ftLastWriteTime.dwLowDateTime;
        if (hiddenname(found.cFileName) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && now - written > minute)
            DeleteFileA(inside(newfile.dir, found.cFileName).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

void randomname(char *to, int tries)
{
    unsigned r = 0;
    if (rand_s(&r))
        r = GetCurrentProcessId() * 2654435761u + unsigned(tries) * 40503u + unsigned(time(nullptr));
    snprintf(to, sizeof outfile.tempname, ".quortun-%08x", r);
}

// Made exclusively under a random name, so that nothing standing beside
// the name is ever opened, and marked before anything is written.
int createtemp()
{
    for (int tries = 0;; tries++) {
        randomname(outfile.tempname, tries);
        newfile.handle = CreateFileA(inside(newfile.dir, outfile.tempname).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (newfile.handle != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        outfile.tempname[0] = 0;
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || tries == 100)
            return errnoof(error);
    }
    if (!mark(true)) {
        const int err = lasterrno();
        CloseHandle(newfile.handle);
        DeleteFileA(inside(newfile.dir, outfile.tempname).c_str());
        newfile.handle = INVALID_HANDLE_VALUE;
        outfile.tempname[0] = 0;
        return err;
    }
    outfile.fd = _open_osfhandle(intptr_t(newfile.handle), _O_WRONLY | _O_BINARY);
    if (outfile.fd < 0) {
        CloseHandle(newfile.handle);
        newfile.handle = INVALID_HANDLE_VALUE;
        outfile.tempname[0] = 0;
        return EMFILE;
    }
    outfile.dirfd = 0;
    return 0;
}

// A file that stands at the name is replaced only when it may be: not
// read-only, and open nowhere in a way that keeps it from being written or
// renamed over (another program's lock, a player that holds it). The
// probe asks for what the rename needs.
int replaceable(const char *path)
{
    const HANDLE h = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lasterrno();
    CloseHandle(h);
    return 0;
}

}  // namespace

void markfordeletion()
{
    if (newfile.handle != INVALID_HANDLE_VALUE && !newfile.marked)
        mark(true);
}

int createbeside(const char *path)
{
    const char *slash = strrchr(path, '\\');
    const char *fwd = strrchr(path, '/');
    if (fwd && (!slash || fwd > slash))
        slash = fwd;
    const char *name = slash ? slash + 1 : path;
    // "C:x.wav" is x.wav in drive C's working directory.
    if (!slash && path[0] && path[1] == ':')
        name = path + 2;
    newfile.dir = slash ? std::string(path, size_t(slash - path + (slash == path || slash[-1] == ':')))
                        : std::string(path, size_t(name - path));
    outfile.name = name;
    if (outfile.name.empty() || outfile.name == "." || outfile.name == "..")
        return EISDIR;
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (!n || n >= sizeof full)
        return n ? ENAMETOOLONG : lasterrno();
    newfile.target = full;

    const DWORD dirattributes = GetFileAttributesA(newfile.dir.empty() ? "." : newfile.dir.c_str());
    if (dirattributes == INVALID_FILE_ATTRIBUTES)
        return lasterrno();
    if (!(dirattributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;

    newfile.keep = 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return EISDIR;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return EACCES;
        if (const int err = replaceable(path))
            return err;
        newfile.keep = attributes;
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return errnoof(error);
    }
    sweepstale();
    return createtemp();
}

// Standard output itself, so that what the command prompt set up (a pipe,
// appending to a file) holds; a device or a pipe by its name, as it is.
int openstream(const char *path)
{
    if (isstandardoutput(path)) {
        outfile.fd = _dup(1);
        if (outfile.fd >= 0)
            _setmode(outfile.fd, _O_BINARY);
        return outfile.fd < 0 ? errno : 0;
    }
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lasterrno();
    outfile.fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (outfile.fd < 0) {
        CloseHandle(h);
        return EMFILE;
    }
    return 0;
}

bool nametaken()
{
    return GetFileAttributesA(newfile.target.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The attributes of the file replaced (hidden, system, not indexed and
// the rest) go to the new one; a new name gets what a new file has.
bool takeattributes()
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(newfile.handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    basic.FileAttributes = newfile.keep ? newfile.keep & kept : FILE_ATTRIBUTE_ARCHIVE;
    if (!basic.FileAttributes)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(newfile.handle, FileBasicInfo, &basic, sizeof basic);
}

// The rename names its target by a full path in UTF-16.
bool renameover(bool replace)
{
    const int chars = MultiByteToWideChar(CP_ACP, 0, newfile.target.c_str(), -1, nullptr, 0);
    if (chars <= 0)
        return false;
    const size_t size = sizeof(FILE_RENAME_INFO) + size_t(chars) * sizeof(WCHAR);
    std::string room(size, '\0');
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(room.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(chars - 1) * sizeof(WCHAR);
    MultiByteToWideChar(CP_ACP, 0, newfile.target.c_str(), -1, info->FileName, chars);
    return SetFileInformationByHandle(newfile.handle, FileRenameInfo, info, DWORD(size));
}

void closenewfile()
{
    _close(outfile.fd);
    outfile.fd = -1;
    outfile.dirfd = -1;
    newfile.handle = INVALID_HANDLE_VALUE;
    newfile.marked = false;
    outfile.tempname[0] = 0;
}

}  // namespace

// When the recording gives way to a file that stands at the name, the new
// file just closes, still marked, and goes.
int namenewfile(bool replace)
{
    int err = 0;
    if (replace || !nametaken()) {
        if (!takeattributes() || !mark(false) || !renameover(replace)) {
            err = lasterrno();
            if (err == EEXIST && !replace)
                err = 0;
            mark(true);
        }
    }
    closenewfile();
    return err;
}

int closestream()
{
    const int fd = outfile.fd;
    outfile.fd = -1;
    return _close(fd) < 0 ? errno : 0;
}

void dropfile()
{
    if (outfile.fd < 0)
        return;
    if (outfile.dirfd >= 0) {
        markfordeletion();
        closenewfile();
    } else {
        _close(outfile.fd);
        outfile.fd = -1;
    }
}
