// The play screen's keys, each on the player state it changes.
#include <random>

#include "console/keyboard.h"
#include "player/tune.h"
#include "playerfixture.h"

namespace {

struct playerkeys : playertest {
    void SetUp() override
    {
        playertest::SetUp();
        // 100 frames at 50 a second: two seconds.
        play(steady({{0x0430, 0x40, 0x01, 0x80, 0xFF}}, 100));
    }
    static uint8_t *defbytes(int slot) { return reinterpret_cast<uint8_t *>(engine.wavedefs[slot]); }
};

}  // namespace

TEST_F(playerkeys, position)
{
    struct {
        SDLKey key;
        SDLMod mod;
        uint32_t from, to;
    } cases[] = {
        {SDLK_RIGHT, KMOD_NONE, 0, 50},
        {SDLK_RIGHT, KMOD_NONE, 49, 99},
        {SDLK_RIGHT, KMOD_NONE, 50, 0},   // 100 is not below the frame count
        {SDLK_RIGHT, KMOD_NONE, 90, 0},   // ten frames before the end
        {SDLK_LEFT, KMOD_NONE, 50, 0},
        {SDLK_LEFT, KMOD_NONE, 51, 1},
        {SDLK_LEFT, KMOD_NONE, 3, 0},
        {SDLK_RETURN, KMOD_NONE, 77, 0},
        {SDLK_RETURN, KMOD_LSHIFT, 77, 0},
        {SDLK_RETURN, KMOD_RCTRL, 77, 0},
        {SDLK_RETURN, KMOD_LALT, 77, 77},  // only the full-screen toggle
    };
    for (auto &c : cases) {
        playstate.frame = c.from;
        const bool wasfull = console.fullscreen;
        playerkey(c.key, c.mod);
        EXPECT_EQ(playstate.frame, c.to) << c.key << " from " << c.from;
        EXPECT_EQ(console.fullscreen, (c.mod & KMOD_ALT) ? !wasfull : wasfull);
    }
    EXPECT_FALSE(playstate.ended);
    playerkey(SDLK_ESCAPE, KMOD_NONE);
    EXPECT_TRUE(playstate.ended);
}

TEST_F(playerkeys, switches)
{
    struct {
        SDLKey key;
        bool *flag;
    } cases[] = {
        {SDLK_i, &engine.mutes[0]}, {SDLK_o, &engine.mutes[1]}, {SDLK_p, &engine.mutes[2]},
        {SDLK_x, &engine.syncring}, {SDLK_BACKSPACE, &engine.pulsefold}, {SDLK_TAB, &player.graphview},
    };
    // Only Return tells Alt apart; with any other key a modifier is as none.
    for (auto &c : cases) {
        const bool before = *c.flag;
        bool expected = before;
        for (SDLMod mod : {KMOD_NONE, KMOD_LSHIFT, KMOD_LALT, KMOD_RCTRL}) {
            playerkey(c.key, mod);
            expected = !expected;
            EXPECT_EQ(*c.flag, expected) << c.key << " with " << mod;
        }
        EXPECT_EQ(*c.flag, before) << c.key << " four times";
    }
    for (int v = 3; v < 8; v++)
        EXPECT_FALSE(engine.mutes[v]);

    playerkey(SDLK_SPACE, KMOD_NONE);
    EXPECT_EQ(player.edithalf, 1);
    playerkey(SDLK_DOWN, KMOD_NONE);
    EXPECT_EQ(player.editslot, 1);
    playerkey(SDLK_UP, KMOD_NONE);
    EXPECT_EQ(player.editslot, 0);
}

// Tab clears the lower area's cells and pixels, whichever view it leaves.
TEST_F(playerkeys, tabclearsthelowerarea)
{
    pass();
    for (int i = 17 * 80; i < 50 * 80; i++)
        console.textscreen[i] = 0x1234;
    memset(console.pixelbuf + 136 * 640, 9, 256 * 640);
    playerkey(SDLK_TAB, KMOD_NONE);
    EXPECT_FALSE(player.graphview);
    for (int i = 17 * 80; i < 50 * 80; i++)
        ASSERT_EQ(console.textscreen[i], 0);
    for (int i = 136 * 640; i < 392 * 640; i++)
        ASSERT_EQ(console.pixelbuf[i], 0);
    EXPECT_EQ(console.pixelbuf[392 * 640], 0) << "row 392 was untouched and stays as it was";
}

// Digit keys 1..8 step the bytes of the bright half; Shift steps down, Ctrl
// by 64, and the rebuild cleans what the builder does not read.
TEST_F(playerkeys, editorbytes)
{
    struct {
        int half;
        SDLKey key;
        SDLMod mod;
        uint8_t before, after;
    } cases[] = {
        {0, SDLK_3, KMOD_LSHIFT, 0, 3},                       // SIN minus one is SQR
        {0, SDLK_2, KMOD_LCTRL, 0x08, 0x48},                  // inverted, same gain
        {0, SDLK_2, KMOD_RCTRL, 0x48, 0x08},                  // 0x88 cleaned back
        {0, SDLK_1, KMOD_NONE, 15, 0},                        // 8.0 periods up to 0.5
        {0, SDLK_1, KMOD_RSHIFT, 0, 15},
        {0, SDLK_2, KMOD_NONE, 63, 64},                       // +63 to -00
        {0, SDLK_2, KMOD_NONE, 127, 0},
        {1, SDLK_8, KMOD_NONE, 3, 0},                         // the envelope of partial 1 of half 1
        {1, SDLK_5, SDLMod(KMOD_LSHIFT | KMOD_LCTRL), 7, 7},  // minus 64 leaves a multiplier
        {0, SDLK_4, KMOD_LCTRL, 2, 2},
    };
    for (auto &c : cases) {
        player.edithalf = uint8_t(c.half);
        const int byte = c.half * 8 + (c.key - SDLK_1);
        defbytes(0)[byte] = c.before;
        playerkey(c.key, c.mod);
        EXPECT_EQ(defbytes(0)[byte], c.after) << "byte " << byte << " from " << int(c.before);
    }
}

