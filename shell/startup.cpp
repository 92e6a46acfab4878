#include "shell/startup.h"

#include "shell/failure.h"
#include "synth/tables.h"

// Code page 437: 0xDB full block, 0xB2 dark, 0xB1 medium, 0xB0 light shade.
const char titleline[titlewidth + 1] = "\xDB\xDB QUORAL Tonebridge_w32 b20080516                "
                                       "QUick ORgAn pLayer \xDB\xDB\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB0";
static_assert(sizeof titleline == titlewidth + 1);

const char syntaxtext[] = "Syntax: Quortun <file.sng> <wavefile.wav>";

void initialise()
{
    installreporter();
    initengine();
}
