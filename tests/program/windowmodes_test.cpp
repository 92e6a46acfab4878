// How the modes with a window start and end: without a display they do
// not start at all, and the end is honest however deep the start directory
// and whatever signals the program was started to ignore. SDL's dummy
// drivers, asked for by name, stand in for a screen and a sound card.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "program/run.h"
#include "program/xwindow.h"
#include "support/songbytes.h"

namespace {

std::vector<uint8_t> song(int frames)
{
    return songbytes::makesong(songbytes::tune(2, frames, false), "SYN", true, false).bytes();
}

}  // namespace

// Where there is no display, SDL falls back to a driver that shows no
// window; nothing could be seen or pressed there, so the modes with a
// window end at once with their start-up failure. Asked for by name, the
// same driver is fine.
TEST(windowmodes, nodisplayisastartfailure)
{
    tempdir dir;
    writefile(dir / "a.sng", song(20));
    auto nodisplay = [] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    };
    for (const std::vector<std::string> &args : {std::vector<std::string>{"a.sng"}, std::vector<std::string>{}}) {
        runresult r = runquortun(args, dir.path, nodisplay);
        EXPECT_EQ(r.out, "?SDL: no display; the video driver offscreen shows no window  ERROR\n");
        EXPECT_EQ(r.status, 254);
    }
    runresult asked = runquortun({"a.sng"}, dir.path, [] {
        unsetenv("DISPLAY");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    });
    EXPECT_EQ(asked.out, "");
    EXPECT_EQ(asked.status, 0) << "the song plays to its end";
}

// SDL is loaded by the modes that open a window and by nothing else: help
// and a batch recording start without it. The loader's own account says
// what was loaded, whether linked or opened later.
TEST(windowmodes, onlythewindowmodesloadsdl)
{
    tempdir dir;
    writefile(dir / "a.sng", song(20));
    struct modecase {
        std::vector<std::string> args;
        bool loadssdl;
    };
    const modecase cases[] = {
        {{"/?"}, false},
        {{"a.sng", "a.wav"}, false},
        {{"a.sng"}, true},
    };
    for (const modecase &c : cases) {
        const std::string log = dir / "loaded";
        runresult r = runquortun(c.args, dir.path, [log] {
            setenv("LD_DEBUG", "libs", 1);
            setenv("LD_DEBUG_OUTPUT", log.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        });
        EXPECT_EQ(r.status, 0) << c.args[0];
        std::string loaded;
        for (const auto &f : std::filesystem::directory_iterator(dir.path))
            if (f.path().filename().string().rfind("loaded.", 0) == 0) {
                const std::vector<uint8_t> bytes = readfile(f.path().string());
                loaded.append(bytes.begin(), bytes.end());
                std::filesystem::remove(f.path());
            }
        EXPECT_NE(loaded.find("calling init"), std::string::npos) << "the loader said what it did";
        EXPECT_EQ(loaded.find("libSDL") != std::string::npos, c.loadssdl) << c.args[0];
    }
}

// Without the SDL library the window modes cannot start, and say so with
// the loader's reason, as any other start-up failure; help and recording
// do not need it. The library is hidden under an empty file in a mount
// namespace of the program's own.
TEST(windowmodes, amissingsdlisastartfailure)
{
    void *sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY);
    ASSERT_TRUE(sdl) << dlerror();
    link_map *map = nullptr;
    ASSERT_EQ(dlinfo(sdl, RTLD_DI_LINKMAP, &map), 0);
    const std::string library = map->l_name;
    tempdir dir;
    writefile(dir / "a.sng", song(20));
    auto hidden = [library] {
        if (unshare(CLONE_NEWNS) < 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
            mount("/dev/null", library.c_str(), nullptr, MS_BIND, nullptr) < 0)
            _exit(125);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    };
    runresult r = runquortun({"a.sng"}, dir.path, hidden);
    if (r.status == 125)
        GTEST_SKIP() << "no mount namespace to hide " << library << " in";
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out.rfind("?SDL: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("libSDL-1.2.so.0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "  ERROR\n") << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;

    r = runquortun({"a.sng", "a.wav"}, dir.path, hidden);
    EXPECT_EQ(r.out, "Recording a.sng to a.wav\nRecording Done\n");
    EXPECT_EQ(r.status, 0);
}

