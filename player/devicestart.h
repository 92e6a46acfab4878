// What a device needs between opening and the first sound of a song.
// Windows' alone (player/windevicestart.cpp): a PulseAudio client's device
// on Linux plays from its first buffer.
#pragma once

// Lets the opened, still paused device play silence until its stream is
// surely running, so that the song's first sample is not the first thing
// the stream sends.
void awaitdevicestart();
