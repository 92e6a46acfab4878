// What a device needs between opening and the first sound of a song, as
// the platform has it: nothing where its stream plays from its first
// buffer (player/devicestart.cpp: PulseAudio, the browser), a second of
// silence under Wine (player/windevicestart.cpp).
#pragma once

// Lets the opened, still paused device play silence until its stream is
// surely running, so that the song's first sample is not the first thing
// the stream sends.
void awaitdevicestart();
