#include "player/devicestart.h"

#include <SDL.h>
#include <windows.h>

// SDL's waveout driver starts the wave device at once and keeps it fed
// with silence while paused, in buffers of at least a quarter second. Under
// Wine (8.0) the sound server reported the stream as playing only some
// 440 ms after it was opened, while Wine's driver counted its 10 ms periods
// as played from the start and let go of what it could not pass on: a song
// unpaused at once lost its first 40 to 120 ms there. A second of silence
// first ends that before the song begins; the screen shows the start
// meanwhile, and the device's clock (player/heard.h) counts from the song's
// first buffer as ever. Windows' own sound plays from the first buffer, so
// the wait is Wine's alone, known by the function its ntdll has and
// Windows' does not.
constexpr Uint32 devicesettlems = 1000;

void awaitdevicestart()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        SDL_Delay(devicesettlems);
}
