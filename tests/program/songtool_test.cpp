// The song tool as its users run it: listings in, song files out, and the
// player's checks on the way back.
#include <grp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "program/run.h"
#include "support/songbytes.h"

// What the tool writes on standard output and on standard error, apart.
struct saidapart {
    int status;  // exit status, or -1 when the tool did not exit normally
    std::string out, err;
};

// Runs the tool with its standard output and standard error into pipes of
// their own. readfirst decides what reads standard output: all of it when
// it is negative; otherwise that many bytes of it, after which the reader
// goes away as head does, or, for 0, a reader gone before the tool starts.
// SIGPIPE is as a shell leaves it, whatever ran the tests.
static saidapart songtoolapart(const std::vector<std::string> &args, const std::string &cwd, long readfirst = -1)
{
    int out[2], err[2];
    if (pipe(out) < 0 || pipe(err) < 0)
        abort();
    if (readfirst == 0)
        close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[1], err[0], err[1]})
            close(fd);
        if (readfirst != 0)
            close(out[0]);
        if (chdir(cwd.c_str()) < 0)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(SONGTOOL)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(SONGTOOL, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    saidapart r{-1, {}, {}};
    if (readfirst < 0) {
        r.out = readall(out[0]);
    } else if (readfirst > 0) {
        char buf[4096];
        while (r.out.size() < size_t(readfirst)) {
            const ssize_t n = read(out[0], buf, std::min(sizeof buf, size_t(readfirst) - r.out.size()));
            if (n <= 0)
                break;
            r.out.append(buf, size_t(n));
        }
        close(out[0]);
    }
    r.err = readall(err[0]);
    int status;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

static std::string fault(const std::string &name)
{
    return std::string(FAULTS) + "/" + name;
}

static const std::string listing = "signature CYN\n"
                                   "layout columns\n"
                                   "packed yes\n"
                                   "rate 60\n"
                                   "loop 1\n"
                                   "title Two voices\n"
                                   "voices 2\n"
                                   "frames\n"
                                   "4C45 80 41 FF 80  0630 00 11 C0 FF\n"
                                   "4C45 84 41 F0 70  0630 00 11 C0 FF\n"
                                   "0000 00 00 00 00  0000 00 00 00 00\n";

static void writetext(const std::string &path, const std::string &text)
{
    writefile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(songtool, listingroundtrips)
{
    tempdir dir;
    writetext(dir / "a.lst", "# comments and blank lines are passed over\n\n" + listing);
    runresult built = runsongtool({"build", "a.lst", "a.sng"}, dir.path);
    ASSERT_EQ(built.status, 0) << built.out;
    std::vector<uint8_t> song = readfile(dir / "a.sng");
    ASSERT_GE(song.size(), 16u);
    EXPECT_EQ(std::string(song.begin(), song.begin() + 4), "CYN\x42");  // 2 voices, columns, packed
    EXPECT_EQ(song[12], 36);  // unpacked size: 3 frames of 12 bytes

    runresult dumped = runsongtool({"dump", "a.sng"}, dir.path);
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.out, listing);
}

// The same frames in every layout and packing record the same sound.
TEST(songtool, formsofonesongsoundalike)
{
    tempdir dir;
    std::vector<uint8_t> first;
    for (const char *layout : {"contiguous", "columns"})
        for (const char *packed : {"no", "yes"}) {
            std::string text = listing;
            text.replace(text.find("columns"), 7, layout);
            text.replace(text.find("packed yes"), 10, std::string("packed ") + packed);
            writetext(dir / "a.lst", text);
            ASSERT_EQ(runsongtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
            ASSERT_EQ(runquortun({"a.sng", "a.wav"}, dir.path).status, 0);
            std::vector<uint8_t> wav = readfile(dir / "a.wav");
            if (first.empty())
                first = wav;
            EXPECT_TRUE(wav == first) << layout << ", packed " << packed;
        }
}

TEST(songtool, saysclearlywhatiswrong)
{
    tempdir dir;
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    struct {
        const char *why;
        std::string listing;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"short frame", "voices 2\nframes\n4C45 80 41 FF 80\n", {"build", "a.lst", "a.sng"}, 1,
         "line 3: 2 voices expected, 1 found"},
        {"bad byte", "frames\n4C45 80 41 FG 80\n", {"build", "a.lst", "a.sng"}, 1,
         "line 2: four bytes of two hex digits expected"},
        {"unknown directive", "tempo 120\n", {"build", "a.lst", "a.sng"}, 1, "line 1: unknown directive"},
        {"no frames", "voices 1\n", {"build", "a.lst", "a.sng"}, 1, "line 2: no frames"},
        {"nine voices", "voices 9\n", {"build", "a.lst", "a.sng"}, 1, "1 to 8 voices expected"},
        {"not a song", listing, {"dump", "bad.sng"}, 1, "bad.sng: ?No SID-DUMP file  ERROR"},
        {"missing song", listing, {"dump", "none.sng"}, 1, "none.sng: No such file or directory"},
        {"no command", listing, {"make"}, 2, "usage: songtool"},
        {"0x before a pitch word", "", {"build", fault("songtool-build-takes-0x-in-pitch-words.lst"), "a.sng"}, 1,
         "line 3: a pitch word of four hex digits expected, not \"0x12\""},
        {"two values", "", {"build", fault("songtool-build-ignores-words-after-a-value.lst"), "a.sng"}, 1,
         "line 1: \"60\" after rate 50: one value only"},
        {"words after frames", "frames 3\n", {"build", "a.lst", "a.sng"}, 1, "line 1: \"3\" after frames"},
        {"loop past 32 bits", "loop 4294967296\n", {"build", "a.lst", "a.sng"}, 1,
         "line 1: a loop frame of 0 to 4294967295 expected"},
        {"rate past 16 bits", "rate 65536\n", {"build", "a.lst", "a.sng"}, 1, "a frame rate of 1 to 65535 expected"},
        {"endless voices", "voices 99999999999999999999\n", {"build", "a.lst", "a.sng"}, 1, "1 to 8 voices expected"},
        {"signed byte", "frames\n0000 -1 00 00 00\n", {"build", "a.lst", "a.sng"}, 1, "line 2: four bytes"},
        {"escape without digits", "title a\\zz\n", {"build", "a.lst", "a.sng"}, 1,
         "line 1: a backslash in a title stands before two hex digits"},
        {"escape cut short", "title a\\4\n", {"build", "a.lst", "a.sng"}, 1,
         "line 1: a backslash in a title stands before two hex digits"},
        {"title too long", "voices 1\ntitle " + std::string(65536, 'x') + "\nframes\n", {"build", "a.lst", "a.sng"},
         1, "line 2: title longer than 65535 bytes"},
        {"endless line", "", {"build", "/dev/zero", "a.sng"}, 1, "/dev/zero, line 1: longer than 1048576 bytes"},
    };
    for (auto &c : cases) {
        writetext(dir / "a.lst", c.listing);
        // Standard error is what the tool says; look at it through a shell.
        std::string command = std::string(SONGTOOL);
        for (auto &a : c.args)
            command += " " + a;
        runresult r = runprogram("/bin/sh", {"-c", command + " 2>&1"}, dir.path);
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.why << ": " << r.out;
    }
}

TEST(songtool, neverwritesoveritsinput)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    EXPECT_EQ(runsongtool({"build", "a.lst", "./a.lst"}, dir.path).status, 1);
    std::vector<uint8_t> kept = readfile(dir / "a.lst");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), listing);
}

