// The unit tests set the environment as POSIX does; the C library of
// Windows has _putenv_s for it. Given to each unit test by the Windows
// build of them (tests/windows/unittests.cmake).
#ifndef WINDOWSSETENV_H
#define WINDOWSSETENV_H
#include <stdlib.h>

static inline int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

static inline int unsetenv(const char *name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
#endif
