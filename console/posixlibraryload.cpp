// Loading a shared library (console/libraryload.h) with dlopen.
#include "console/libraryload.h"

#include <dlfcn.h>

#include <cstdio>

// The compatibility library and the classic 1.2.15 both answer to it.
const char sdllibraryname[] = "libSDL-1.2.so.0";

void *openlibrary(const char *name, char *error, size_t errorsize)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        snprintf(error, errorsize, "%s", dlerror());
    return handle;
}

void *findsymbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void closelibrary(void *library)
{
    dlclose(library);
}
