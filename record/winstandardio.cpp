// The standard streams in binary mode: in text mode the C library would
// write "\r\n" for every "\n" (a recording on standard output would be
// spoilt, and the texts would differ from Linux's) and read up to the
// first 0x1A byte only.
#include "record/standardio.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void binarystandardio()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void ignorebrokenpipes() {}
