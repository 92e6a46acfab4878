// The file selector's list: the subdirectories and song files of the
// working directory, captioned and sorted, and the walk through the tree by
// changing the working directory, back to where the program started at the
// end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "selector/selector.h"

void selectorinit();
// Back to the directory the program started in, and the list freed; false
// when the way back is gone (the directory could not be entered, or was
// removed meanwhile).
bool selectordone();
void readdirectory();
// Reads the working directory again with the bar on the entry it was on,
// in the same window row where the list allows; at the top when that entry
// is gone. Songs may appear while the list is shown: the web page adds the
// ones the user drops on it.
void rereaddirectory();
void changedir(const std::string &name);

// Adds a directory or a song file to the list, with its caption: for the
// platform's readdirectory (selector/posixdirlist.cpp,
// selector/windirlist.cpp).
void addentry(bool isdir, const std::string &name);

// The last path component without its extension, and the extension with its
// dot; anything up to a ":" and up to a "/" or "\" is dropped first.
std::pair<std::string, std::string> splitpath(const std::string &path);

bool entrybefore(const dirrec &a, const dirrec &b);
void sortentries(int32_t lo, int32_t hi);
