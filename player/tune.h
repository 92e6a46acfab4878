// The player's one instance: the song it plays, and that the recorders of
// the program record between plays, on the main thread; while the device
// is open its audio thread renders it and the main thread shows and edits
// it, under synth/crossthread.h. The screens know its parts by these
// names.
#pragma once

#include "synth/instance.h"

extern instancerec tune;

inline songrec &songinfo = tune.song;
inline voicerec (&voiceregs)[8] = tune.voiceregs;
inline oscrec (&oscillators)[8] = tune.oscillators;
inline playrec &playstate = tune.playstate;
inline enginerec &engine = tune.engine;
inline uint8_t (&wavetable)[2][512] = tune.wavetable;
