// The selector's directory list on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <set>

#include "intempdir.h"
#include "selector/dirlist.h"
#include "selector/selectscreen.h"

namespace fs = std::filesystem;

namespace {

// Each test runs inside the temporary directory that intempdir makes, and works on the one global
// selector. selectorinit() fills that record with the list, so it has to be emptied between tests
// or the next one would start with old entries, rows and descriptors.
struct listing : intempdir {
    void TearDown() override
    {
        intempdir::TearDown();
        // Closed before the record is overwritten, since the assignment below drops the
        // descriptor's number.
        close(selector.startdir);
        selector = selectorrec{};
    }
    // One byte is enough to make a regular file. The temporary stream closes at the end of the
    // statement, so the file is complete before the next step looks at it.
    static void touch(const fs::path &p) { std::ofstream(p).put('x'); }

    // Copies what the list shows into plain pairs, so that a whole listing, its order included,
    // can be compared in one step.
    static std::vector<std::pair<bool, std::string>> entries()
    {
        std::vector<std::pair<bool, std::string>> list;
        for (int i = 0; i < selector.dircount; i++)
            list.emplace_back(selector.dirlist[i].isdir, selector.dirlist[i].caption);
        return list;
    }
};

}  // namespace

TEST_F(listing, whatislisted)
{
    // Directories are listed whatever their names: the hidden one stays, and the one ending in
    // .sng is still a directory, not a song.
    for (const char *d : {".hidden", "music.sng", "sub"})
        fs::create_directory(d);
    for (const char *f : {"song.SNG", "Song.sng", "SONG.Sng", "song.sng.bak", "song.sn", ".sng", "a:b.sng",
                          "noext", "x.wav"})
        touch(f);
    // Both names are 80 characters long. The captions come out at 78: 76 letters and two dots for
    // the file, 74 letters, two dots and the two brackets for the directory.
    const std::string longfile = std::string(76, 'f') + ".sng", longdir(80, 'd');
    touch(longfile);
    fs::create_directory(longdir);
    fs::create_symlink("nowhere", "broken.sng");
    fs::create_symlink("nowhere", "brokendir");
    // A link counts as what it points to. This one is listed among the directories and linked.sng
    // among the songs, while the two links to nowhere vanish.
    fs::create_symlink("sub", "linkeddir");
    fs::create_symlink("Song.sng", "linked.sng");
    // Not songs whatever their names: reading them could wait for ever.
    mkfifo("pipe.sng", 0644);
    fs::create_symlink("/dev/zero", "zero.sng");

    selectorinit();
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "<..>"},
        {true, "<.HIDDEN>"},
        {true, std::string("<").append(74, 'D').append("..>")},
        {true, "<LINKEDDIR>"},
        {true, "<MUSIC.SNG>"},
        {true, "<SUB>"},
        {false, ".SNG"},
        {false, "B.SNG"},
        {false, std::string(76, 'F') + ".."},
        {false, "LINKED.SNG"},
        {false, "SONG.SNG"},
        {false, "SONG.SNG"},
        {false, "SONG.SNG"},
    };
    std::vector<std::pair<bool, std::string>> got = entries();
    // Three songs differ in case alone and compare equal, so their order among themselves is not
    // fixed. Upper case makes them identical and the comparison independent of that order.
    for (auto &e : got)
        for (char &c : e.second)
            c = char(toupper(c));
    EXPECT_EQ(got, expected);

    // The caption of a:b.sng is cut to b.sng, so the stored names are checked apart from the
    // captions.
    std::set<std::string> names;
    for (int i = 0; i < selector.dircount; i++)
        names.insert(selector.dirlist[i].name);
    EXPECT_EQ(names.count("a:b.sng"), 1u) << "the name keeps its colon";
    EXPECT_EQ(names.count("."), 0u);
    EXPECT_EQ(names.count("broken.sng"), 0u);
    EXPECT_EQ(names.count("pipe.sng") + names.count("zero.sng"), 0u);
    EXPECT_EQ(selector.seltop, 0);
    EXPECT_EQ(selector.selcursor, 0);
}

