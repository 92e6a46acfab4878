// What the new file's unit on Windows (record/winnewfile.cpp) gives the
// clean-up (record/wininterrupts.cpp).
#pragma once

// Marks an unfinished new file for deletion again, should it be unmarked
// for its rename at the end; nothing without one.
void markfordeletion();
