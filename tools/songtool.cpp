// songtool: a companion for people who make songs.
//
//   songtool info SONG...                 what each song holds
//   songtool check SONG...                whether the player takes each song
//   songtool pack IN OUT [--contiguous|--columns]
//   songtool unpack IN OUT [--contiguous|--columns]
//   songtool build LISTING SONG           the song a listing describes
//   songtool dump SONG                    the listing of a song
//   songtool render SONG OUT [OPTION...]  the song as the player records it
//   songtool --help | --version
//
// Songs are read through the player's own checks. Nothing is ever written
// over the file a command reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "record/interrupts.h"
#include "record/outfile.h"
#include "record/pathkind.h"
#include "record/standardio.h"
#include "song/song.h"
#include "synth/instance.h"
#include "synth/tables.h"
#include "tools/songdraft.h"
#include "tools/songrender.h"

// The song the tool works on: one instance, whatever the command.
static instancerec toolinstance;

static const char usage[] =
    "usage: songtool COMMAND ...\n"
    "\n"
    "  info SONG...              signature, voices, layout, packing, frame rate,\n"
    "                            frames, loop frame, duration and title; of\n"
    "                            several songs, each line after the song's name\n"
    "  check SONG...             whether the player accepts each song; the exit\n"
    "                            status is 1 when one is rejected\n"
    "  pack IN OUT [LAYOUT]      IN with its frame area packed, into OUT\n"
    "  unpack IN OUT [LAYOUT]    IN with its frame area unpacked, into OUT\n"
    "  build LISTING SONG        the song a text listing describes (- reads\n"
    "                            standard input)\n"
    "  dump SONG                 the listing of a song, on standard output\n"
    "  render SONG OUT [OPTION...]\n"
    "                            the song as WAV, the very file the player\n"
    "                            records without options; OUT - is standard\n"
    "                            output\n"
    "  --help                    this text\n"
    "  --version                 the version of songtool\n"
    "\n"
    "LAYOUT is --contiguous (frame after frame) or --columns (register planes);\n"
    "without it the song keeps its layout. A SONG or IN of - is standard input,\n"
    "an OUT or SONG to write of - standard output. No command writes over the\n"
    "file it reads.\n"
    "\n"
    "render's options, before or after the file names, each once at most:\n"
    "  --loops N                 play on through the loop frame N more times\n"
    "                            (0 to 65535; the output stays within 4 GiB)\n"
    "  --seconds S               end after exactly S seconds (2.5, say), or at\n"
    "                            the song's end if that comes first\n"
    "  --fade S                  fade out over the last S seconds\n"
    "  --gain DB                 louder or softer by DB decibels, clipped\n";

// Running out of memory says nothing of the input, so it has a status of
// its own.
constexpr int failed = 1, misused = 2, outofmemory = 3;

// A file's name may hold any byte; a line that names one shows its control
// bytes, its backslashes and whatever is not UTF-8 as a listing shows a
// title's, so that the terminal shows the line as it is.
static int fail(const std::string &message)
{
    std::cerr << "songtool: " << escapetext(message) << '\n';
    return failed;
}

static std::string syserror(const std::string &path, int error = errno)
{
    return path + ": " + strerror(error);
}

