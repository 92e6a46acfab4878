// Rendering and unpacking speed. Not a test: run it by hand (scripts/bench)
// and read the figures.
//
//   render/V/D/L   V voices, D dialect (0 native, 1 SID), L layout
//                  (0 columns, 1 contiguous); "realtime" is how many times
//                  faster than real time the engine renders
//   depack         MB/s of unpacked output
#include <benchmark/benchmark.h>

#include <cstring>

#include "song/depack.h"
#include "song/song.h"
#include "support/songbytes.h"
#include "synth/instance.h"
#include "synth/mixer.h"
#include "synth/sequencer.h"
#include "synth/tables.h"
#include "synth/wavfile.h"

// This program's one instance, and its parts by their usual names.
static instancerec tune;
static songrec &songinfo = tune.song;
static playrec &playstate = tune.playstate;
static enginerec &engine = tune.engine;

static void loadbytes(const std::vector<uint8_t> &bytes)
{
    songinfo.data = std::make_unique<uint8_t[]>(bytes.size());
    memcpy(songinfo.data.get(), bytes.data(), bytes.size());
    songinfo.datasize = uint32_t(bytes.size());
    if (loadsong(tune) != songoutcome::accepted)
        abort();
}

static void render(benchmark::State &state)
{
    const int voices = int(state.range(0));
    const bool sid = state.range(1), contiguous = state.range(2);
    readyinstance(tune);
    loadbytes(songbytes::makesong(songbytes::tune(voices, 3000, sid), sid ? "CYN" : "SYN", contiguous,
                                  false).bytes());
    playstate.looping = true;
    playstate.frame = 0;
    uint64_t samples = 0;
    static uint8_t block[recordblock];
    for (auto _ : state) {
        renderaudio(&tune, block, recordblock);
        benchmark::DoNotOptimize(block);
        samples += recordblock / 4;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(samples) / engine.samplerate, benchmark::Counter::kIsRate);
}
BENCHMARK(render)->ArgsProduct({{1, 3, 8}, {0, 1}, {0, 1}})->ArgNames({"voices", "sid", "contiguous"});

static void unpack(benchmark::State &state)
{
    songbytes::songimage s = songbytes::makesong(songbytes::tune(8, 20000, true), "CYN", true, true);
    std::vector<uint8_t> out(s.unpackedsize);
    for (auto _ : state) {
        int64_t made = depack(s.area.data(), s.area.size(), out.data(), out.size());
        if (made != int64_t(out.size()))
            abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(unpack);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