TEST(songtool, info)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(runsongtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
    runresult r = runsongtool({"info", "a.sng"}, dir.path);
    EXPECT_EQ(r.status, 0);
    const size_t stored = readfile(dir / "a.sng").size() - 16 - 10;
    char packed[80];
    snprintf(packed, sizeof packed, "packed      yes, %zu bytes for 36 (%.1f%%)\n", stored, 100.0 * double(stored) / 36);
    EXPECT_EQ(r.out, std::string("signature   CYN (SID-style control)\n"
                                 "voices      2\n"
                                 "layout      columns\n") +
                         packed +
                         "frame rate  60 per second\n"
                         "frames      3\n"
                         "loop frame  1\n"
                         "duration    0:00.05\n"
                         "title       Two voices\n");
}

// Of several songs info shows each as it shows one, every line after the
// song's name, as check does; a song it cannot show is said on standard
// error and the others are shown all the same.
TEST(songtool, infoofseveral)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(runsongtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    const std::string harbour = std::string(EXAMPLES) + "/harbour.sng";
    auto prefixed = [&](const std::string &song) {
        std::istringstream lines(runsongtool({"info", song}, dir.path).out);
        std::string out;
        for (std::string line; std::getline(lines, line);)
            out += song + ": " + line + "\n";
        return out;
    };
    struct {
        std::vector<std::string> songs, shown;
        int status;
        std::string err;
    } cases[] = {
        {{"a.sng", harbour}, {"a.sng", harbour}, 0, ""},
        {{harbour, "none.sng", "bad.sng", "a.sng"}, {harbour, "a.sng"}, 1,
         "songtool: none.sng: No such file or directory\nsongtool: bad.sng: ?No SID-DUMP file  ERROR\n"},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = {"info"};
        args.insert(args.end(), c.songs.begin(), c.songs.end());
        saidapart r = songtoolapart(args, dir.path);
        std::string out;
        for (const std::string &song : c.shown)
            out += prefixed(song);
        EXPECT_EQ(r.status, c.status) << c.songs.size();
        EXPECT_EQ(r.out, out) << c.songs.size();
        EXPECT_EQ(r.err, c.err) << c.songs.size();
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9 * 2) << r.out;
    }
}