// There are 1100 songs, ten directories and "..", 1111 candidates for 1023 places. 88 songs have
// to go, yet no directory may be pushed out, in whatever order the system returns the names.
TEST_F(listing, thelistholds1023)
{
    for (int i = 0; i < 10; i++)
        fs::create_directory("dir" + std::to_string(i));
    for (int i = 0; i < 1100; i++)
        touch("song" + std::to_string(i) + ".sng");
    selectorinit();
    EXPECT_EQ(selector.dircount, 1023);
    int dirs = 0;
    for (int i = 0; i < selector.dircount; i++)
        dirs += selector.dirlist[i].isdir;
    EXPECT_EQ(dirs, 11) << "ten subdirectories and ..";
    // Asks whether an entry belongs before its predecessor, so equal neighbours pass. The
    // assertion stops at the first fault instead of reporting hundreds.
    for (int i = 1; i < selector.dircount; i++)
        ASSERT_FALSE(entrybefore(selector.dirlist[i], selector.dirlist[i - 1])) << "sorted at " << i;
}

TEST_F(listing, walkingandcomingback)
{
    fs::create_directory("sub");
    touch("sub/inner.sng");
    selectorinit();
    const fs::path start = fs::current_path();
    changedir("sub");
    EXPECT_EQ(fs::current_path(), start / "sub");
    // changedir() moves the process; the list is read anew by this separate call. It then holds
    // ".." and the one song.
    readdirectory();
    ASSERT_EQ(selector.dircount, 2);
    EXPECT_EQ(selector.dirlist[1].caption, "inner.sng");
    changedir("nothere");
    EXPECT_EQ(fs::current_path(), start / "sub") << "a directory that cannot be entered";
    changedir("..");
    EXPECT_EQ(fs::current_path(), start);
    // Leaves the start directory once more, so that selectordone() has a move to undo.
    changedir("sub");
    selectordone();
    EXPECT_EQ(fs::current_path(), start) << "back where the selector started";
    EXPECT_FALSE(selector.dirlist);
}

// Entries: .. and s0.sng to s9.sng in a window of four rows; the bar is put
// on an entry, the directory changes, and the bar is looked for again.
TEST_F(listing, rereadingkeepsthebar)
{
    // top plus cursor is the index of the entry under the bar. Index 0 is ".." and index n is
    // s(n-1), so 2 + 1 means s2.sng. With a.sng added s2.sng moves to index 4, and the bar keeps
    // row 1 if the window starts at 3.
    struct {
        uint16_t top;
        uint8_t cursor;
        const char *add, *remove;
        const char *selected;
        uint8_t row;
    } cases[] = {
        {2, 1, "a.sng", nullptr, "s2.sng", 1},   // an entry before it: the bar stays on s2 in its row
        {2, 1, "z.sng", nullptr, "s2.sng", 1},   // after it
        {0, 0, "a.sng", nullptr, "..", 0},
        {7, 3, nullptr, "s0.sng", "s9.sng", 3},  // the list shorter: the window ends with it
        {7, 3, nullptr, "s9.sng", "..", 0},      // the entry gone: the top
    };
    // Every round restores the same ten songs first, as an earlier one may have removed some.
    // Removing a file that does not exist is no error for fs::remove.
    for (auto &c : cases) {
        for (int i = 0; i < 10; i++)
            touch(std::string{'s', char('0' + i)} + ".sng");
        fs::remove("a.sng");
        fs::remove("z.sng");
        selectorinit();
        // Four rows over eleven entries make the list scroll, with 7 as the last possible top.
        selector.listrows = 4;
        selector.seltop = c.top;
        selector.selcursor = c.cursor;
        if (c.add)
            touch(c.add);
        if (c.remove)
            fs::remove(c.remove);
        rereaddirectory();
        EXPECT_EQ(selector.dirlist[selector.seltop + selector.selcursor].name, c.selected) << c.top << " " << +c.cursor;
        EXPECT_EQ(selector.selcursor, c.row) << c.selected;
        // The window may not run past the end of the list, except when the list has fewer entries
        // than the window has rows.
        EXPECT_LE(selector.seltop + selector.listrows, std::max<int>(selector.dircount, selector.listrows));
        close(selector.startdir);
    }
}

