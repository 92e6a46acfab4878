// Loading a shared library when it is first needed, as the platform does
// it (console/posixlibraryload.cpp, console/winlibraryload.cpp), for the
// SDL calls of console/sdlcalls.cpp.
#pragma once

#include <cstddef>

// The SDL 1.2 library's name as the platform's packages install it.
extern const char sdllibraryname[];

// The library, or nullptr with why in error.
void *openlibrary(const char *name, char *error, size_t errorsize);

// The address of a function of the library, or nullptr.
void *findsymbol(void *library, const char *name);

void closelibrary(void *library);
