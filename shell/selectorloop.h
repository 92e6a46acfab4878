// The selector loop: songs chosen in the file selector are played or
// recorded, one after another, until Escape or a rejected recording.
#pragma once

void selectorloop();
