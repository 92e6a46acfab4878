// The signals and the clean-up: an unfinished new file (record/outfile.h)
// is taken away however the program ends, by a signal, a crash or exit,
// and its name and the record of it change with the signals held back.
// The platform's signals do it (record/posixinterrupts.cpp).
#pragma once

// Installs, for every signal whose default action ends the program, a
// handler that takes an unfinished new file away and then ends the
// program as the signal would have; a signal that was ignored or handled
// by someone else when the program started stays so (interrupt,
// terminate and hang-up excepted, which SDL takes over later). A file too
// large for the user's limit is a failed write (EFBIG), not a death by
// SIGXFSZ. The first call notes how the program started; later calls
// (after SDL has put in handlers of its own) install the same again.
void catchinterrupts();

// Holds back (hold true) every signal that would take the new file away,
// until the same is called with false, which puts the mask back as it was.
void holdinterrupts(bool hold);

// Takes an unfinished new file away; safe in a signal handler.
void discardoutfile();
