// What the player's run modes take of record/ for their WAV files, under
// the name shell/main.cpp and shell/recorder.h include: the file itself
// (record/outfile.h), where a path leads (record/pathkind.h), the signals
// and the clean-up (record/interrupts.h).
#pragma once

#include "record/interrupts.h"
#include "record/outfile.h"
#include "record/pathkind.h"
