// quortun.so: Audacious plays songs through libquortun. A song cannot be
// played from a piece of it, so every call reads the whole file and opens
// it anew; what goes out is the library's stream, sample for sample the
// player's recording, from the start or from wherever a seek lands.
//
// Audacious calls in with whatever a playlist names, a device or a FIFO as
// well, and plays on one thread, which the next song and Audacious's end
// wait for. So no read goes past what the library would take, a seek looks
// for a stop or a newer seek after every step of its way, and nothing
// thrown leaves an entry point: Audacious has no handler for it and would
// end (SIGABRT, the playlist lost).
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <quortun.h>

#include <cxxabi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#define EXPORT __attribute__((visibility("default")))

namespace {

// Samples a write: one block of the player's recording.
constexpr size_t writesamples = 4096;

// Samples a seek renders before it looks again for a stop or a newer
// seek: 5.5 s of sound, a few milliseconds of work (some tens under the
// sanitizers).
constexpr uint64_t seekstep = uint64_t(1) << 18;

constexpr int samplesperms = QUORTUN_RATE / 1000;

constexpr size_t headsize = 16;

// A file without a size is read one byte past the library's limit, so
// that the library still says why; the room for it grows from this.
constexpr size_t firstroom = size_t(1) << 20;
constexpr size_t streamlimit = QUORTUN_LIMIT + 1;

const char *const extensions[] = {"sng", nullptr};
const char *const mimetypes[] = {"audio/x-quortun-song", nullptr};

// Up to count bytes at to, fewer only at the end of the file (or at a
// failure): a VFSFile may give less than asked before its end (a probe
// buffer gives what it holds, then reads on).
size_t readsome(VFSFile &file, char *to, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const int64_t got = file.fread(to + done, 1, int64_t(count - done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

// The size of a regular file, or QUORTUN_UNKNOWN_SIZE. Audacious's local
// files say 0 for a device (its end is where a seek to the end lands) and
// fail for a FIFO, and another transport's size may be a guess, so only a
// regular file's size is believed (and only its size asked for).
uint64_t knownsize(const char *filename, VFSFile &file)
{
    if (!VFSFile::test_file(filename, VFS_IS_REGULAR))
        return QUORTUN_UNKNOWN_SIZE;
    const int64_t size = file.fsize();
    return size < 0 ? QUORTUN_UNKNOWN_SIZE : uint64_t(size);
}

// The song's bytes as quortun_open is to have them, or the status that
// says why there are none. The header first: the probe turns away what is
// no song, or too large, before anything is set aside. Then a regular file
// is read once to its known size; anything else (a device, a FIFO, a
// stream) only to one byte past the library's limit, in room that grows as
// the bytes come.
int readsong(const char *filename, VFSFile &file, std::vector<char> &data)
{
    const uint64_t size = knownsize(filename, file);
    const bool stream = size == QUORTUN_UNKNOWN_SIZE;
    char head[headsize];
    const size_t asked = stream ? headsize : size_t(std::min<uint64_t>(size, headsize));
    const size_t had = readsome(file, head, asked);
    // A file that ends before its header (or before the size it gave) is
    // all there: the probe judges that.
    const bool ended = had < asked;
    const int probed = quortun_probe(head, had, ended ? had : size);
    if (probed != QUORTUN_OK)
        return probed;

    // Doubling room for a stream, but straight to the most at the end, so
    // that the last step does not set aside twice the limit.
    const size_t most = ended ? had : stream ? streamlimit : size_t(size);  // the probe has held size to the limit
    size_t room = stream ? std::min(firstroom, most) : most;
    data.reserve(room);
    data.assign(head, head + had);
    for (;;) {
        const size_t at = data.size();
        data.resize(room);
        data.resize(at + readsome(file, data.data() + at, room - at));
        if (data.size() < room || room == most)
            break;  // the end of the file, or as much as is taken
        room = 2 * room + firstroom > most ? most : 2 * room;
        data.reserve(room);
    }
    return QUORTUN_OK;
}

struct closer {
    void operator()(quortun *q) const { quortun_close(q); }
};
using song = std::unique_ptr<quortun, closer>;

// The song opened by the library, or null with the reason logged.
song songfromfile(const char *filename, VFSFile &file)
{
    if (file.ftell() != 0 && file.fseek(0, VFS_SEEK_SET) != 0) {
        AUDERR("%s: its start cannot be read again\n", filename);
        return nullptr;
    }
    std::vector<char> data;
    int status = readsong(filename, file, data);
    song q;
    if (status == QUORTUN_OK)
        q.reset(quortun_open(data.data(), data.size(), &status));
    if (!q)
        AUDERR("%s: %s\n", filename, quortun_status_text(status));
    return q;
}

// What an entry point says when something was thrown inside it: false,
// with the reason in the log. A thread's cancellation is no failure and
// goes on its way.
bool refused(const char *filename)
{
    try {
        throw;
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (const std::bad_alloc &) {
        AUDERR("%s: out of memory\n", filename);
    } catch (const std::exception &e) {
        AUDERR("%s: %s\n", filename, e.what());
    } catch (...) {
        AUDERR("%s: failed\n", filename);
    }
    return false;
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

    bool is_our_file(const char *filename, VFSFile &file) override
    {
        try {
            // A song's header as the desktop's file type tells one by
            // content: Audacious asks this of any file it probes by
            // content, so the header must do.
            unsigned char header[headsize];
            return file.fread(header, 1, sizeof header) == sizeof header &&
                   quortun_probe_content(header, sizeof header) == QUORTUN_CONTENT_SONG;
        } catch (...) {
            return refused(filename);
        }
    }

    // The length is the stream's, which ends at the recording's last block,
    // so that a seek anywhere Audacious shows lands inside the stream.
    bool read_tag(const char *filename, VFSFile &file, Tuple &tuple, Index<char> *) override
    {
        try {
            const song q = songfromfile(filename, file);
            if (!q)
                return false;
            quortun_info info{};
            quortun_get_info(q.get(), &info);
            if (info.title_utf8[0])
                tuple.set_str(Tuple::Title, info.title_utf8);
            tuple.set_int(Tuple::Length, milliseconds(quortun_length(q.get())));
            tuple.set_str(Tuple::Codec, info.sid_style ? "quortun song (CYN)" : "quortun song (SYN)");
            tuple.set_int(Tuple::Channels, QUORTUN_CHANNELS);
            return true;
        } catch (...) {
            return refused(filename);
        }
    }

    // A seek goes in steps, each followed by a look for a stop or a newer
    // seek, which then goes on from where this one has come. A seek past
    // the end ends the stream, as reaching the end does.
    bool play(const char *filename, VFSFile &file) override
    {
        try {
            const song q = songfromfile(filename, file);
            if (!q)
                return false;
            const uint64_t length = quortun_length(q.get());
            std::vector<int16_t> samples(QUORTUN_CHANNELS * writesamples);
            set_stream_bitrate(QUORTUN_RATE * QUORTUN_CHANNELS * 16);
            open_audio(FMT_S16_LE, QUORTUN_RATE, QUORTUN_CHANNELS);
            bool seeking = false;
            uint64_t target = 0;
            while (!check_stop()) {
                const int seek = check_seek();
                if (seek >= 0) {
                    target = std::min<uint64_t>(uint64_t(seek) * samplesperms, length);
                    seeking = true;
                }
                if (seeking) {
                    const int status = quortun_seek_step(q.get(), target, seekstep);
                    if (status == QUORTUN_SEEKING)
                        continue;
                    seeking = false;
                    if (status != QUORTUN_OK) {
                        AUDERR("%s: %s\n", filename, quortun_status_text(status));
                        return false;
                    }
                }
                const size_t got = quortun_render(q.get(), samples.data(), writesamples);
                if (got == 0)
                    break;
                write_audio(samples.data(), int(got * QUORTUN_CHANNELS * sizeof(int16_t)));
            }
            return true;
        } catch (...) {
            return refused(filename);
        }
    }
};

EXPORT songplugin aud_plugin_instance;
