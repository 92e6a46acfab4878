// Start-up of every run mode and the texts the program greets with.
#pragma once

// One screen row of code page 437, also the top row of the play screen.
constexpr int titlewidth = 80;
extern const char titleline[titlewidth + 1];
extern const char syntaxtext[];

// Everything that must exist before any argument is looked at: the failure
// reporter and the engine tables (the console's palette follows).
void initialise();