// Whatever reads standard output may go away before the end, before the
// tool writes at all or after the first bytes, as head does: every command
// that writes there then says so in one line and ends with status 1.
TEST(songtool, readergoneisafailedwrite)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(runsongtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
    const std::string parade = std::string(EXAMPLES) + "/parade.sng";  // a listing larger than a pipe holds
    const std::string harbour = std::string(EXAMPLES) + "/harbour.sng";
    struct {
        std::vector<std::string> args;
        long readfirst;
    } cases[] = {
        {{"dump", parade}, 100},
        {{"dump", "a.sng"}, 0},
        {{"info", "a.sng"}, 0},
        {{"info", "a.sng", harbour}, 0},
        {{"check", "a.sng", harbour}, 0},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"build", "a.lst", "-"}, 0},
        {{"pack", "a.sng", "-"}, 0},
        {{"unpack", harbour, "-", "--columns"}, 0},
        {{"render", harbour, "-"}, 100},
        {{"render", harbour, "-", "--seconds", "0.001"}, 0},
    };
    for (auto &c : cases) {
        std::string what;
        for (auto &a : c.args)
            what += " " + a;
        saidapart r = songtoolapart(c.args, dir.path, c.readfirst);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "songtool: cannot write standard output: Broken pipe\n") << what;
        EXPECT_EQ(r.out.size(), size_t(c.readfirst)) << what;
    }
    EXPECT_EQ(namesin(dir.path).size(), 2u) << "no file is left";
}

// Check says what the player would do with each song, and fails when it
// would reject one.
TEST(songtool, check)
{
    tempdir dir;
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(runsongtool({"build", "a.lst", "good.sng"}, dir.path).status, 0);
    writefile(dir / "bad.sng", {'S', 'Y', 'X', 1});
    std::vector<uint8_t> nine = readfile(dir / "good.sng");
    nine[3] = (nine[3] & 0xF0) | 9;
    writefile(dir / "nine.sng", nine);

    runresult good = runsongtool({"check", "good.sng"}, dir.path);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "good.sng: ok, 3 frames of 2 voices\n");

    runresult all = runsongtool({"check", "good.sng", "bad.sng", "nine.sng"}, dir.path);
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, "good.sng: ok, 3 frames of 2 voices\n"
                       "bad.sng: ?No SID-DUMP file  ERROR\n"
                       "nine.sng: ?Voice Count  ERROR (voice count 9, 1 to 8 play): the player plays nothing\n");
}

// The demo songs converted every way play exactly as they were.
TEST(songtool, conversionsplayalike)
{
    tempdir dir;
    for (const char *name : {"harbour", "parade"}) {
        const std::string original = std::string(EXAMPLES) + "/" + name + ".sng";
        ASSERT_EQ(runquortun({original, "original.wav"}, dir.path).status, 0);
        const std::vector<uint8_t> sound = readfile(dir / "original.wav");
        struct {
            std::vector<std::string> first, second;
            uint8_t flags;  // layout and packing bits of the result
        } cases[] = {
            {{"unpack", original, "u.sng"}, {"pack", "u.sng", "p.sng"}, 0},
            {{"unpack", original, "u.sng", "--columns"}, {"pack", "u.sng", "p.sng"}, 0x40},
            {{"unpack", original, "u.sng", "--contiguous"}, {"pack", "u.sng", "p.sng"}, 0x50},
            {{"pack", original, "u.sng", "--columns"}, {"unpack", "u.sng", "p.sng", "--contiguous"}, 0x10},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.first[0] + " " + (c.first.size() > 3 ? c.first[3] : "") +
                         ", " + c.second[0] + " " + (c.second.size() > 3 ? c.second[3] : ""));
            ASSERT_EQ(runsongtool(c.first, dir.path).status, 0);
            ASSERT_EQ(runsongtool(c.second, dir.path).status, 0);
            std::vector<uint8_t> song = readfile(dir / "p.sng");
            ASSERT_GE(song.size(), 16u);
            if (c.flags) {
                EXPECT_EQ(song[3] & 0x50, c.flags);
            }
            ASSERT_EQ(runquortun({"p.sng", "p.wav"}, dir.path).status, 0);
            EXPECT_TRUE(readfile(dir / "p.wav") == sound) << "plays differently";
            ASSERT_EQ(runquortun({"u.sng", "u.wav"}, dir.path).status, 0);
            EXPECT_TRUE(readfile(dir / "u.wav") == sound) << "the intermediate plays differently";
        }
    }
}

