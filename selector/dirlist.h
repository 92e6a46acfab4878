// The file selector's list: the subdirectories and song files of the
// working directory, captioned and sorted, and the walk through the tree by
// changing the working directory, back to where the program started at the
// end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct dirrec {
    bool isdir;
    std::string name;     // as the file system gives it; to enter or choose
    std::string caption;  // what the list shows, at most 78 characters
};

constexpr int dircapacity = 1057;  // room of the list
constexpr int dirlimit = 1023;     // entries ever filled

// The list, allocated once with room for dircapacity entries.
extern std::unique_ptr<dirrec[]> dirlist;
extern uint16_t dircount;
extern int startdir;  // the working directory at start, open; -1 when it could not be opened

void selectorinit();
// Back to the directory the program started in, and the list freed; false
// when the way back is gone (the directory could not be entered, or was
// removed meanwhile).
bool selectordone();
void readdirectory();
void changedir(const std::string &name);

// The last path component without its extension, and the extension with its
// dot; anything up to a ":" and up to a "/" or "\" is dropped first.
std::pair<std::string, std::string> splitpath(const std::string &path);

bool entrybefore(const dirrec &a, const dirrec &b);
void sortentries(int32_t lo, int32_t hi);