// Root reads any directory, so the reading is done by an ordinary user, in
// a child process.
TEST_F(listing, unreadabledirectoryisempty)
{
    fs::create_directory("closed");
    touch("closed/inside.sng");
    // mkdtemp() makes the directory for its owner alone, so the other user needs execute
    // permission here to get through to "closed".
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // Execute without read: the directory can be entered but not listed, not even by its owner if
    // the test runs without root.
    fs::permissions("closed", fs::perms::owner_exec | fs::perms::others_exec | fs::perms::group_exec);
    selectorinit();
    // The child's new user and working directory do not reach the parent. The group changes first,
    // because after setuid() the right to do so is gone. Exit code 2 means the user could not be
    // changed, 1 that something was listed; 0 needs an empty list, without even "..".
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) < 0 || setuid(65534) < 0))
                _exit(2);
            changedir("closed");
            readdirectory();
            _exit(selector.dircount == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Without read permission an ordinary user could not empty the directory, and remove_all() in
    // TearDown() would fail.
    fs::permissions("closed", fs::perms::owner_all);
}

TEST(splitpath, nameandextension)
{
    // The extension starts at the last dot and keeps it, which splits ".." into two single dots.
    // Directories go, with either slash, and so does what stands before the first colon: a:b:c.sng
    // keeps b:c.
    struct {
        const char *path, *name, *ext;
    } cases[] = {
        {"song.sng", "song", ".sng"},
        {"my.song.sng", "my.song", ".sng"},
        {"a:b.sng", "b", ".sng"},
        {"c:\\dir\\x.sng", "x", ".sng"},
        {"dir/sub/y.sng", "y", ".sng"},
        {"noext", "noext", ""},
        {".sng", "", ".sng"},
        {"a:b:c.sng", "b:c", ".sng"},
        {"..", ".", "."},
    };
    for (auto &c : cases) {
        auto [name, ext] = splitpath(c.path);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST(entrybefore, order)
{
    // Directories come first, then captions are compared byte by byte without regard to case. The
    // brackets take part, so "<A.B>" precedes "<A>", and a name starting with "-" or "#" even
    // precedes "..". Equal captions must give false both ways, as sorting needs a strict order.
    // Byte 0x81 counts as 129, above "b"; as a signed char it would be negative and come first.
    struct {
        bool adir;
        const char *a;
        bool bdir;
        const char *b;
        bool before;
    } cases[] = {
        {true, "<z>", false, "a.sng", true},      // directories first
        {false, "a.sng", true, "<z>", false},
        {true, "<AB>", true, "<ABC>", true},      // ">" below letters
        {true, "<A.B>", true, "<A>", true},       // "." below ">"
        {true, "<-x>", true, "<..>", true},       // "-" below "."
        {true, "<#x>", true, "<..>", true},
        {true, "<..>", true, "<0abc>", true},
        {true, "<..>", true, "<abc>", true},
        {false, "a.sng", false, "A.SNG", false},  // equal in either order
        {false, "A.SNG", false, "a.sng", false},
        {false, "ab.sng", false, "AB.sng.x", true},  // a prefix first
        {false, "b.sng", false, "\x81.sng", true},   // bytes unsigned
    };
    for (auto &c : cases)
        EXPECT_EQ(entrybefore({c.adir, "", c.a}, {c.bdir, "", c.b}), c.before) << c.a << " before " << c.b;
}
