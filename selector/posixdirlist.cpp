// The directory list's walk (selector/dirlist.h) on a POSIX system: the
// working directory held open, read with readdir, entered with chdir.
#include "selector/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/output.h"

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
                addentry(true, name);
            else if (!dirpass && S_ISREG(st.st_mode) &&
                     upcasestr(name.size() > 4 ? name.substr(name.size() - 4) : name) == ".SNG")
                addentry(false, name);
        }
        closedir(dir);
    }
    if (selector.dircount > 0)
        sortentries(0, selector.dircount - 1);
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