// The header stays true to the frame area: packed songs carry the
// unpacked size, plain ones the flag clear.
TEST(songtool, headerfollowsthearea)
{
    tempdir dir;
    const std::string original = std::string(EXAMPLES) + "/harbour.sng";
    ASSERT_EQ(runsongtool({"pack", original, "p.sng"}, dir.path).status, 0);
    std::vector<uint8_t> p = readfile(dir / "p.sng");
    const uint32_t unpacked = uint32_t(p[12] | p[13] << 8 | p[14] << 16) | uint32_t(p[15]) << 24;
    EXPECT_EQ(p[3], 0x54) << "4 voices, contiguous, packed";
    EXPECT_EQ(unpacked, 1536u * 4 * 6);
    ASSERT_EQ(runsongtool({"unpack", "p.sng", "u.sng"}, dir.path).status, 0);
    EXPECT_TRUE(readfile(dir / "u.sng") == readfile(original)) << "back to the very same bytes";
}

TEST(songtool, helpandrefusals)
{
    tempdir dir;
    runresult help = runsongtool({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("check SONG..."), std::string::npos);
    const std::string original = std::string(EXAMPLES) + "/harbour.sng";
    std::filesystem::copy_file(original, dir / "h.sng");
    EXPECT_EQ(runsongtool({"pack", "h.sng", "./h.sng"}, dir.path).status, 1);
    EXPECT_EQ(runsongtool({"unpack", "h.sng", "h.sng"}, dir.path).status, 1);
    EXPECT_TRUE(readfile(dir / "h.sng") == readfile(original)) << "the input is untouched";
    EXPECT_EQ(runsongtool({"info"}, dir.path).status, 2);
}

// --help and --version answer on standard output with status 0; the
// version is the project's.
TEST(songtool, helpandversion)
{
    tempdir dir;
    std::ifstream project(std::string(EXAMPLES) + "/../CMakeLists.txt");
    const std::string cmake{std::istreambuf_iterator<char>(project), std::istreambuf_iterator<char>()};
    const std::string before = "project(quortun VERSION ";
    const size_t at = cmake.find(before);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + before.size();
    const std::string version = cmake.substr(from, cmake.find_first_not_of("0123456789.", from) - from);
    ASSERT_FALSE(version.empty());
    struct {
        std::string option, says;
        bool whole;  // says is all of it, not a part
    } cases[] = {
        {"--help", "\n  info SONG...  ", false},
        {"--help", "\n  --version  ", false},
        {"--version", "songtool (quortun) " + version + "\n", true},
    };
    for (auto &c : cases) {
        saidapart r = songtoolapart({c.option}, dir.path);
        EXPECT_EQ(r.status, 0) << c.option;
        EXPECT_EQ(r.err, "") << c.option;
        if (c.whole)
            EXPECT_EQ(r.out, c.says) << c.option;
        else
            EXPECT_NE(r.out.find(c.says), std::string::npos) << c.option << ": " << r.out;
    }
}

// A layout is given once at most, and is one of the two; a command line
// that will not do is said in one line with status 2 and reads and writes
// nothing.
TEST(songtool, layoutsthatwillnotdo)
{
    tempdir dir;
    std::filesystem::copy_file(std::string(EXAMPLES) + "/harbour.sng", dir / "h.sng");
    struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"pack", "h.sng", "x.sng", "--columns", "--contiguous"},
         "one layout at most, not --columns and --contiguous"},
        {{"unpack", "h.sng", "x.sng", "--columns", "--columns"}, "one layout at most, not --columns and --columns"},
        {{"pack", "h.sng", "x.sng", "--sideways"},
         "pack knows the layouts --contiguous and --columns, not \"--sideways\""},
        {{"unpack", "h.sng", "x.sng", "y.sng"}, "unpack knows the layouts --contiguous and --columns, not \"y.sng\""},
        {{"pack", "none.sng", "x.sng", "--columns", "--columns"}, "one layout at most"},  // before any reading
    };
    for (auto &c : cases) {
        saidapart r = songtoolapart(c.args, dir.path);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(r.err.starts_with("songtool: " + c.says)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.sng")) << c.says;
    }
}

