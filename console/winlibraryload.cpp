// Loading a shared library (console/libraryload.h) on Windows: SDL.dll
// comes with the programs and is taken from their own folder only, never
// from the working directory or the search path, where another SDL.dll
// may lie. Sound goes through SDL's waveout driver unless the user's
// SDL_AUDIODRIVER says otherwise: its DirectSound driver, the first it
// tries, loses the start and the end of the sound under Wine.
#include "console/libraryload.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char sdllibraryname[] = "SDL.dll";

void *openlibrary(const char *name, char *error, size_t errorsize)
{
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char *slash = n && n < sizeof path ? strrchr(path, '\\') : nullptr;
    if (!slash || size_t(slash + 1 - path) + strlen(name) >= sizeof path) {
        snprintf(error, errorsize, "cannot find the program's folder for %s", name);
        return nullptr;
    }
    strcpy(slash + 1, name);
    const char *asked = getenv("SDL_AUDIODRIVER");
    if (!asked || !*asked)
        _putenv("SDL_AUDIODRIVER=waveout");
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        const DWORD code = GetLastError();
        char text[200] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof text, nullptr);
        text[strcspn(text, "\r\n")] = 0;
        snprintf(error, errorsize, "%s: %s (error %lu)", path, text, static_cast<unsigned long>(code));
    }
    return reinterpret_cast<void *>(library);
}

void *findsymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closelibrary(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
