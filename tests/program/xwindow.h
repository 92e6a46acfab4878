// A virtual X display, and the program in a window on it, for tests that
// look at the window and press keys the way a user would.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "console/screen.h"
#include "program/run.h"

struct xserver {
    pid_t pid = -1;
    int readend = -1;
    std::string display;  // ":N"
    std::string failure;  // why it did not start

    // Xvfb picks a free display number and says which on a pipe once it
    // accepts connections.
    xserver()
    {
        int ready[2];
        if (pipe(ready) < 0) {
            failure = "no pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", nullptr);
            _exit(127);
        }
        close(ready[1]);
        // The number comes in more than one write; reading stops at its line
        // end, and the pipe stays open, since a server that cannot finish
        // writing gives up.
        readend = ready[0];
        std::string number;
        pollfd p{readend, POLLIN, 0};
        char c;
        while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(readend, &c, 1) == 1)
            number += c;
        if (number.find('\n') != std::string::npos) {
            display = ":" + std::to_string(atoi(number.c_str()));
        } else {
            failure = "Xvfb did not start (is it installed?)";
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    ~xserver()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        close(readend);
    }

    // A command on this display, with what it wrote.
    runresult run(const std::vector<std::string> &args) const
    {
        std::string d = display;
        return runprogram("/usr/bin/" + args[0], std::vector<std::string>(args.begin() + 1, args.end()), ".",
                          [d] { setenv("DISPLAY", d.c_str(), 1); });
    }
};

// Called first in the SetUp of every window test. Without the virtual
// display the test is skipped, saying why; where CI is set it fails
// instead, since a run there must not pass by skipping every window test.
// Either way the test body does not run.
inline void needdisplay(const xserver &x)
{
    if (!x.display.empty())
        return;
    const char *ci = getenv("CI");
    if (ci && *ci)
        FAIL() << "no virtual X display, and CI is set: " << x.failure;
    GTEST_SKIP() << "no virtual X display: " << x.failure;
}

// The program running in the background with a window on the display.
struct windowed {
    pid_t pid = -1;
    int out = -1;
    std::string window;

    // environment, run in the program's process before it starts, may
    // change what the defaults above set up (the audio driver, say).
    windowed(const xserver &x, const std::vector<std::string> &args, const std::string &cwd,
             const std::function<void()> &environment = {})
    {
        const std::string display = x.display;
        started p = startprogram(QUORTUN, args, cwd, [display, environment] {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            if (environment)
                environment();
        });
        pid = p.pid;
        out = p.out;
        // Windows come and go while a search walks them, and a search that
        // meets one already gone fails as a whole (BadWindow); a window not
        // yet shown cannot take the focus. Both are tried again until the
        // program's window has the focus, for up to ten seconds.
        for (int i = 0; i < 100 && window.empty() && running(); i++) {
            runresult found = x.run({"timeout", "5", "xdotool", "search", "--pid", std::to_string(pid)});
            const std::string id = found.out.substr(0, found.out.find('\n'));
            if (!id.empty() && x.run({"timeout", "5", "xdotool", "windowfocus", "--sync", id}).status == 0)
                window = id;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Waits up to ten seconds for the program to end; kills it otherwise.
    runresult finish()
    {
        runresult r{-1, {}};
        for (int i = 0; i < 200; i++) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                if (WIFEXITED(status))
                    r.status = WEXITSTATUS(status);
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        r.out = readall(out);
        return r;
    }

    // Looks without reaping, so that finish still gets the exit status.
    bool running() const
    {
        siginfo_t info{};
        return pid > 0 && waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    ~windowed()
    {
        if (pid > 0)
            finish();
    }
};

// The window's picture as rows of RGB bytes.
struct picture {
    int width = 0, height = 0;
    std::string rgb;

    struct colour {
        uint8_t r, g, b;
        bool operator==(const colour &) const = default;
    };

    colour at(int x, int y) const
    {
        const size_t i = size_t(3 * (y * width + x));
        return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    }
};

inline picture screenshot(const xserver &x, const windowed &w)
{
    picture p;
    runresult size = x.run({"timeout", "10", "xdotool", "getwindowgeometry", w.window});
    size_t at = size.out.find("Geometry: ");
    if (at != std::string::npos)
        sscanf(size.out.c_str() + at, "Geometry: %dx%d", &p.width, &p.height);
    p.rgb = x.run({"timeout", "10", "import", "-window", w.window, "-depth", "8", "rgb:-"}).out;
    return p;
}

inline void presskey(const xserver &x, const std::string &keys)
{
    x.run({"timeout", "10", "xdotool", "key", keys});
}

// Takes screenshots until one satisfies wanted, for up to ten seconds: the
// program reacts to a key within a pass of its loop, on a busy machine
// later.
template <class F> picture waitforpicture(const xserver &x, const windowed &w, F wanted)
{
    picture p;
    for (int i = 0; i < 100 && w.running(); i++) {
        p = screenshot(x, w);
        if (wanted(p))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return p;
}

// The characters a text row of the window shows, read back through the
// program's own font: every cell's lit pixels against the glyphs (text on
// black); blank cells read as spaces, cells that match no glyph as '\x7f'.
inline std::string screentext(const picture &p, int row)
{
    std::string text;
    for (int col = 0; col < screencols && p.width == pixelwidth; col++) {
        uint8_t glyph[8] = {};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if (!(p.at(col * 8 + x, row * 8 + y) == picture::colour{0, 0, 0}))
                    glyph[y] |= uint8_t(0x80 >> x);
        char c = '\x7f';
        for (int g = 0; g < 256; g++)
            if (std::equal(glyph, glyph + 8, fontdata[g])) {
                c = g == 0 || g == 255 ? ' ' : char(g);
                break;
            }
        text += c;
    }
    return text;
}