// Whatever the bytes of a title, dump and build give back the very same
// song, and info shows the title as the listing does, on one line.
TEST(songtool, anytitlesurvivesalisting)
{
    tempdir dir;
    const std::string every = fault("songtool-dump-breaks-titles-with-control-bytes.sng");
    runresult dumped = runsongtool({"dump", every}, dir.path);
    ASSERT_EQ(dumped.status, 0);
    std::string escaped;
    for (int b = 0; b < 256; b++) {
        char hex[4];
        snprintf(hex, sizeof hex, "\\%02X", b);
        escaped += b < 0x20 || (b >= 0x7F && b <= 0x9F) || b == '\\' ? std::string(hex) : std::string(1, char(b));
    }
    EXPECT_NE(dumped.out.find("\ntitle " + escaped + "\nvoices 1\n"), std::string::npos) << dumped.out;
    writetext(dir / "every.lst", dumped.out);
    ASSERT_EQ(runsongtool({"build", "every.lst", "every.sng"}, dir.path).status, 0);
    EXPECT_TRUE(readfile(dir / "every.sng") == readfile(every)) << "back to the very same bytes";

    runresult info = runsongtool({"info", every}, dir.path);
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.ends_with("\ntitle       " + escaped + "\n")) << info.out;
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 9);

    // The longest title, every byte escaped: the longest line a listing
    // holds. Hex digits are read in either case and written in upper.
    std::string longest = "voices 1\ntitle ";
    for (int i = 0; i < 65535; i++)
        longest += i % 2 ? "\\0a" : "\\5C";
    writetext(dir / "long.lst", longest + "\nframes\n0000 00 00 00 00\n");
    ASSERT_EQ(runsongtool({"build", "long.lst", "long.sng"}, dir.path).status, 0);
    const std::vector<uint8_t> song = readfile(dir / "long.sng");
    ASSERT_EQ(song.size(), 16u + 65535 + 6);
    EXPECT_EQ(song[16], '\\');
    EXPECT_EQ(song[17], '\n');
    runresult again = runsongtool({"dump", "long.sng"}, dir.path);
    std::string upper = longest;
    for (size_t at = 0; (at = upper.find("\\0a", at)) != std::string::npos;)
        upper[at + 2] = 'A';
    EXPECT_NE(again.out.find(upper.substr(9) + "\n"), std::string::npos);
}

// Directives may be indented as frame lines may; the title is what
// follows "title " whatever comes before it.
TEST(songtool, indenteddirectives)
{
    tempdir dir;
    runresult built = songtoolsaying({"build", fault("songtool-build-garbles-indented-title.lst"), "a.sng"}, dir.path);
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(runsongtool({"dump", "a.sng"}, dir.path).out, "signature CYN\n"
                                                         "layout columns\n"
                                                         "packed no\n"
                                                         "rate 60\n"
                                                         "loop 1\n"
                                                         "title Hello\n"
                                                         "voices 2\n"
                                                         "frames\n"
                                                         "4C45 80 41 FF 80  0630 00 11 C0 FF\n"
                                                         "0000 00 00 00 00  0000 00 00 00 00\n");
}

