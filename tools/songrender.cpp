#include "tools/songrender.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "record/outfile.h"
#include "song/song.h"
#include "synth/instance.h"
#include "synth/stream.h"
#include "synth/tables.h"
#include "synth/wavfile.h"

renderrec rendering;

// ---- The command line ----

// A decimal number as people write it: digits, a point and more digits
// (either side of the point may be empty, not both), after a sign where one
// is allowed. Its digits are kept as written rather than turned into the
// nearest binary fraction, so that 2.5 or 0.1 are taken exactly and a
// count of samples comes out to the nearest sample however many digits
// there are.
struct decimalrec {
    bool negative;
    uint64_t whole;        // below the limit asked for
    const char *fraction;  // the digits after the point
    size_t fractiondigits;
};

static bool decimal(const char *text, bool signok, uint64_t wholelimit, decimalrec &d)
{
    const char *p = text;
    d = {false, 0, nullptr, 0};
    if (signok && (*p == '-' || *p == '+'))
        d.negative = *p++ == '-';
    size_t digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        d.whole = d.whole * 10 + uint64_t(*p - '0');
        if (d.whole >= wholelimit)
            return false;
    }
    if (*p == '.') {
        d.fraction = ++p;
        for (; *p >= '0' && *p <= '9'; p++, digits++)
            d.fractiondigits++;
    }
    return !*p && digits > 0;
}

static bool fractionzero(const decimalrec &d)
{
    for (size_t i = 0; i < d.fractiondigits; i++)
        if (d.fraction[i] != '0')
            return false;
    return true;
}

// Seconds to samples at the play rate, to the nearest sample (a half up).
// The fraction times twice the rate, worked from its last digit to its
// first and rounded down at each, is that product rounded down once, since
// rounding down a tenth of what was rounded down is rounding down the
// tenth; the carry stays below twice the rate.
static uint64_t samplesof(const decimalrec &d)
{
    uint64_t twice = 0;
    for (size_t i = d.fractiondigits; i-- > 0;)
        twice = (uint64_t(d.fraction[i] - '0') * 2 * playrate + twice) / 10;
    return d.whole * playrate + (twice + 1) / 2;
}

// A recording counts its samples in 64 bits with its bytes, four a sample,
// so it holds fewer than 2^62; no song plays that long even with every
// repeat (some three million years). A length in seconds below this whole
// number of them keeps its samples below that.
constexpr uint64_t longestseconds = (uint64_t(1) << 62) / playrate;

static std::string quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}

static const char *const options[] = {"--loops", "--seconds", "--fade", "--gain"};

// What the value of each option must be, in the words of its failure line.
static std::string wanted(int which)
{
    switch (which) {
    case 0:
        return "a count from 0 to 65535";
    case 1:
        return "a number of seconds above 0 and below " + std::to_string(longestseconds);
    case 2:
        return "a number of seconds, 0 or more and below " + std::to_string(longestseconds);
    default:
        return "a number of decibels from -100 to 100";
    }
}

// One option and its value; false when the value will not do.
static bool option(int which, const char *value)
{
    decimalrec d;
    switch (which) {
    case 0:
        if (!decimal(value, false, 65536, d) || !fractionzero(d))
            return false;
        rendering.loops = uint32_t(d.whole);
        return true;
    case 1:
        if (!decimal(value, false, longestseconds, d) || (d.whole == 0 && fractionzero(d)))
            return false;
        // Anything above 0 is at least one sample.
        rendering.cut = std::max<uint64_t>(samplesof(d), 1);
        return true;
    case 2:
        if (!decimal(value, false, longestseconds, d))
            return false;
        rendering.fadeasked = samplesof(d);
        return true;
    default: {
        if (!decimal(value, true, 101, d) || (d.whole == 100 && !fractionzero(d)))
            return false;
        // Worked out once, here; the samples are scaled in integers. Digits
        // past the ninth after the point change no sample.
        double db = double(d.whole);
        for (size_t i = 0, scale = 10; i < std::min<size_t>(d.fractiondigits, 9); i++, scale *= 10)
            db += double(d.fraction[i] - '0') / double(scale);
        rendering.gain = std::llround(std::pow(10.0, (d.negative ? -db : db) / 20) * double(unitgain));
        return true;
    }
    }
}

