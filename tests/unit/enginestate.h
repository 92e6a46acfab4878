// Puts every piece of an instance that the sequencer and the mixer touch
// into a known condition, so that no test depends on what an earlier one
// left behind, and installs small in-memory songs. The engine's tests own
// their instance, enginetests, apart from the player's tune, which the
// tests of the player's screens and recorders reset here too.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "song/song.h"
#include "support/songbytes.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

inline void resetengine(instancerec &t)
{
    t.engine = enginerec{};
    t.engine.samplerate = 48000;
    buildtables();
    buildpitchtable(t);
    std::memset(t.wavetable, 128, sizeof t.wavetable);
    resetvoices(t);
    t.playstate = playrec{};
    releasesong(t.song);
    t.song = songrec{};
}

// A song held in memory in contiguous layout, with the geometry the loader
// would give it. The frame area starts right after a 16-byte header.
inline void installsong(instancerec &t, const songbytes::framelist &frames, bool sidmode, uint16_t framerate = 50,
                        uint32_t loopframe = 0)
{
    std::vector<uint8_t> area = songbytes::contiguous(frames);
    size_t voices = frames.at(0).size();
    t.song.datasize = uint32_t(16 + area.size());
    t.song.data = std::make_unique<uint8_t[]>(t.song.datasize);
    std::memset(t.song.data.get(), 0, 16);
    std::memcpy(t.song.data.get() + 16, area.data(), area.size());
    t.song.magic[0] = sidmode ? 'C' : 'S';
    t.song.magic[1] = 'Y';
    t.song.magic[2] = 'N';
    t.song.magic[flagsat] = uint8_t(contiguousflag | voices);
    t.song.framerate = framerate;
    t.song.loopframe = loopframe;
    t.song.dataoffset = 16;
    t.song.lastvoice = uint8_t(voices - 1);
    t.song.framesize = uint8_t(6 * voices);
    t.song.framecount = uint32_t(frames.size());
    t.song.sidmode = sidmode;
    t.song.contiguous = true;
    t.engine.mixlast = t.song.lastvoice;
    t.playstate.samplesperframe = t.engine.samplerate / framerate;
}

// The engine's tests' own instance: whatever a test of the player leaves
// in tune, these start from their own.
inline instancerec enginetests;

class enginetest : public ::testing::Test {
protected:
    void SetUp() override { resetengine(enginetests); }
    void TearDown() override { releasesong(enginetests.song); }
};
