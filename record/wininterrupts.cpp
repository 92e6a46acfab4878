// The clean-up (record/interrupts.h) on Windows, where the new file needs
// none of signals: it is marked for deletion from the moment it is made
// (record/winnewfile.cpp), so the system takes it away when its handle
// closes, however the process ends, killed from the task manager included.
// Ctrl+C and the console's close end the process as Windows' default
// handler does, which closes the handle too.
#include "record/interrupts.h"

#include "record/winnewfile.h"

void catchinterrupts() {}

void holdinterrupts(bool) {}

// Called before the process ends on a failure: the mark is put back for
// the short while between taking it off and the rename (namenewfile).
void discardoutfile()
{
    markfordeletion();
}