// The duration is what the player plays: a frame lasts 48000 div rate
// samples, and 65536 when that is 0.
TEST(songtool, durationasplayed)
{
    tempdir dir;
    struct {
        int rate, frames;
        const char *duration;
    } cases[] = {
        {1, 3, "0:03.00"},
        {7, 7, "0:00.99"},        // 6857 samples a frame, not 1/7 s
        {48000, 480, "0:00.01"},
        {48001, 100, "2:16.53"},  // 65536 samples a frame
        {65535, 100, "2:16.53"},
    };
    for (auto &c : cases) {
        std::string text = "rate " + std::to_string(c.rate) + "\nframes\n";
        for (int f = 0; f < c.frames; f++)
            text += "0000 00 00 00 00\n";
        writetext(dir / "a.lst", text);
        ASSERT_EQ(runsongtool({"build", "a.lst", "a.sng"}, dir.path).status, 0);
        runresult r = runsongtool({"info", "a.sng"}, dir.path);
        EXPECT_NE(r.out.find(std::string("\nduration    ") + c.duration + "\n"), std::string::npos)
            << "rate " << c.rate << ": " << r.out;
    }
    runresult fast = runsongtool({"info", fault("songtool-info-zero-duration-above-48000-frames-a-second.sng")}, dir.path);
    EXPECT_NE(fast.out.find("\nduration    0:04.09\n"), std::string::npos) << fast.out;
}

// Under a 256 MiB limit of address space. A packed song whose stream
// really makes the 4 GiB of frames its header promises: the commands that
// need its frames say memory ran out, in one line with a status of its
// own, leave no output behind, and check goes on to the next song; info and
// check, which need none, run its stream through without keeping it and
// say what it is. One whose stream makes far less than its header says is
// refused by all of them without the memory being asked for.
TEST(songtool, memoryrunningout)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    tempdir dir;
    std::filesystem::copy_file(std::string(EXAMPLES) + "/harbour.sng", dir / "good.sng");
    const std::string huge = fault("discoverer-takes-4-gib-for-a-54-byte-song.sng");
    const std::string lying = fault("songtool-info-aborts-on-huge-unpacked-size.sng");
    auto limited = [] {
        rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    const std::string says = "songtool: " + huge + ": out of memory\n";
    const std::vector<std::string> needframes[] = {
        {"dump", huge},
        {"pack", huge, "o.sng"},
        {"unpack", huge, "o.sng", "--columns"},
    };
    for (auto &args : needframes) {
        runresult r = songtoolsaying(args, dir.path, limited);
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_EQ(r.out, says) << args[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "o.sng")) << args[0];
    }
    runresult both = songtoolsaying({"check", huge, "good.sng"}, dir.path, limited);
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, huge + ": ok, 715827877 frames of 1 voice\ngood.sng: ok, 1536 frames of 4 voices\n");
    runresult info = songtoolsaying({"info", huge}, dir.path, limited);
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\nframes      715827877\n"), std::string::npos) << info.out;

    const std::string refused = "songtool: " + lying + ": ?Decompression  ERROR\n";
    const std::vector<std::string> all[] = {
        {"info", lying}, {"dump", lying}, {"pack", lying, "o.sng"}, {"unpack", lying, "o.sng", "--columns"},
    };
    for (auto &args : all) {
        runresult r = songtoolsaying(args, dir.path, limited);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, refused) << args[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "o.sng")) << args[0];
    }
    runresult check = songtoolsaying({"check", lying, "good.sng"}, dir.path, limited);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, lying + ": ?Decompression  ERROR\ngood.sng: ok, 1536 frames of 4 voices\n");
}

