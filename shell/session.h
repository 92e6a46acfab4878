// The run modes that use the window: start-up and shut-down around them,
// and the selector loop.
#pragma once

// The play rate and the selector's first list (every mode but help).
void startup();

// SDL down, then back to the directory the program started in.
void shutdown();

// Chooses songs and plays or records them until Escape, or until a
// recording is rejected.
void selectorloop();
