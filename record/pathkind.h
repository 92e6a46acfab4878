// Where a path leads: to the file a song was read from, to standard
// output, to a stream or a device, or to a place for a new file. What a
// path leads to decides, never how it is spelled: a regular file reached
// through /dev/.. or /proc/self/cwd is a place for a file. The platform's
// files answer (record/posixpathkind.cpp).
#pragma once

// Whether the song read from a and the file written to b are one file
// (device and inode), by any name or link; "-" is standard input for a
// and standard output for b.
bool samefile(const char *a, const char *b);

// Whether path is "-" or names standard output's file (or pipe, or
// terminal).
bool isstandardoutput(const char *path);

// Whether standard error is standard output's file, so that a line said
// there would land in a recording on standard output.
bool errorsintooutput();

// Whether path leads to a stream or a device rather than a place for a
// file.
bool isstream(const char *path);
