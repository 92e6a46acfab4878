// songtool: a companion for people who make songs.
//
//   songtool info SONG                    what a song holds
//   songtool check SONG...                whether the player takes each song
//   songtool pack IN OUT [--contiguous|--columns]
//   songtool unpack IN OUT [--contiguous|--columns]
//   songtool build LISTING SONG           the song a listing describes
//   songtool dump SONG                    the listing of a song
//
// Songs are read through the player's own checks. Nothing is ever written
// over the file a command reads.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "song/song.h"
#include "synth/sequencer.h"
#include "synth/tables.h"
#include "tools/songdraft.h"

static const char usage[] =
    "usage: songtool COMMAND ...\n"
    "\n"
    "  info SONG                 signature, voices, layout, packing, frame rate,\n"
    "                            frames, loop frame, duration and title\n"
    "  check SONG...             whether the player accepts each song; the exit\n"
    "                            status is 1 when one is rejected\n"
    "  pack IN OUT [LAYOUT]      IN with its frame area packed, into OUT\n"
    "  unpack IN OUT [LAYOUT]    IN with its frame area unpacked, into OUT\n"
    "  build LISTING SONG        the song a text listing describes (- reads\n"
    "                            standard input)\n"
    "  dump SONG                 the listing of a song, on standard output\n"
    "\n"
    "LAYOUT is --contiguous (frame after frame) or --columns (register planes);\n"
    "without it the song keeps its layout. No command writes over the file it\n"
    "reads.\n";

constexpr int failed = 1, misused = 2;

static int fail(const std::string &message)
{
    std::cerr << "songtool: " << message << '\n';
    return failed;
}

static bool samefile(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static std::optional<std::vector<uint8_t>> readfile(const char *path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(path) + ": " + strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() > UINT32_MAX) {
        error = std::string(path) + ": too large for a song";
        return std::nullopt;
    }
    return bytes;
}

static bool writefile(const char *path, const std::vector<uint8_t> &bytes, std::string &error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        error = std::string("cannot write ") + path + ": " + strerror(errno);
    return bool(out);
}

// The player's checks on the song's bytes; songinfo describes it after.
static songoutcome accept(const std::vector<uint8_t> &bytes)
{
    songinfo.datasize = uint32_t(bytes.size());
    songinfo.data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), songinfo.data.get());
    return parsesong();
}

// What the player would say of a rejected song; it says nothing of a bad
// voice count, so the tool does.
static std::string rejection(songoutcome outcome, const std::vector<uint8_t> &bytes)
{
    if (const char *text = rejectiontext(outcome))
        return text;
    return "bad voice count " + std::to_string(bytes.size() > 3 ? bytes[3] & 15 : 0) +
           " (1 to 8 play): the player plays nothing";
}

// Loads a song the player accepts, or says why not.
static bool load(const char *path, std::vector<uint8_t> &bytes, std::string &error)
{
    auto read = readfile(path, error);
    if (!read)
        return false;
    bytes = std::move(*read);
    songoutcome outcome = accept(bytes);
    if (outcome != songoutcome::accepted) {
        error = std::string(path) + ": " + rejection(outcome, bytes);
        return false;
    }
    return true;
}

static int info(const char *path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!load(path, bytes, error))
        return fail(error);
    const songrec &s = songinfo;
    const bool packed = s.magic[3] & 0x40;
    const uint64_t samples = uint64_t(s.framecount) * playstate.samplesperframe;
    const uint64_t centis = samples * 100 / samplerate;
    char duration[40];
    snprintf(duration, sizeof duration, "%llu:%02llu.%02llu", static_cast<unsigned long long>(centis / 6000),
             static_cast<unsigned long long>(centis / 100 % 60), static_cast<unsigned long long>(centis % 100));
    std::cout << "signature   " << std::string(reinterpret_cast<const char *>(s.magic), 3)
              << (s.sidmode ? " (SID-style control)" : " (native registers)") << '\n'
              << "voices      " << s.lastvoice + 1 << '\n'
              << "layout      " << (s.magic[3] & 0x10 ? "contiguous" : "columns") << '\n';
    if (packed) {
        const size_t stored = bytes.size() - s.dataoffset;
        char ratio[64];
        snprintf(ratio, sizeof ratio, "yes, %zu bytes for %u (%.1f%%)", stored, s.unpackedsize,
                 100.0 * double(stored) / double(s.unpackedsize));
        std::cout << "packed      " << ratio << '\n';
    } else {
        std::cout << "packed      no\n";
    }
    std::cout << "frame rate  " << s.framerate << " per second\n"
              << "frames      " << s.framecount << '\n'
              << "loop frame  " << s.loopframe << (s.loopframe < s.framecount ? "" : " (past the end: loops to 0)")
              << '\n'
              << "duration    " << duration << '\n'
              << "title       " << s.title << '\n';
    return 0;
}

static int check(int count, char **paths)
{
    int status = 0;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (load(paths[i], bytes, error)) {
            const uint32_t frames = songinfo.framecount;
            std::cout << paths[i] << ": ok, " << frames << (frames == 1 ? " frame of " : " frames of ")
                      << songinfo.lastvoice + 1 << (songinfo.lastvoice ? " voices" : " voice") << '\n';
        } else {
            std::cout << error << '\n';
            status = failed;
        }
    }
    return status;
}

// Reads IN through the player's checks, rewrites its frame area packed or
// not, in the layout asked for or its own, with the header to match.
static int convert(const char *in, const char *out, bool packed, const char *layout)
{
    if (samefile(in, out))
        return fail(std::string("will not write over the song it reads, ") + in);
    std::optional<bool> contiguous;
    if (layout) {
        if (!strcmp(layout, "--contiguous"))
            contiguous = true;
        else if (!strcmp(layout, "--columns"))
            contiguous = false;
        else
            return fail(std::string("unknown layout ") + layout + "; --contiguous or --columns");
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!load(in, bytes, error))
        return fail(error);
    songdraft draft = loadeddraft();
    draft.packed = packed;
    if (contiguous)
        draft.contiguous = *contiguous;
    return writefile(out, songfile(draft), error) ? 0 : fail(error);
}

static int build(const char *listing, const char *song)
{
    if (samefile(listing, song))
        return fail(std::string("will not write the song over its own listing ") + listing);
    songdraft draft;
    std::string error;
    bool ok;
    if (!strcmp(listing, "-")) {
        ok = readlisting(std::cin, draft, error);
    } else {
        std::ifstream in(listing, std::ios::binary);
        if (!in)
            return fail(std::string(listing) + ": " + strerror(errno));
        ok = readlisting(in, draft, error);
    }
    if (!ok)
        return fail(std::string(listing) + ", " + error);
    return writefile(song, songfile(draft), error) ? 0 : fail(error);
}

static int dump(const char *song)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!load(song, bytes, error))
        return fail(error);
    writelisting(std::cout, loadeddraft());
    return 0;
}

int main(int argc, char **argv)
{
    // The play rate, so that durations are those the player plays.
    samplerate = 48000;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << usage;
        return 0;
    }
    if (command == "info" && argc == 3)
        return info(argv[2]);
    if (command == "check" && argc >= 3)
        return check(argc - 2, argv + 2);
    if ((command == "pack" || command == "unpack") && (argc == 4 || argc == 5))
        return convert(argv[2], argv[3], command == "pack", argc == 5 ? argv[4] : nullptr);
    if (command == "build" && argc == 4)
        return build(argv[2], argv[3]);
    if (command == "dump" && argc == 3)
        return dump(argv[2]);
    std::cerr << usage;
    return misused;
}