// Files that cannot be songs or listings, and output that cannot be
// written: one line each, status 1, nothing read that need not be.
TEST(songtool, filesthatwillnotdo)
{
    tempdir dir;
    std::filesystem::copy_file(std::string(EXAMPLES) + "/harbour.sng", dir / "h.sng");
    std::filesystem::create_directory(dir / "d.sng");
    writetext(dir / "big.sng", "SYN");  // a song's signature: the reader goes on to its size
    std::filesystem::resize_file(dir / "big.sng", (uint64_t(1) << 32) + 1);  // sparse: takes no room
    writetext(dir / "locked.sng", "SYN");
    chmod((dir / "locked.sng").c_str(), 0);
    // Root reads anything, so that case runs as nobody: a copy of the tool
    // in a directory that user may enter.
    std::filesystem::copy_file(SONGTOOL, dir / "songtool");
    auto asnobody = [] {
        if (geteuid() == 0 && (setgroups(0, nullptr) < 0 || setgid(65534) < 0 || setuid(65534) < 0))
            _exit(125);
    };
    // A tool that reads the whole of big.sng runs out of address space
    // at once instead of filling the machine's memory.
    auto smallspace = [] {
#if !defined(__SANITIZE_ADDRESS__)
        rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
#endif
    };
    auto tofulldisk = [] {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
    };
    struct {
        std::vector<std::string> args;
        std::function<void()> inchild;
        std::string says;
    } cases[] = {
        {{"info", "d.sng"}, {}, "songtool: d.sng: Is a directory\n"},
        {{"check", "d.sng"}, {}, "d.sng: Is a directory\n"},
        {{"dump", "d.sng"}, {}, "songtool: d.sng: Is a directory\n"},
        {{"pack", "d.sng", "o.sng"}, {}, "songtool: d.sng: Is a directory\n"},
        {{"build", "d.sng", "o.sng"}, {}, "songtool: d.sng: Is a directory\n"},
        {{"info", "big.sng"}, smallspace, "songtool: big.sng: larger than 4 GiB, more than a song can be\n"},
        {{"unpack", "big.sng", "o.sng"}, smallspace, "songtool: big.sng: larger than 4 GiB, more than a song can be\n"},
        {{"info", "locked.sng"}, asnobody, "songtool: locked.sng: Permission denied\n"},
        {{"unpack", "h.sng", "d.sng"}, {}, "songtool: cannot write d.sng: Is a directory\n"},
        {{"dump", "h.sng"}, tofulldisk, "songtool: cannot write standard output: No space left on device\n"},
        {{"info", "h.sng"}, tofulldisk, "songtool: cannot write standard output: No space left on device\n"},
    };
    for (auto &c : cases) {
        runresult r = songtoolsaying(c.args, dir.path, c.inchild, dir / "songtool");
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.says) << c.args[0] << " " << c.args[1];
        EXPECT_FALSE(std::filesystem::exists(dir / "o.sng")) << c.args[0] << " " << c.args[1];
    }
}

// Every command that writes a file writes it as the player writes its
// recordings: never over what it reads, by any name (standard input
// included); into a new file that replaces a link at the name rather than
// writing through it; straight through to standard output for "-".
TEST(songtool, writesastherecorderdoes)
{
    tempdir dir;
    writetext(dir / "t.lst", listing);
    runresult self = runprogram("/bin/sh", {"-c", std::string(SONGTOOL) + " build - t.lst < t.lst 2>&1"}, dir.path);
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.out, "songtool: will not write the song over its own listing -\n");
    std::vector<uint8_t> kept = readfile(dir / "t.lst");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), listing);

    ASSERT_EQ(runsongtool({"build", "t.lst", "t.sng"}, dir.path).status, 0);
    const std::vector<uint8_t> built = readfile(dir / "t.sng");
    writetext(dir / "precious", "precious");
    std::filesystem::create_symlink("precious", dir / "link.sng");
    for (const char *command : {"build", "pack", "unpack"}) {
        runresult r = runsongtool({command, !strcmp(command, "build") ? "t.lst" : "t.sng", "link.sng"}, dir.path);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.sng")) << command;
        std::filesystem::remove(dir / "link.sng");
        std::filesystem::create_symlink("precious", dir / "link.sng");
    }
    kept = readfile(dir / "precious");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");

    runresult out = runsongtool({"build", "t.lst", "-"}, dir.path);
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(std::vector<uint8_t>(out.out.begin(), out.out.end()) == built);
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

// A file's name may hold any byte; the lines that name it show control
// bytes, backslashes and what is not UTF-8 as escapes, and UTF-8 as it is.
TEST(songtool, errorlinesareescaped)
{
    tempdir dir;
    const std::string name = "a\x1b[2J\\b\xff\xc3\xa9.sng";
    runresult r = songtoolsaying({"info", name}, dir.path, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "songtool: a\\1B[2J\\5Cb\\FF\xc3\xa9.sng: No such file or directory\n");
    runresult c = runsongtool({"check", name}, dir.path);
    EXPECT_EQ(c.out, "a\\1B[2J\\5Cb\\FF\xc3\xa9.sng: No such file or directory\n");

    // A song by that name: the lines that name it as they show what it holds.
    writetext(dir / "a.lst", listing);
    ASSERT_EQ(runsongtool({"build", "a.lst", name}, dir.path).status, 0);
    const std::string shown = "a\\1B[2J\\5Cb\\FF\xc3\xa9.sng: ";
    EXPECT_EQ(runsongtool({"check", name}, dir.path).out, shown + "ok, 3 frames of 2 voices\n");
    EXPECT_TRUE(runsongtool({"info", name, name}, dir.path).out.starts_with(shown + "signature   CYN"));
}

