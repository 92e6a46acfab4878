// Run-time failures: a file operation on the song or WAV file that fails, or
// memory that cannot be had, ends the program at once. One line of text for
// the failure's code goes to standard output and the code is the exit status.
#pragma once

#include <cstdio>

struct reporterrec {
    // Where the program's lines go: standard output, or standard error
    // while standard output carries a recording, or nowhere (null) when
    // standard error is that very file.
    FILE *messages = stdout;
    // Runs before the last line of a run-time failure, to take back what
    // the failure leaves half done (a recording's unfinished file).
    void (*cleanup)() = nullptr;
};

extern reporterrec reporter;

// Installs the reporter: from then on an allocation that cannot be met ends
// the program as code 203 and an escaped exception as code 217.
void installreporter();

// Ends the program with the text of code; a code above 255 ends as 255.
[[noreturn]] void runtimefailure(int code);

// Ends the program for the operating-system error in errno.
[[noreturn]] void systemfailure();

// The failure code for an operating-system error number.
int errorcode(int err);

// The text for a failure code, "Unknown error." for codes without one.
const char *errortext(int code);

constexpr int shortread = 100;
constexpr int shortwrite = 101;
constexpr int outofmemory = 203;
constexpr int unhandledexception = 217;
