#include "player/devicestart.h"

// A PulseAudio client's stream and the browser's play from the first
// buffer they are given.
void awaitdevicestart()
{
}
