#include "tools/songrender.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "record/wavout.h"
#include "song/song.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"
#include "synth/wavfile.h"

renderrec rendering;

// ---- The command line ----

constexpr int64_t billion = 1000000000;

// A decimal number as people write it: digits, a point and more digits
// (either side of the point may be empty, not both), after a sign where one
// is allowed. It is held in billionths, so that 2.5 or 0.1 are taken as
// written rather than as the nearest binary fraction; digits past the ninth
// after the point lie far below one sample and are dropped. The whole part
// stays below a billion, which keeps every product with it in 64 bits.
static bool decimal(const char *text, bool signok, int64_t &billionths)
{
    const char *p = text;
    bool negative = false;
    if (signok && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t whole = 0, fraction = 0;
    int digits = 0, fractiondigits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        whole = whole * 10 + (*p - '0');
        if (whole >= billion)
            return false;
    }
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++, digits++)
            if (fractiondigits < 9) {
                fraction = fraction * 10 + (*p - '0');
                fractiondigits++;
            }
    if (*p || digits == 0)
        return false;
    for (; fractiondigits < 9; fractiondigits++)
        fraction *= 10;
    billionths = whole * billion + fraction;
    if (negative)
        billionths = -billionths;
    return true;
}

// Seconds to samples at the play rate, to the nearest sample.
static uint64_t samplesof(int64_t billionths)
{
    const uint64_t b = uint64_t(billionths);
    return b / billion * playrate + (b % billion * playrate + billion / 2) / billion;
}

static bool repeats(const char *text, uint32_t &n)
{
    int64_t b;
    if (!decimal(text, false, b) || b % billion || b / billion > 65535)
        return false;
    n = uint32_t(b / billion);
    return true;
}

static std::string quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}

// One option and its value; false with the line to say when the value will
// not do.
static bool option(const char *name, const char *value, std::string &error)
{
    const std::string what = !strcmp(name, "--loops")     ? "a count from 0 to 65535"
                             : !strcmp(name, "--seconds") ? "a number of seconds above 0 and below 1000000000"
                             : !strcmp(name, "--fade")    ? "a number of seconds, 0 or more and below 1000000000"
                                                          : "a number of decibels from -100 to 100";
    if (!value) {
        error = std::string(name) + " takes " + what + "; none is given";
        return false;
    }
    int64_t b = 0;
    bool ok;
    if (!strcmp(name, "--loops")) {
        ok = repeats(value, rendering.loops);
    } else if (!strcmp(name, "--seconds")) {
        ok = decimal(value, false, b) && b > 0;
        // Anything above 0 is at least one sample.
        rendering.cut = std::max<uint64_t>(samplesof(b), 1);
    } else if (!strcmp(name, "--fade")) {
        ok = decimal(value, false, b);
        rendering.fadeasked = samplesof(b);
    } else {
        ok = decimal(value, true, b) && b >= -100 * billion && b <= 100 * billion;
        // Worked out once, here; the samples are scaled in integers.
        rendering.gain = ok ? std::llround(std::pow(10.0, double(b) / double(billion) / 20) * double(unitgain)) : 0;
    }
    if (!ok)
        error = std::string(name) + " takes " + what + ", not " + quoted(value);
    return ok;
}

bool parserender(int count, char **args, std::string &error)
{
    static const char *const known[] = {"--loops", "--seconds", "--fade", "--gain"};
    int names = 0;
    for (int i = 0; i < count; i++) {
        const char *a = args[i];
        if (a[0] != '-' || !strcmp(a, "-")) {
            if (names == 0)
                rendering.song = a;
            else if (names == 1)
                rendering.out = a;
            names++;
            continue;
        }
        // --name value, or --name=value.
        const char *equals = strchr(a, '=');
        const std::string name = equals ? std::string(a, size_t(equals - a)) : std::string(a);
        if (std::find_if(std::begin(known), std::end(known), [&](const char *k) { return name == k; }) ==
            std::end(known)) {
            error = "render knows --loops, --seconds, --fade and --gain, not " + quoted(a);
            return false;
        }
        const char *value = equals ? equals + 1 : i + 1 < count ? args[++i] : nullptr;
        if (!option(name.c_str(), value, error))
            return false;
    }
    if (names != 2) {
        error = "usage: songtool render SONG OUT [--loops N] [--seconds S] [--fade S] [--gain DB]";
        return false;
    }
    return true;
}

// ---- The plan ----

// A song file holds at most 4 GiB, so fewer than 2^30 frames; with 65535
// repeats and 65536 samples a frame every count below stays under 2^62
// samples, and its bytes under 2^64.
void planrender(const instancerec &t)
{
    renderrec &r = rendering;
    r.finalfetch = finalfetch(t, r.loops);
    const uint64_t songend = blocksthrough(r.finalfetch) * blocksamples;
    r.length = r.cut ? std::min(r.cut, songend) : songend;
    const uint64_t fade = std::min(r.fadeasked, r.length);
    r.fadefrom = r.length - fade;
    r.fadestep = fade ? (uint64_t(1) << 48) / fade : 0;
}

void prepareengine(instancerec &t)
{
    initinstance(t);
    setplayrate(t);
    loaddefaultwaves(t);
}

