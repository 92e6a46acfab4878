// songtool: makes song files and shows what they hold.
//
//   songtool build LISTING SONG   writes the song a listing describes
//   songtool dump SONG            writes the listing of a song
//
// A LISTING of "-" is read from standard input.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "song/song.h"
#include "tools/songdraft.h"

static const char usage[] =
    "usage: songtool build LISTING SONG   write the song a listing describes\n"
    "       songtool dump SONG            write the listing of a song\n";

static int fail(const std::string &message)
{
    std::cerr << "songtool: " << message << '\n';
    return 1;
}

static bool samefile(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

    std::vector<uint8_t> bytes = songfile(draft);
    std::ofstream out(song, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        return fail(std::string("cannot write ") + song + ": " + strerror(errno));
    return 0;
}

// The song goes through the player's own checks.
static int dump(const char *song)
{
    std::ifstream in(song, std::ios::binary);
    if (!in)
        return fail(std::string(song) + ": " + strerror(errno));
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() > UINT32_MAX)
        return fail(std::string(song) + ": too large for a song");
    songinfo.datasize = uint32_t(bytes.size());
    songinfo.data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), songinfo.data.get());
    songoutcome outcome = parsesong();
    if (outcome != songoutcome::accepted) {
        const char *text = rejectiontext(outcome);
        return fail(std::string(song) + ": " + (text ? text : "?Voice count  ERROR"));
    }
    writelisting(std::cout, loadeddraft());
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "build"))
        return build(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump"))
        return dump(argv[2]);
    std::cerr << usage;
    return 2;
}
