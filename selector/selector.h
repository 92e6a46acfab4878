// The file selector's state, the main thread's alone: the list of the
// working directory's subdirectories and song files, the directory the
// program started in, and where the selector stands in the list; all of it
// kept from one choice to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct dirrec {
    bool isdir;
    std::string name;     // as the file system gives it; to enter or choose
    std::string caption;  // what the list shows, at most 78 characters
};

constexpr int dircapacity = 1057;  // room of the list
constexpr int dirlimit = 1023;     // entries ever filled

struct selectorrec {
    std::unique_ptr<dirrec[]> dirlist;  // allocated once with room for dircapacity entries
    uint16_t dircount = 0;              // entries 0 .. dircount - 1 hold the list
    int startdir = -1;                  // the working directory at start, open; -1 when it could not be
    uint8_t listrows = 22;              // list rows of the window (rows 2 ..); the run modes set 47
    uint16_t seltop = 0;                // entry on the first list row
    uint8_t selcursor = 0;              // selected row of the window
    uint8_t selresult = 0;              // 0 running, 13 chosen, 27 Escape
    bool recordflag = false;            // chosen with S
    std::string choicename;             // the chosen file's name without its extension
};

extern selectorrec selector;
