#include "shell/selectorloop.h"

#include "console/screen.h"
#include "player/playback.h"
#include "player/tune.h"
#include "selector/selectscreen.h"
#include "shell/recordselected.h"
#include "shell/startup.h"
#include "song/song.h"
#include "synth/sequencer.h"

// looping is both the sequencer's choice at a song's end and this loop's
// condition: a song chosen here plays on from its loop frame until Escape,
// and a rejected recording leaves it false.
void selectorloop()
{
    playstate.looping = true;
    while (playstate.looping) {
        playstate.looping = selectfile(songinfo.filename);
        refreshscreen();
        if (playstate.looping) {
            if (selector.recordflag)
                recordselected();
            else
                checkread(playsong());
        }
        refreshscreen();
    }
}
