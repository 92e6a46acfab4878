// The signals and the clean-up (record/interrupts.h) with POSIX signals.
#include "record/interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "record/outfile.h"

// Only an unfinished new file with a name is taken away; a signal handler
// may run this, so it does nothing but one system call.
void discardoutfile()
{
    if (outfile.tempname[0])
        unlinkat(outfile.dirfd, outfile.tempname, 0);
}

// Every signal whose default action ends the program, but for the two that
// cannot be caught. The synchronous faults are caught too, so that not even
// a crash leaves a named file behind; they still end with a core dump.
static const int caught[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR,    SIGSYS};
constexpr int caughtcount = sizeof caught / sizeof caught[0];

// The new file's name and the record of it change together, with every
// signal that would take it away held back meanwhile; afterwards the mask
// is what it was, signals the program was started with blocked included.
void holdinterrupts(bool hold)
{
    static sigset_t before;
    if (!hold) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int sig : caught)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &before);
}

static struct sigaction atstart[caughtcount];
static bool atstartnoted;

// Runs with the signal held, so the raise takes effect once it returns,
// with the signal's own default action.
static void interrupted(int sig)
{
    discardoutfile();
    signal(sig, SIG_DFL);
    raise(sig);
}

// SDL takes interrupt, terminate and hang-up over to turn them into quit
// requests, so those three are caught again whatever stands; the others
// are caught only where nobody else (a sanitizer, say) handles them.
static bool takeover(int i, const struct sigaction &now)
{
    const struct sigaction &first = atstart[i];
    if (first.sa_handler == SIG_IGN)
        return false;
    const int sig = caught[i];
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)
        return true;
    return now.sa_handler == SIG_DFL || now.sa_handler == interrupted;
}

void catchinterrupts()
{
    for (int i = 0; i < caughtcount; i++) {
        struct sigaction now;
        if (sigaction(caught[i], nullptr, &now) < 0)
            continue;
        if (!atstartnoted)
            atstart[i] = now;
        if (!takeover(i, now))
            continue;
        struct sigaction act {};
        act.sa_handler = interrupted;
        sigemptyset(&act.sa_mask);
        sigaction(caught[i], &act, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
            struct sigaction act {};
            act.sa_handler = interrupted;
            sigemptyset(&act.sa_mask);
            sigaction(sig, &act, nullptr);
        }
    }
    if (!atstartnoted) {
        // Xlib ends the program through exit when the display goes away.
        atexit(discardoutfile);
        signal(SIGXFSZ, SIG_IGN);
    }
    atstartnoted = true;
}