// Runs one command on one file. Whatever memory it cannot have ends it
// with a line naming that file; nothing is written before the memory for
// it is had, so no file is left half made.
template <typename command>
static int guarded(const char *subject, command &&run)
{
    try {
        return run();
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {  // a size beyond what any allocation can give
    } catch (const std::exception &e) {
        fail(std::string(subject) + ": " + e.what());
        return failed;
    }
    std::cerr << "songtool: " << escapetext(subject) << ": out of memory\n";
    return outofmemory;
}

// The error of standard output's first failed write, kept from the moment
// it failed: reading the next song changes errno. A reader that went away
// is such an error too (EPIPE), since the signal it would send is ignored.
static int outputerror;

// Whether standard output has taken all that was written to it so far;
// asked right after writing.
static bool outputholds()
{
    if (!std::cout && !outputerror)
        outputerror = errno ? errno : EIO;
    return !outputerror;
}

// What went to standard output must have arrived there.
static int flushed(int status)
{
    std::cout.flush();
    if (outputholds())
        return status;
    fail(syserror("cannot write standard output", outputerror));
    return status ? status : failed;
}

// Every command that writes a file writes it as the player writes its
// recordings: never over the file it reads, into a new file that takes
// the name only when complete, and straight through to standard output
// ("-"), pipes and devices.
static bool writefile(const char *path, const std::vector<uint8_t> &bytes, std::string &error)
{
    const std::string name = std::string("cannot write ") + (strcmp(path, "-") ? path : "standard output");
    if (bytes.size() > largestsong) {
        error = name + ": the song would be larger than 4 GiB, more than a song can be";
        return false;
    }
    int err = openoutfile(path, true);
    if (!err)
        err = writeoutfile(bytes.data(), bytes.size());
    if (!err)
        err = finishoutfile(true);
    if (err) {
        abandonoutfile();
        error = syserror(name, err);
        return false;
    }
    return true;
}

// What the player would say of a rejected song; it says nothing of a bad
// voice count, so the tool says it as the library does, with the count.
static std::string rejection(songoutcome outcome)
{
    if (const char *text = rejectiontext(outcome))
        return text;
    return std::string(voicecounttext) + " (voice count " + std::to_string(toolinstance.song.magic[flagsat] & voicemask) +
           ", 1 to 8 play): the player plays nothing";
}

// What the player's reader came to, in the tool's words.
static std::string readerror(const char *path, int read)
{
    if (read > 0)
        return syserror(path, read);
    if (read == songcutshort)
        return std::string(path) + ": ended while it was read";
    struct stat st;
    if (strcmp(path, "-") && stat(path, &st) == 0 && S_ISREG(st.st_mode))
        return std::string(path) + ": larger than 4 GiB, more than a song can be";
    return std::string(path) + ": more than 64 MiB from a pipe or device, not read as a song";
}

// Loads a song the player accepts, through the player's own reader and
// checks, or says why not; filesize is the count of the file's bytes.
// Without frames, for the commands that only describe a song, a packed
// stream is checked but not unpacked: a few bytes whose header promises
// gigabytes of frames cost what they are.
static bool load(const char *path, size_t &filesize, std::string &error, bool frames = true)
{
    toolinstance.song.filename = path;
    if (const int read = readsong(toolinstance.song)) {
        error = readerror(path, read);
        return false;
    }
    filesize = toolinstance.song.datasize;
    const songoutcome outcome = loadsong(toolinstance, {.frames = frames});
    if (outcome != songoutcome::accepted) {
        error = std::string(path) + ": " + rejection(outcome);
        return false;
    }
    return true;
}

// What one song holds, in lines on out.
static int infoof(const char *path, std::ostream &out)
{
    size_t filesize;
    std::string error;
    if (!load(path, filesize, error, false))
        return fail(error);
    const songrec &s = toolinstance.song;
    const bool packed = s.magic[flagsat] & packedflag;
    const uint64_t samples = uint64_t(s.framecount) * framelength(toolinstance.playstate);
    const uint64_t centis = samples * 100 / toolinstance.engine.samplerate;
    char duration[40];
    snprintf(duration, sizeof duration, "%llu:%02llu.%02llu", static_cast<unsigned long long>(centis / 6000),
             static_cast<unsigned long long>(centis / 100 % 60), static_cast<unsigned long long>(centis % 100));
    out << "signature   " << std::string(reinterpret_cast<const char *>(s.magic), 3)
        << (s.sidmode ? " (SID-style control)" : " (native registers)") << '\n'
        << "voices      " << s.lastvoice + 1 << '\n'
        << "layout      " << (s.magic[flagsat] & contiguousflag ? "contiguous" : "columns") << '\n';
    if (packed) {
        const size_t stored = filesize - s.dataoffset;
        char ratio[64];
        snprintf(ratio, sizeof ratio, "yes, %zu bytes for %u (%.1f%%)", stored, s.unpackedsize,
                 100.0 * double(stored) / double(s.unpackedsize));
        out << "packed      " << ratio << '\n';
    } else {
        out << "packed      no\n";
    }
    out << "frame rate  " << s.framerate << " per second\n"
        << "frames      " << s.framecount << '\n'
        << "loop frame  " << s.loopframe << (s.loopframe < s.framecount ? "" : " (past the end: loops to 0)")
        << '\n'
        << "duration    " << duration << '\n'
        << "title       " << escapetitle(s.title) << '\n';
    return 0;
}

// Of several songs, as check shows them: every line begins with the song's
// name. Every song is looked at, even after one that could not be read or
// that memory did not suffice for, until standard output fails; the worst
// outcome is the status.
static int info(int count, char **paths)
{
    if (count == 1)
        return guarded(paths[0], [&] { return infoof(paths[0], std::cout); });
    int status = 0;
    for (int i = 0; i < count && outputholds(); i++) {
        const char *path = paths[i];
        status = std::max(status, guarded(path, [path] {
            std::ostringstream text;
            const int outcome = infoof(path, text);
            std::istringstream lines(text.str());
            const std::string name = escapetext(path);
            for (std::string line; std::getline(lines, line);)
                std::cout << name << ": " << line << '\n';
            return outcome;
        }));
    }
    return status;
}

// Every song is looked at, even after one that memory did not suffice for,
// until standard output fails; the worst outcome is the status.
static int check(int count, char **paths)
{
    int status = 0;
    for (int i = 0; i < count && outputholds(); i++) {
        const char *path = paths[i];
        status = std::max(status, guarded(path, [path] {
            size_t filesize;
            std::string error;
            if (!load(path, filesize, error, false)) {
                std::cout << escapetext(error) << '\n';
                return failed;
            }
            const uint32_t frames = toolinstance.song.framecount;
            std::cout << escapetext(path) << ": ok, " << frames << (frames == 1 ? " frame of " : " frames of ")
                      << toolinstance.song.lastvoice + 1 << (toolinstance.song.lastvoice ? " voices" : " voice") << '\n';
            return 0;
        }));
    }
    return status;
}

// A command line that will not do, in one line.
static int misuse(const std::string &message)
{
    std::cerr << "songtool: " << escapetext(message) << '\n';
    return misused;
}

// Reads IN through the player's checks, rewrites its frame area packed or
// not, in the layout asked for or its own, with the header to match.
static int convert(const char *in, const char *out, bool packed, std::optional<bool> contiguous)
{
    if (samefile(in, out))
        return fail(std::string("will not write over the song it reads, ") + in);
    size_t filesize;
    std::string error;
    if (!load(in, filesize, error))
        return fail(error);
    songdraft draft = loadeddraft(toolinstance);
    draft.packed = packed;
    if (contiguous)
        draft.contiguous = *contiguous;
    return writefile(out, songfile(draft), error) ? 0 : fail(error);
}

static int build(const char *listing, const char *song)
{
    if (samefile(listing, song))
        return fail(std::string("will not write the song over its own listing ") + listing);
    const bool fromstdin = !strcmp(listing, "-");
    // A directory opens and then reads as nothing at all.
    struct stat st;
    if ((fromstdin ? fstat(0, &st) : stat(listing, &st)) < 0)
        return fail(syserror(listing));
    if (S_ISDIR(st.st_mode))
        return fail(syserror(listing, EISDIR));
    songdraft draft;
    std::string error;
    bool ok;
    if (fromstdin) {
        ok = readlisting(std::cin, draft, error);
    } else {
        std::ifstream in(listing, std::ios::binary);
        if (!in)
            return fail(syserror(listing));
        ok = readlisting(in, draft, error);
    }
    if (!ok)
        return fail(std::string(listing) + ", " + error);
    return writefile(song, songfile(draft), error) ? 0 : fail(error);
}

static int dump(const char *song)
{
    size_t filesize;
    std::string error;
    if (!load(song, filesize, error))
        return fail(error);
    writelisting(std::cout, loadeddraft(toolinstance));
    return 0;
}

// pack and unpack: IN and OUT, then at most one layout, read before
// anything is.
static int convertcommand(const std::string &command, int count, char **args)
{
    std::optional<bool> contiguous;
    const char *given = nullptr;
    for (int i = 2; i < count; i++) {
        const char *layout = args[i];
        if (strcmp(layout, "--contiguous") && strcmp(layout, "--columns"))
            return misuse(command + " knows the layouts --contiguous and --columns, not \"" + layout + "\"");
        if (given)
            return misuse(std::string("one layout at most, not ") + given + " and " + layout);
        given = layout;
        contiguous = !strcmp(layout, "--contiguous");
    }
    return guarded(args[0], [&] { return convert(args[0], args[1], command == "pack", contiguous); });
}

// The song into a WAV file; the options have been read before the song is,
// so a command that cannot be used reads and writes nothing. An output too
// long for a WAV file is refused once the song has been read, before
// anything is written: a count of repeats that makes it so is a command
// that will not do, a song that does so alone a song that will not.
static int render(int count, char **args)
{
    std::string error;
    if (!parserender(count, args, error))
        return misuse(error);
    const char *song = rendering.song, *out = rendering.out;
    if (samefile(song, out))
        return fail(std::string("will not write over the song it reads, ") + song);
    return guarded(song, [&] {
        readyinstance(toolinstance);
        size_t filesize;
        if (!load(song, filesize, error))
            return fail(error);
        if (!planrender(toolinstance, error))
            return rendering.loops ? misuse(error) : fail(error);
        return rendersong(toolinstance, error) ? 0 : fail(error);
    });
}

int main(int argc, char **argv)
{
    binarystandardio();
    // The play rate, so that durations are those the player plays.
    toolinstance.engine.samplerate = playrate;
    catchinterrupts();
    // A reader of standard output that goes away is a failed write, said
    // in its line with status 1, as the player says it, not a silent end.
    ignorebrokenpipes();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << usage;
        return flushed(0);
    }
    if (command == "--version") {
        std::cout << "songtool (quortun) " QUORTUN_VERSION "\n";
        return flushed(0);
    }
    if (command == "info" && argc >= 3)
        return flushed(info(argc - 2, argv + 2));
    if (command == "check" && argc >= 3)
        return flushed(check(argc - 2, argv + 2));
    if ((command == "pack" || command == "unpack") && argc >= 4)
        return convertcommand(command, argc - 2, argv + 2);
    if (command == "build" && argc == 4)
        return guarded(argv[2], [&] { return build(argv[2], argv[3]); });
    if (command == "dump" && argc == 3)
        return flushed(guarded(argv[2], [&] { return dump(argv[2]); }));
    if (command == "render")
        return render(argc - 2, argv + 2);
    std::cerr << usage;
    return misused;
}
