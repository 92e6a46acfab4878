// The standard streams made ready for what the programs write there, as
// the platform needs (record/posixstandardio.cpp,
// record/winstandardio.cpp): recordings, songs, listings and texts, byte
// for byte.
#pragma once

// Called first thing: the three streams carry bytes as they are, "\n"
// ending a line as on Linux (Windows: binary mode; POSIX has no other).
void binarystandardio();

// A reader of standard output that goes away is a failed write, said in
// its line, not a silent end (POSIX: SIGPIPE ignored; on Windows it is so
// already).
void ignorebrokenpipes();
