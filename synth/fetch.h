// The frame fetch: one frame of the loaded song into the voice registers,
// by the song's layout (song/song.h says both). The sequencer calls it on
// the audio thread while a song plays, and the display reads the registers
// meanwhile, so each register is stored whole (synth/crossthread.h).
#pragma once

struct instancerec;

// Copies frame t.playstate.frame of the accepted song into t.voiceregs
// 0..lastvoice. A frame at or past framecount copies nothing: after the
// end of a song that does not loop the voices hold the last frame.
void fetchframe(instancerec &t);