// Each option is given once at most: a second value would silently undo
// the first.
bool parserender(int count, char **args, std::string &error)
{
    constexpr int known = sizeof options / sizeof options[0];
    bool given[known] = {};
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
        const int which = int(std::find(std::begin(options), std::end(options), name) - std::begin(options));
        if (which == known) {
            error = "render knows --loops, --seconds, --fade and --gain, not " + quoted(a);
            return false;
        }
        if (given[which]) {
            error = name + " is given more than once";
            return false;
        }
        given[which] = true;
        const char *value = equals ? equals + 1 : i + 1 < count ? args[++i] : nullptr;
        if (!value) {
            error = name + " takes " + wanted(which) + "; none is given";
            return false;
        }
        if (!option(which, value)) {
            error = name + " takes " + wanted(which) + ", not " + quoted(value);
            return false;
        }
    }
    if (names != 2) {
        error = "usage: songtool render SONG OUT [--loops N] [--seconds S] [--fade S] [--gain DB]";
        return false;
    }
    return true;
}

// ---- The plan ----

// The most samples a WAV file holds: its sizes are 32-bit fields, and the
// larger of them, the file's, counts the samples' bytes and 36 of the
// header.
constexpr uint64_t wavlimit = (UINT32_MAX - (wavheadersize - 8)) / 4;

// The output's length with the song played through loops more times.
static uint64_t lengthwith(const instancerec &t, uint32_t loops)
{
    const uint64_t songend = streamlength(t, loops);
    return rendering.cut ? std::min(rendering.cut, songend) : songend;
}

// A song file holds at most 4 GiB, so fewer than 2^30 frames; with 65535
// repeats and 65536 samples a frame every count below stays under 2^62
// samples, and its bytes under 2^64.
bool planrender(const instancerec &t, std::string &error)
{
    renderrec &r = rendering;
    r.length = lengthwith(t, r.loops);
    const uint64_t fade = std::min(r.fadeasked, r.length);
    r.fadefrom = r.length - fade;
    r.fadestep = fade ? (uint64_t(1) << 48) / fade : 0;
    if (r.length <= wavlimit)
        return true;
    char size[32];
    snprintf(size, sizeof size, "%.1f", std::ceil(double(r.length * 4 + wavheadersize) / double(1 << 30) * 10) / 10);
    const std::string toolong =
        " makes a recording of " + std::string(size) + " GiB, more than the 4 GiB a WAV file holds";
    if (r.loops == 0) {
        error = std::string(r.song) + toolong;
        return false;
    }
    // The most repeats that fit, for the line that refuses: the length
    // grows with them.
    uint32_t low = 0, high = r.loops;  // low fits unless 0 does not; high does not
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        (lengthwith(t, mid) <= wavlimit ? low : high) = mid;
    }
    error = "--loops " + std::to_string(r.loops) + toolong + "; " +
            (lengthwith(t, low) <= wavlimit ? std::to_string(low) + " is the most that fits"
                                            : "the song once passes it already");
    return false;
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
    abandonoutfile();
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
// come in the very pieces a recording makes, cut where the stream cuts its
// own, so that progress is shown at the same samples. With repeats the stream loops
// until the sample at which the last pass fetches its last frame, and
// there stops looping, so that the song ends as a plain recording does:
// its voices hold the last frame until the output ends.
bool rendersong(instancerec &t, std::string &error)
{
    const bool standard = !strcmp(rendering.out, "-");
    shown = standard ? "standard output" : rendering.out;
    int err = openoutfile(rendering.out, true);
    if (err)
        return failed(error, err);
    const std::array<uint8_t, wavheadersize> header = wavheader(t.engine.samplerate, rendering.length * 4);
    err = writeoutfile(header.data(), header.size());
    streamrec stream;
    startstream(t, stream, rendering.loops);
    startprogress();
    for (uint64_t done = 0; !err && done < rendering.length;) {
        const uint64_t n = streampiece(t, stream, rendering.length - done);
        renderstream(t, stream, block, n);
        shapesamples(block, uint32_t(n), done);
        err = writeoutfile(block, size_t(n * 4));
        done += n;
        showprogress(done);
    }
    clearprogress();
    if (!err)
        err = finishoutfile(true);
    return !err || failed(error, err);
}
