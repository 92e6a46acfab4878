// quortun: plays, records and browses synthesizer songs.
//
//   quortun /?             the title line and the syntax
//   quortun SONG WAV       records SONG into WAV without a window
//   quortun SONG           plays SONG once
//   quortun                the file selector
#include <cstdio>
#include <cstring>

#include "shell/recorder.h"
#include "shell/startup.h"

int main(int argc, char **argv)
{
    initialise();

    if (argc == 2 && !strcmp(argv[1], "/?")) {
        fwrite(titleline, 1, titlewidth, stdout);
        printf("%s\n", syntaxtext);
        return 0;
    }

    startup();
    if (argc == 3)
        recordbatch(argv[1], argv[2]);

    printf("Live play and the file selector are not available in this build; "
           "record with: quortun SONG WAV\n");
    return 1;
}