// A start directory whose path is longer than the system can name: the
// program comes back to it at the end and ends normally.
TEST(windowmodes, startdirectorydeeperthanpathmax)
{
    tempdir dir;
    const std::string level(200, 'd');
    const int depth = PATH_MAX / int(level.size()) + 2;
    int at = open(dir.path.c_str(), O_PATH | O_DIRECTORY);
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);
        const int next = openat(at, level.c_str(), O_PATH | O_DIRECTORY);
        close(at);
        at = next;
    }
    const int fd = openat(at, "a.sng", O_WRONLY | O_CREAT, 0644);
    const std::vector<uint8_t> bytes = song(20);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);

    runresult r = runquortun({"a.sng"}, dir.path, [at] {
        if (fchdir(at) < 0)
            _exit(126);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    });
    close(at);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);

    // Too deep for a path: taken down one level at a time from the top.
    std::string path = dir.path.string();
    for (int i = depth; i > 0; i--) {
        int d = open(path.c_str(), O_PATH | O_DIRECTORY);
        for (int j = 1; j < i; j++) {
            const int next = openat(d, level.c_str(), O_PATH | O_DIRECTORY);
            close(d);
            d = next;
        }
        unlinkat(d, "a.sng", 0);
        unlinkat(d, level.c_str(), AT_REMOVEDIR);
        close(d);
    }
}

// A window mode started with interrupts ignored (a job in the background
// of a script) keeps them ignored once SDL is up: of an interrupt and then
// a termination, the termination ends it.
TEST(windowmodes, anignoredinterruptstaysignored)
{
    tempdir dir;
    writefile(dir / "a.sng", song(3000));  // a minute
    const std::string raw = dir / "device.raw";
    started p = startprogram(QUORTUN, {"a.sng"}, dir.path, [raw] {
        signal(SIGINT, SIG_IGN);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    });
    // Sound reaching the device means SDL is up and playing.
    for (int i = 0; i < 400 && readfile(raw).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(readfile(raw).empty());
    kill(p.pid, SIGINT);
    kill(p.pid, SIGTERM);
    int status;
    waitpid(p.pid, &status, 0);
    close(p.out);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The display going away in the middle of a selector recording ends the
// program from inside Xlib, and the unfinished recording goes with it: the
// file that stood at the WAV name stays, nothing is left beside it.
TEST(windowmodes, adisplaythatgoesawayleavesnorecording)
{
    tempdir dir;
    songbytes::songimage s = songbytes::makesong(songbytes::tune(1, 18000, false), "SYN", true, true);
    s.framerate = 1;  // five hours, within the 4 GiB a WAV file can say
    writefile(dir / "long.sng", s.bytes());
    const std::vector<uint8_t> standing(5000, 0x3C);
    writefile(dir / "long.wav", standing);
    auto x = std::make_unique<xserver>();
    if (x->display.empty()) {
        needdisplay(*x);
        return;
    }
    windowed w(*x, {}, dir.path);
    ASSERT_FALSE(w.window.empty()) << "no window; the program said: " << w.finish().out;
    presskey(*x, "Down");
    presskey(*x, "s");
    bool begun = false;
    for (int i = 0; i < 400 && !begun; i++) {
        begun = writesin(w.pid, dir.path.string());
        if (!begun)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(begun) << "the recording did not start";
    x.reset();
    w.finish();
    EXPECT_TRUE(readfile(dir / "long.wav") == standing);
    EXPECT_EQ(namesin(dir.path), (std::set<std::string>{"long.sng", "long.wav"}));
}
