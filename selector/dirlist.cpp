#include "selector/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/output.h"

selectorrec selector;

// Held open rather than by its path, which may be longer than the system
// can name.
static int workingdirectory()
{
    return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void selectorinit()
{
    selector.dirlist = std::make_unique<dirrec[]>(dircapacity);
    selector.startdir = workingdirectory();
    readdirectory();
    selector.seltop = 0;
    selector.selcursor = 0;
}

// A start directory removed meanwhile can still be entered through the open
// descriptor, but is no longer anywhere.
bool selectordone()
{
    struct stat st;
    const bool back = fchdir(selector.startdir) == 0 && fstat(selector.startdir, &st) == 0 && st.st_nlink > 0;
    close(selector.startdir);
    selector.startdir = -1;
    selector.dirlist.reset();
    return back;
}

std::pair<std::string, std::string> splitpath(const std::string &path)
{
    std::string t = path;
    for (char &c : t)
        if (c == '/')
            c = '\\';
    if (size_t colon = t.find(':'); colon != std::string::npos)
        t.erase(0, colon + 1);
    if (size_t slash = t.rfind('\\'); slash != std::string::npos)
        t.erase(0, slash + 1);
    const size_t dot = t.rfind('.');
    if (dot == std::string::npos)
        return {t, ""};
    return {t.substr(0, dot), t.substr(dot)};
}

static std::string cut(const std::string &text, size_t longest)
{
    return text.size() > longest ? text.substr(0, longest) + ".." : text;
}

static void add(bool isdir, const std::string &name)
{
    auto [base, ext] = splitpath(name);
    dirrec &e = selector.dirlist[selector.dircount++];
    e.isdir = isdir;
    e.name = name;
    e.caption = isdir ? "<" + (name == ".." ? name : cut(base + ext, 74)) + ">" : cut(base + ext, 76);
}

// Two passes over the directory, directories first, so that when more than
// the list holds qualify it is the song files found last that are left
// out. A link counts as what it points to; a broken one is passed over.
// A song is a regular file: a FIFO or a device, whatever its name, could
// keep the window waiting for data that never comes.
void readdirectory()
{
    selector.dircount = 0;
    for (bool dirpass : {true, false}) {
        DIR *dir = opendir(".");
        if (!dir)
            return;
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st;
            if (name == "." || stat(name.c_str(), &st) < 0 || selector.dircount >= dirlimit)
                continue;
            const bool isdir = S_ISDIR(st.st_mode);
            if (dirpass && isdir)
                add(true, name);
            else if (!dirpass && S_ISREG(st.st_mode) &&
                     upcasestr(name.size() > 4 ? name.substr(name.size() - 4) : name) == ".SNG")
                add(false, name);
        }
        closedir(dir);
    }
    if (selector.dircount > 0)
        sortentries(0, selector.dircount - 1);
}

void rereaddirectory()
{
    const int was = selector.seltop + selector.selcursor;
    const std::string name = was < selector.dircount ? selector.dirlist[was].name : "";
    readdirectory();
    int at = 0;
    for (int i = 0; i < selector.dircount; i++)
        if (selector.dirlist[i].name == name)
            at = i;
    const int maxtop = std::max(0, selector.dircount - selector.listrows);
    selector.seltop = uint16_t(std::clamp(at - selector.selcursor, 0, maxtop));
    selector.selcursor = uint8_t(at - selector.seltop);
}

// Directories first; then by caption, upper-cased, byte by byte. Captions
// keep their brackets, so ".." lands among directory names by its dots.
bool entrybefore(const dirrec &a, const dirrec &b)
{
    if (a.isdir != b.isdir)
        return a.isdir;
    const std::string x = upcasestr(a.caption), y = upcasestr(b.caption);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return uint8_t(p) < uint8_t(q);
    });
}

// Quicksort with Hoare partitioning around a copy of the middle entry; not
// stable, so entries with equal captions end as it leaves them.
void sortentries(int32_t lo, int32_t hi)
{
    dirrec *list = selector.dirlist.get();
    const dirrec pivot = list[(lo + hi) / 2];
    int32_t i = lo, j = hi;
    do {
        while (entrybefore(list[i], pivot))
            i++;
        while (entrybefore(pivot, list[j]))
            j--;
        if (i <= j) {
            std::swap(list[i], list[j]);
            i++;
            j--;
        }
    } while (i <= j);
    if (lo < j)
        sortentries(lo, j);
    if (i < hi)
        sortentries(i, hi);
}

// Silent: a directory that cannot be entered leaves us where we were.
void changedir(const std::string &name)
{
    const int here = workingdirectory();
    if (chdir(name.c_str()) < 0 && here >= 0)
        (void)!fchdir(here);
    if (here >= 0)
        close(here);
}
