// quortun.so: Audacious plays songs through libquortun. A song cannot be
// played from a piece of it, so every call reads the whole file and opens
// it anew; what goes out is the library's stream, sample for sample the
// player's recording, from the start or from wherever a seek lands.
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <quortun.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#define EXPORT __attribute__((visibility("default")))

namespace {

// Samples a write: one block of the player's recording.
constexpr size_t piece = 4096;

constexpr int samplesperms = QUORTUN_RATE / 1000;

// The library takes nothing larger; reading stops one byte past it, so
// that it still says why.
constexpr uint64_t largestsong = uint64_t(1) << 32;

const char *const extensions[] = {"sng", nullptr};
const char *const mimetypes[] = {"audio/x-quortun-song", nullptr};

// A song's header as the desktop's file type tells one by content:
// signature, 1 to 8 voices, only the flags that mean something, and a zero
// byte among the numbers, which text never has. Audacious asks this of any
// file it probes by content, so a few bytes must do.
bool issongheader(const unsigned char *h)
{
    const bool signature = (h[0] == 'S' || h[0] == 'C') && h[1] == 'Y' && h[2] == 'N';
    const int voices = h[3] & 0x0F;
    return signature && voices >= 1 && voices <= 8 && !(h[3] & 0xA0) &&
           std::find(h + 4, h + 16, 0) != h + 16;
}

// The whole file, read by pieces: VFSFile::read_all stops at 16 MiB, and a
// stream has no size to ask for.
std::vector<char> readwhole(VFSFile &file)
{
    std::vector<char> data;
    if (file.ftell() != 0 && file.fseek(0, VFS_SEEK_SET) != 0)
        return data;
    const size_t step = 1 << 20;
    while (data.size() <= largestsong) {
        const size_t had = data.size();
        data.resize(had + step);
        const int64_t got = file.fread(data.data() + had, 1, step);
        data.resize(had + std::max<int64_t>(got, 0));
        if (got <= 0)
            break;
    }
    return data;
}

// The song opened by the library, or null with the player's reason logged.
quortun *opensong(const char *filename, VFSFile &file)
{
    const std::vector<char> data = readwhole(file);
    int status = QUORTUN_OK;
    quortun *q = quortun_open(data.data(), data.size(), &status);
    if (!q)
        AUDERR("%s: %s\n", filename, quortun_status_text(status));
    return q;
}

int milliseconds(uint64_t samples)
{
    return int(std::min<uint64_t>((samples + samplesperms / 2) / samplesperms, INT_MAX));
}

}  // namespace

class songplugin : public InputPlugin {
public:
    static constexpr PluginInfo info = {
        .name = "quortun songs",
        .domain = "quortun",
        .about = "Plays synthesizer songs (.sng) with quortun's integer synthesizer, "
                 "exactly as the quortun player records them.",
        .prefs = nullptr,
        .flags = 0,
    };

    constexpr songplugin() : InputPlugin(info, InputInfo().with_exts(extensions).with_mimes(mimetypes)) {}

    bool is_our_file(const char *, VFSFile &file) override
    {
        unsigned char header[16];
        return file.fread(header, 1, sizeof header) == sizeof header && issongheader(header);
    }

    // The length is the stream's, which ends at the recording's last block,
    // so that a seek anywhere Audacious shows lands inside the stream.
    bool read_tag(const char *filename, VFSFile &file, Tuple &tuple, Index<char> *) override
    {
        quortun *q = opensong(filename, file);
        if (!q)
            return false;
        quortun_info info{};
        quortun_get_info(q, &info);
        if (info.title_utf8[0])
            tuple.set_str(Tuple::Title, info.title_utf8);
        tuple.set_int(Tuple::Length, milliseconds(quortun_length(q)));
        tuple.set_str(Tuple::Codec, info.sid_style ? "quortun song (CYN)" : "quortun song (SYN)");
        tuple.set_int(Tuple::Channels, QUORTUN_CHANNELS);
        quortun_close(q);
        return true;
    }

    // A seek past the end ends the stream, as reaching the end does.
    bool play(const char *filename, VFSFile &file) override
    {
        quortun *q = opensong(filename, file);
        if (!q)
            return false;
        const uint64_t length = quortun_length(q);
        std::vector<int16_t> samples(QUORTUN_CHANNELS * piece);
        set_stream_bitrate(QUORTUN_RATE * QUORTUN_CHANNELS * 16);
        open_audio(FMT_S16_LE, QUORTUN_RATE, QUORTUN_CHANNELS);
        while (!check_stop()) {
            const int seek = check_seek();
            if (seek >= 0)
                quortun_seek(q, std::min<uint64_t>(uint64_t(seek) * samplesperms, length));
            const size_t got = quortun_render(q, samples.data(), piece);
            if (got == 0)
                break;
            write_audio(samples.data(), int(got * QUORTUN_CHANNELS * sizeof(int16_t)));
        }
        quortun_close(q);
        return true;
    }
};

EXPORT songplugin aud_plugin_instance;
