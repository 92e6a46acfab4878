// The directory list's walk (selector/dirlist.h) on Windows: the working
// directory by its path, read with FindFirstFile, entered with
// SetCurrentDirectory. A drive's root has no ".." to go up by; there the
// other drives stand in the list as directories instead ("<D:>"), to walk
// over to. Names are the ANSI code page's, which the programs' manifest
// makes UTF-8.
#include "selector/dirlist.h"

#include <windows.h>

#include <string>

#include "console/output.h"

namespace {

// The working directory at start, to go back to; empty when it could not
// be had.
std::string startpath;

std::string workingdirectory()
{
    char path[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryA(sizeof path, path);
    return n && n < sizeof path ? std::string(path) : std::string();
}

bool songname(const std::string &name)
{
    return upcasestr(name.size() > 4 ? name.substr(name.size() - 4) : name) == ".SNG";
}

// Entered as "D:\", shown as "<D:>": the drive's root, not its working
// directory.
void adddrives()
{
    const std::string here = workingdirectory();
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26 && selector.dircount < dirlimit; i++) {
        const char letter = char('A' + i);
        if (!(drives & (1u << i)) || (here.size() >= 2 && upcasestr(here.substr(0, 1))[0] == letter && here[1] == ':'))
            continue;
        addentry(true, std::string(1, letter) + ":\\");
        selector.dirlist[selector.dircount - 1].caption = std::string("<") + letter + ":>";
    }
}

}  // namespace

void selectorinit()
{
    selector.dirlist = std::make_unique<dirrec[]>(dircapacity);
    startpath = workingdirectory();
    selector.startdir = startpath.empty() ? -1 : 0;
    readdirectory();
    selector.seltop = 0;
    selector.selcursor = 0;
}

bool selectordone()
{
    const bool back = !startpath.empty() && SetCurrentDirectoryA(startpath.c_str());
    startpath.clear();
    selector.startdir = -1;
    selector.dirlist.reset();
    return back;
}

// Two passes, directories first, as on Linux. A song is a file, never a
// device; a folder's link counts as the folder.
void readdirectory()
{
    selector.dircount = 0;
    bool parent = false;
    for (bool dirpass : {true, false}) {
        WIN32_FIND_DATAA found;
        const HANDLE find = FindFirstFileA("*", &found);
        if (find == INVALID_HANDLE_VALUE)
            break;
        do {
            const std::string name = found.cFileName;
            if (name == "." || selector.dircount >= dirlimit)
                continue;
            const bool isdir = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            parent = parent || name == "..";
            if (dirpass && isdir)
                addentry(true, name);
            else if (!dirpass && !isdir && !(found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) && songname(name))
                addentry(false, name);
        } while (FindNextFileA(find, &found));
        FindClose(find);
        if (dirpass && !parent)
            adddrives();
    }
    if (selector.dircount > 0)
        sortentries(0, selector.dircount - 1);
}

// Silent: a directory that cannot be entered leaves us where we were.
void changedir(const std::string &name)
{
    SetCurrentDirectoryA(name.c_str());
}