// Where text holds a C1 control (CSI 9B, OSC 9D, ST 9C...) as a terminal
// may read one: a byte 80 to 9F of its own, as an 8-bit terminal reads it,
// or U+0080 to U+009F in UTF-8, as a UTF-8 one does; npos where none is.
static size_t firstc1(const std::string &text)
{
    const auto *b = reinterpret_cast<const uint8_t *>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (b[i] < 0x80) {
            i++;
            continue;
        }
        const int more = b[i] >= 0xF0 && b[i] <= 0xF4   ? 3
                         : b[i] >= 0xE0 && b[i] <= 0xEF ? 2
                         : b[i] >= 0xC2 && b[i] <= 0xDF ? 1
                                                        : 0;
        bool whole = more && i + size_t(more) < text.size();
        for (int k = 1; whole && k <= more; k++)
            whole = b[i + size_t(k)] >= 0x80 && b[i + size_t(k)] <= 0xBF;
        if (whole) {
            if (b[i] == 0xC2 && b[i + 1] <= 0x9F)
                return i;
            i += size_t(more) + 1;
            continue;
        }
        if (b[i] <= 0x9F)
            return i;
        i++;
    }
    return std::string::npos;
}

// The C1 controls reach no terminal raw: a title holding CSI, OSC and ST
// (and the other bytes 80 to 9F) shows them as a listing shows the C0
// ones, as \XX, in info, in dump and in the lines of several songs, and
// dump then build still gives back the very same song; a file name holding
// them, as bytes or in UTF-8, shows them so in every line that names it.
TEST(songtool, c1controlsareescaped)
{
    tempdir dir;
    std::string title = "\x9b" "2J" "\x9d" "0;owned" "\x9c" "\x90" "q" "\x9c" "\xc2\x9b" "31m" "\x82t\xe9";
    std::string shown = "\\9B2J\\9D0;owned\\9C\\90q\\9C\xc2\\9B31m\\82t\xe9";
    for (int b = 0x80; b <= 0x9F; b++) {
        char hex[4];
        snprintf(hex, sizeof hex, "\\%02X", b);
        title += char(b);
        shown += hex;
    }
    songbytes::songimage s = songbytes::makesong(songbytes::tune(2, 3, false), "SYN", true, false);
    s.title = title;
    const std::string name = "n\x9b" "2J\xc2\x9b" "1m\x9d\xc2\x9d" "0;x\x9c\xc2\x9c\xc3\xa9.sng";
    const std::string named = "n\\9B2J\\C2\\9B1m\\9D\\C2\\9D0;x\\9C\\C2\\9C\xc3\xa9.sng";
    writefile(dir / name, s.bytes());
    writefile(dir / "plain.sng", s.bytes());
    writefile(dir / ("not" + name), {'S', 'Y', 'X', 1, 2});

    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;  // a line the output must hold
    } cases[] = {
        {{"info", "plain.sng"}, 0, "\ntitle       " + shown + "\n"},
        {{"info", name}, 0, "\ntitle       " + shown + "\n"},
        {{"info", name, "plain.sng"}, 0, named + ": title       " + shown + "\n"},
        {{"dump", "plain.sng"}, 0, "\ntitle " + shown + "\n"},
        {{"check", name}, 0, named + ": ok, 3 frames of 2 voices\n"},
        {{"check", "not" + name}, 1, "not" + named + ": ?No SID-DUMP file  ERROR\n"},
        {{"info", "gone" + name}, 1, "songtool: gone" + named + ": No such file or directory\n"},
        {{"dump", "not" + name}, 1, "songtool: not" + named + ": ?No SID-DUMP file  ERROR\n"},
        {{"pack", name, "nodir/" + name}, 1, "songtool: cannot write nodir/" + named + ": No such file or directory\n"},
        {{"render", name, "nodir/" + name}, 1, "songtool: cannot write nodir/" + named + ": No such file or directory\n"},
        {{"render", "gone" + name, "o.wav"}, 1, "songtool: gone" + named + ": No such file or directory\n"},
    };
    for (const auto &c : cases) {
        runresult r = songtoolsaying(c.args, dir.path);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.out;
        EXPECT_EQ(firstc1(r.out), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.out;
    }

    // Back from the listing to the very same song.
    runresult dumped = runsongtool({"dump", "plain.sng"}, dir.path);
    ASSERT_EQ(dumped.status, 0);
    writetext(dir / "back.lst", dumped.out);
    ASSERT_EQ(runsongtool({"build", "back.lst", "back.sng"}, dir.path).status, 0);
    EXPECT_TRUE(readfile(dir / "back.sng") == readfile(dir / "plain.sng"));
}
