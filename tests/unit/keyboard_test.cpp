// Keys come one event per call; only presses count, and the modifiers are
// read from the kept event.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/keyboard.h"

namespace {

// Feeds made-up events into SDL's own queue and lets pollkey() and waitkey() take them out, so no
// real keyboard or screen is needed.
struct keyboard : testing::Test {
    void SetUp() override
    {
        // Has to come before the video subsystem starts, which is when SDL reads the variable.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(640, 400, 8, 0), nullptr);
        // Opening the window can queue events of its own. They are drained so that a test's first
        // pollkey() meets just what it pushed.
        while (SDL_PollEvent(&console.lastevent))
            ;
    }
    void TearDown() override { SDL_Quit(); }

    static void push(Uint8 type, SDLKey sym, SDLMod mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
};

}  // namespace

// Four events take four calls: a call takes one event and returns false if it is not a press, even
// when a press waits behind it. False therefore does not mean that the queue is empty.
TEST_F(keyboard, onlypressescount)
{
    EXPECT_FALSE(pollkey()) << "an empty queue";
    push(SDL_KEYDOWN, SDLK_s, KMOD_LSHIFT);
    push(SDL_KEYUP, SDLK_s);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&motion);
    push(SDL_KEYDOWN, SDLK_ESCAPE);

    ASSERT_TRUE(pollkey());
    EXPECT_EQ(console.lastevent.key.keysym.sym, 115u) << "Shift+S is still S";
    EXPECT_TRUE(console.lastevent.key.keysym.mod & KMOD_SHIFT);
    EXPECT_FALSE(pollkey()) << "the release is taken and dropped";
    EXPECT_FALSE(pollkey()) << "so is the mouse";
    ASSERT_TRUE(pollkey());
    EXPECT_EQ(console.lastevent.key.keysym.sym, SDLK_ESCAPE);
    EXPECT_FALSE(pollkey());
}

// waitkey() passes over the release and stops at the first press, leaving the second queued.
TEST_F(keyboard, waitkeytakesthenextpress)
{
    push(SDL_KEYUP, SDLK_a);
    push(SDL_KEYDOWN, SDLK_b);
    push(SDL_KEYDOWN, SDLK_c);
    waitkey();
    EXPECT_EQ(console.lastevent.key.keysym.sym, SDLK_b);
    ASSERT_TRUE(pollkey());
    EXPECT_EQ(console.lastevent.key.keysym.sym, SDLK_c);
}

TEST_F(keyboard, altreturnistheonlyfullscreenkey)
{
    // Either Alt will do, and Shift beside it does no harm. Enter on the keypad has a key code of
    // its own and does not count.
    struct {
        SDLKey sym;
        SDLMod mod;
        bool toggles;
    } cases[] = {
        {SDLK_RETURN, KMOD_LALT, true},
        {SDLK_RETURN, KMOD_RALT, true},
        {SDLK_RETURN, SDLMod(KMOD_LALT | KMOD_LSHIFT), true},
        {SDLK_RETURN, KMOD_NONE, false},
        {SDLK_RETURN, KMOD_LCTRL, false},
        {SDLK_RETURN, KMOD_RSHIFT, false},
        {SDLK_KP_ENTER, KMOD_LALT, false},
        {SDLK_SPACE, KMOD_LALT, false},
    };
    for (auto &c : cases) {
        push(SDL_KEYDOWN, c.sym, c.mod);
        ASSERT_TRUE(pollkey());
        EXPECT_EQ(fullscreenkey(console.lastevent.key.keysym.sym, console.lastevent.key.keysym.mod), c.toggles) << c.sym << " with " << c.mod;
    }
}
