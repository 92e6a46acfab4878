/*
 * Readies the standard streams, changing only how SIGPIPE is handled.
 */
#include "record/standardio.h"

#include <csignal>

void binarystandardio() {}

void ignorebrokenpipes()
{
    // A write to a closed pipe then returns EPIPE.
    signal(SIGPIPE, SIG_IGN);
}