TEST_F(playerkeys, halvesandslots)
{
    uint8_t original[16];
    memcpy(original, defbytes(0), 16);
    playerkey(SDLK_t, KMOD_NONE);
    EXPECT_EQ(memcmp(defbytes(0), original + 8, 8), 0);
    EXPECT_EQ(memcmp(defbytes(0) + 8, original, 8), 0);
    playerkey(SDLK_t, KMOD_NONE);
    EXPECT_EQ(memcmp(defbytes(0), original, 16), 0) << "T twice restores";

    playerkey(SDLK_q, KMOD_NONE);
    playerkey(SDLK_w, KMOD_NONE);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavetable[0][i], 128) << "Q then W silence the slot";
    EXPECT_NE(wavetable[1][0], 128) << "the other slot is untouched";

    // Down edits slot 1 and rebuilds it at once.
    defbytes(1)[1] = 0;
    defbytes(1)[5] = 0;
    playerkey(SDLK_DOWN, KMOD_NONE);
    EXPECT_EQ(wavetable[1][10], 128);
}

// E and R draw the next bytes of the generator that made the noise table.
TEST_F(playerkeys, randombytes)
{
    std::mt19937 next = tune.random;
    uint8_t expected[16];
    for (uint8_t &b : expected)
        b = uint8_t(next() >> 24);
    playerkey(SDLK_e, KMOD_NONE);
    playerkey(SDLK_r, KMOD_NONE);
    // The rebuild cleans each byte to the bits that are read.
    const uint8_t masks[4] = {0x0F, 0x7F, 0x03, 0x03};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(defbytes(0)[i], expected[i] & masks[i % 4]) << "byte " << i;
}

// A key that does nothing else still rebuilds the edited slot.
TEST_F(playerkeys, everykeyrebuilds)
{
    defbytes(0)[1] = 0;
    defbytes(0)[5] = 0;
    defbytes(0)[9] = 0;
    defbytes(0)[13] = 0;
    EXPECT_NE(wavetable[0][64], 128);
    playerkey(SDLK_F5, KMOD_NONE);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavetable[0][i], 128);
}

// A device that will not open: two lines at the cursor, a key, and back,
// with the song let go. A song that is not one: back at once, the screen
// untouched.
TEST_F(playertest, devicefailureandrejection)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/directory/out.raw", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();

    std::string song = songbytes::songfile(steady({{0x0430, 0x40, 0x01, 0x80, 0xFF}}).bytes());
    memset(console.textscreen, 0, sizeof console.textscreen);
    gotoxy(0, 3);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&key);
    songinfo.filename = song;
    playsong();
    EXPECT_EQ(text(console.textscreen, 0, 3, 8), "?Audio: ");
    const std::string line3 = text(console.textscreen, 0, 3, 80);
    EXPECT_NE(line3.find("  ERROR"), std::string::npos) << line3;
    EXPECT_EQ(text(console.textscreen, 0, 4, 29), "..press any key to continue..");
    EXPECT_FALSE(songinfo.data) << "the song was let go";
    EXPECT_FALSE(pollkey()) << "the key was taken";

    memset(console.textscreen, 0, sizeof console.textscreen);
    const std::string notsong = songbytes::songfile({'S', 'Y', 'X', 1});
    songinfo.filename = notsong;
    playsong();
    EXPECT_FALSE(songinfo.data);
    for (uint16_t cell : console.textscreen)
        ASSERT_EQ(cell, 0);
    unlink(song.c_str());
    unlink(notsong.c_str());
}

// The selector leaves the cursor on the last row after a full list, and a
// line written there leaves it one row below the screen. The screen moves
// up until both lines show: by one or two rows, and by one more where the
// reason runs over the right edge.
TEST_F(playertest, devicefailureatthefootofthescreen)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/directory/out.raw", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    const std::string song = songbytes::songfile(steady({{0x0430, 0x40, 0x01, 0x80, 0xFF}}).bytes());

    struct {
        uint8_t x, y, moved, reasonrow;
    } cases[] = {{0, 49, 1, 48}, {0, 50, 2, 48}, {70, 49, 2, 47}};
    for (auto &c : cases) {
        SCOPED_TRACE("cursor at " + std::to_string(c.x) + "," + std::to_string(c.y));
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 80; x++)
                console.textscreen[y * 80 + x] = uint16_t(0x0700 | ('a' + y % 26));
        gotoxy(c.x, c.y);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_SPACE;
        SDL_PushEvent(&key);
        songinfo.filename = song;
        playsong();

        // As shown while the key was awaited.
        EXPECT_EQ(text(console.lastscreen, c.x, c.reasonrow, 8), "?Audio: ");
        const std::string reason = text(console.lastscreen, 0, c.reasonrow, 160).substr(c.x);
        EXPECT_NE(reason.find("  ERROR"), std::string::npos) << reason;
        EXPECT_EQ(text(console.lastscreen, 0, 49, 29), "..press any key to continue..");
        auto letter = [](int row) { return std::string(1, char('a' + row % 26)); };
        EXPECT_EQ(text(console.lastscreen, 0, 0, 1), letter(c.moved));
        EXPECT_EQ(text(console.lastscreen, 79, c.reasonrow - 1, 1), letter(c.reasonrow - 1 + c.moved))
            << "the rows above moved up as a whole";
        EXPECT_FALSE(songinfo.data);
        EXPECT_FALSE(pollkey()) << "the key was taken";
    }
    unlink(song.c_str());
}
