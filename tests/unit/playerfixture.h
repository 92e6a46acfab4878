// A player without its audio device: the screen on SDL's dummy video
// driver, and the audio rendered by the test itself between passes, 50 ms
// of it per pass, as the audio thread would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "enginestate.h"
#include "player/editor.h"
#include "player/keys.h"
#include "player/lowerview.h"
#include "player/playback.h"
#include "player/playscreen.h"
#include "player/readouts.h"
#include "player/tune.h"
#include "songload.h"
#include "synth/wavebuild.h"

using songbytes::songimage;

struct playertest : testing::Test {
    void SetUp() override
    {
        resetengine(tune);
        memcpy(engine.wavedefs, defaultwavedefs, sizeof engine.wavedefs);
        buildwave(tune, 0);
        buildwave(tune, 1);
        engine.pulsefold = true;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        console = consolerec{};
        initconsole();
        setvideomode(false);
        player = playerrec{};
        playstate.looping = true;
    }
    void TearDown() override
    {
        SDL_Quit();
        console.videosurface = nullptr;
        releasesong(songinfo);
    }

    // A song of the same registers in every frame for each voice.
    static songimage steady(const std::vector<voicerec> &voices, int frames = 100, std::string title = "")
    {
        songbytes::framelist list(size_t(frames), voices);
        songimage s = songbytes::makesong(list, "SYN", true, false);
        s.title = title;
        return s;
    }

    void play(const songimage &s, const std::string &name = "a.sng")
    {
        ASSERT_EQ(songbytes::load(s), songoutcome::accepted);
        songinfo.filename = name;
        startplayer();
        setupscreen();
    }

    // 50 ms of sound, then one pass.
    static void pass(bool audio = true)
    {
        static uint8_t buffer[2400 * 4];
        if (audio)
            renderaudio(&tune, buffer, sizeof buffer);
        playpass();
    }

    static std::string text(const uint16_t *screen, int x, int y, int count)
    {
        std::string s;
        for (int i = 0; i < count; i++)
            s += char(screen[y * 80 + x + i] & 0xFF);
        return s;
    }
    static std::string shown(int x, int y, int count) { return text(console.lastscreen, x, y, count); }
    static uint8_t attrshown(int x, int y) { return uint8_t(console.lastscreen[y * 80 + x] >> 8); }
};
