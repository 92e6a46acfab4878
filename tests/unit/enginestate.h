// Puts every piece of the test program's instance that the sequencer and
// the mixer touch into a known condition, so that no test depends on what an
// earlier one left behind, and installs small in-memory songs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player/tune.h"
#include "song/song.h"
#include "support/songbytes.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

inline void resetengine()
{
    engine = enginerec{};
    engine.samplerate = 48000;
    buildtables();
    buildpitchtable(tune);
    std::memset(wavetable, 128, sizeof wavetable);
    resetvoices(tune);
    playstate = playrec{};
    releasesong(songinfo);
    songinfo = songrec{};
}

// A song held in memory in contiguous layout, with the geometry the loader
// would give it. The frame area starts right after a 16-byte header.
inline void installsong(const songbytes::framelist &frames, bool sidmode, uint16_t framerate = 50,
                        uint32_t loopframe = 0)
{
    std::vector<uint8_t> area = songbytes::contiguous(frames);
    size_t voices = frames.at(0).size();
    songinfo.datasize = uint32_t(16 + area.size());
    songinfo.data = std::make_unique<uint8_t[]>(songinfo.datasize);
    std::memset(songinfo.data.get(), 0, 16);
    std::memcpy(songinfo.data.get() + 16, area.data(), area.size());
    songinfo.magic[0] = sidmode ? 'C' : 'S';
    songinfo.magic[1] = 'Y';
    songinfo.magic[2] = 'N';
    songinfo.magic[flagsat] = uint8_t(contiguousflag | voices);
    songinfo.framerate = framerate;
    songinfo.loopframe = loopframe;
    songinfo.dataoffset = 16;
    songinfo.lastvoice = uint8_t(voices - 1);
    songinfo.framesize = uint8_t(6 * voices);
    songinfo.framecount = uint32_t(frames.size());
    songinfo.sidmode = sidmode;
    songinfo.contiguous = true;
    engine.mixlast = songinfo.lastvoice;
    playstate.samplesperframe = engine.samplerate / framerate;
}

class enginetest : public ::testing::Test {
protected:
    void SetUp() override { resetengine(); }
    void TearDown() override { releasesong(songinfo); }
};
