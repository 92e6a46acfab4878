// The file opened and named, as the platform does it
// (record/posixnewfile.cpp), for record/outfile.h: a stream opened
// straight through, or a new file made beside the name it takes when
// complete, so that whatever stood there stays as it was until then.
#pragma once

// Whether a directory entry's name is one a new file has until it is
// complete (".quortun-" and 8 lower-case hex digits), which the next new
// file in that directory takes away once its program is gone.
bool hiddenname(const char *name);

// Makes the new file beside the name path ends with, once nothing that
// would keep it from taking the name stands in the way (record/outfile.h
// says what does).
int createbeside(const char *path);

// Opens path, a stream, to be written straight through.
int openstream(const char *path);

// Gives the new file, written and on the disk, the name; replace false
// keeps a file that stands there already and lets the new one go instead.
int namenewfile(bool replace);

// Closes a stream.
int closestream();

// Whether a file stands at the name a new file would take.
bool nametaken();

// Closes the file, and takes a new file away.
void dropfile();
