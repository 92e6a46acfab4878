// Seeking speed through the library. Not a test: run it by hand (scripts/bench)
// and read the figures.
//
//   seekbench SONG [MINUTES]
//
// plays SONG with as many repeats as make its stream MINUTES long at least
// (30 unless given) and prints what a seek costs: the first seek into a song
// just opened, each target on a new instance, averaged and at most over
// targets spread across the stream and its last sample; and a later seek, to
// the same targets in a scattered order on one instance that has sought
// before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "quortun.h"

namespace {

constexpr int spread = 24;  // targets

std::vector<char> readsong(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

quortun *opensong(const std::vector<char> &song, uint32_t loops)
{
    int status = 0;
    quortun *q = quortun_open(song.data(), song.size(), &status);
    if (!q || quortun_set_loops(q, loops) != QUORTUN_OK) {
        std::fprintf(stderr, "seekbench: %s\n", quortun_status_text(status));
        std::exit(1);
    }
    return q;
}

double secondsof(quortun *q, uint64_t target)
{
    const auto start = std::chrono::steady_clock::now();
    if (quortun_seek(q, target) != QUORTUN_OK || quortun_tell(q) != target) {
        std::fprintf(stderr, "seekbench: the seek to %llu failed\n", static_cast<unsigned long long>(target));
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char *what, const std::vector<double> &costs)
{
    double sum = 0, most = 0;
    for (double c : costs) {
        sum += c;
        most = std::max(most, c);
    }
    std::printf("%s: %.4f s on average, %.4f s at most, over %zu targets\n", what, sum / double(costs.size()), most,
                costs.size());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: seekbench SONG [MINUTES]\n");
        return 2;
    }
    const std::vector<char> song = readsong(argv[1]);
    const uint64_t minutes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 30;

    quortun *q = opensong(song, 0);
    quortun_info info{};
    quortun_get_info(q, &info);
    const uint64_t wanted = minutes * 60 * QUORTUN_RATE;
    uint32_t loops = 0;
    while (quortun_length(q) < wanted && loops < 65535)
        quortun_set_loops(q, ++loops);
    const uint64_t length = quortun_length(q);
    quortun_close(q);

    std::vector<uint64_t> targets;
    for (int i = 0; i < spread; i++)
        targets.push_back(length * (2 * uint64_t(i) + 1) / (2 * spread) + uint64_t(i) * 977);
    targets.push_back(length - 1);

    std::printf("%s: %d voices, %s, %u repeats, %.1f minutes\n", argv[1], info.voices,
                info.sid_style ? "SID-style" : "native", loops, double(length) / QUORTUN_RATE / 60);
    std::vector<double> first;
    for (uint64_t target : targets) {
        quortun *fresh = opensong(song, loops);
        first.push_back(secondsof(fresh, target));
        quortun_close(fresh);
    }
    report("first seek into a song just opened", first);

    quortun *later = opensong(song, loops);
    secondsof(later, length / 3);
    std::vector<double> again;
    for (int i = 0; i < int(targets.size()); i++)
        again.push_back(secondsof(later, targets[size_t(i * 7 % int(targets.size()))]));
    quortun_close(later);
    report("a later seek", again);
    return 0;
}