// ---- The output ----

// The player's own WAV file: a new file beside the name, which takes the
// name only when it is complete, or, for "-" and for names of streams and
// devices, straight through; with songtool's own way of saying what went
// wrong.
static std::string shown;  // what failure lines call the output

static bool failed(std::string &error, int err)
{
    error = "cannot write " + shown + ": " + strerror(err);
    abandonwav();
    return false;
}

// ---- Progress ----

// On a terminal, the time rendered and the share of the whole, rewritten in
// place after every block whose figures differ from the last ones shown,
// and wiped at the end so that the terminal is as it was.
static struct {
    bool on;
    int width;           // characters of the last text shown
    int shift;           // keeps the percentage's product within 64 bits
    uint64_t lastshown;  // seconds * 1000 + percent of the last text shown
} progress;

static void startprogress()
{
    progress = {isatty(STDERR_FILENO) == 1, 0, 0, UINT64_MAX};
    while (rendering.length >> progress.shift >= uint64_t(1) << 56)
        progress.shift++;
}

static void showprogress(uint64_t done)
{
    if (!progress.on)
        return;
    const uint64_t seconds = done / playrate, total = rendering.length / playrate;
    const uint64_t percent = (done >> progress.shift) * 100 / (rendering.length >> progress.shift);
    if (seconds * 1000 + percent == progress.lastshown)
        return;
    progress.lastshown = seconds * 1000 + percent;
    char text[96];
    const int n = snprintf(text, sizeof text, "\rrendering %llu:%02llu of %llu:%02llu (%llu%%)",
                           static_cast<unsigned long long>(seconds / 60), static_cast<unsigned long long>(seconds % 60),
                           static_cast<unsigned long long>(total / 60), static_cast<unsigned long long>(total % 60),
                           static_cast<unsigned long long>(percent));
    progress.width = std::max(progress.width, n - 1);
    (void)!write(STDERR_FILENO, text, size_t(n));
}

static void clearprogress()
{
    if (!progress.on || !progress.width)
        return;
    char blank[100];
    const int width = std::min(progress.width, int(sizeof blank) - 2);
    blank[0] = '\r';
    memset(blank + 1, ' ', size_t(width));
    blank[width + 1] = '\r';
    (void)!write(STDERR_FILENO, blank, size_t(width) + 2);
    progress.width = 0;
}

// ---- The samples ----

// Gain and fade on count samples that begin at sample first of the output.
// A factor has 16 fraction bits; the product is rounded to the nearest
// value and clipped to 16 bits. Unity leaves a sample exactly as it was, so
// what lies before the fade at a gain of 0 dB is the player's own sound.
static void shapesamples(uint8_t *bytes, uint32_t count, uint64_t first)
{
    const renderrec &r = rendering;
    if (r.gain == unitgain && first + count <= r.fadefrom)
        return;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t at = first + i;
        int64_t factor = r.gain;
        if (at >= r.fadefrom) {
            // The samples still to come after this one, over the fade's
            // length: below 1, and 0 on the last sample. remaining is less
            // than the fade, so the product stays within 2^48.
            const uint64_t remaining = r.length - 1 - at;
            const int64_t level = int64_t((remaining * r.fadestep) >> 32);
            factor = (factor * level) >> 16;
        }
        for (int c = 0; c < 2; c++) {
            uint8_t *b = bytes + 4 * i + 2 * c;
            const int64_t s = int16_t(uint16_t(b[0] | b[1] << 8));
            const int64_t v = std::clamp<int64_t>((s * factor + (1 << 15)) >> 16, INT16_MIN, INT16_MAX);
            b[0] = uint8_t(v);
            b[1] = uint8_t(v >> 8);
        }
    }
}

static uint8_t block[recordblock];

// In blocks of the recorder's size, so that without options the samples
// come in the very pieces a recording makes. With repeats the sequencer
// loops until the sample at which the last pass fetches its last frame,
// and there stops looping, so that the song ends as a plain recording
// does: its voices hold the last frame until the output ends.
bool rendersong(instancerec &t, std::string &error)
{
    const bool standard = !strcmp(rendering.out, "-");
    shown = standard ? "standard output" : rendering.out;
    int err = openwav(rendering.out, true);
    if (err)
        return failed(error, err);
    const std::array<uint8_t, wavheadersize> header = wavheader(t.engine.samplerate, rendering.length * 4);
    err = writewav(header.data(), header.size());
    startrecording(t);
    playrec &playstate = t.playstate;
    playstate.looping = rendering.loops > 0;
    startprogress();
    for (uint64_t done = 0; !err && done < rendering.length;) {
        uint64_t n = std::min<uint64_t>(blocksamples, rendering.length - done);
        if (playstate.looping) {
            if (done < rendering.finalfetch)
                n = std::min(n, rendering.finalfetch - done);
            else
                playstate.looping = false;
        }
        renderaudio(&t, block, int(n * 4));
        shapesamples(block, uint32_t(n), done);
        err = writewav(block, size_t(n * 4));
        done += n;
        showprogress(done);
    }
    clearprogress();
    if (!err)
        err = finishwav(true);
    return !err || failed(error, err);
}
