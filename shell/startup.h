// Start-up and shut-down of the run modes, and the syntax the help shows.
#pragma once

extern const char syntaxtext[];

// Everything that must exist before any argument is looked at: the failure
// reporter and the engine tables (the console's palette follows).
void initialise();

// The play rate and the selector's first list (every mode but help).
void startup();

// SDL down, then back to the directory the program started in; not getting
// back there is a failure of its own.
void shutdown();

// Ends the program for a song that could not be read (what readsong or
// playsong said), with the failure's code and text; returns when it was read.
void checkread(int read);
