#include "player/tune.h"

// In a unit of its own rather than live play's: the recorders, the screens
// and the start-up use it as much as the device does.
instancerec tune;
