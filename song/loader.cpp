#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "song/depack.h"
#include "song/probe.h"
#include "song/song.h"
#include "song/songfile.h"

// Song buffers are filled at once, so they are not cleared first. The web
// page's C++ library predates make_unique_for_overwrite; a plain new[]
// leaves the bytes as uncleared.
#ifdef __cpp_lib_smart_ptr_for_overwrite
using std::make_unique_for_overwrite;
#else
template <class T> std::unique_ptr<T> make_unique_for_overwrite(size_t size)
{
    return std::unique_ptr<T>(new std::remove_extent_t<T>[size]);
}
#endif

// Every outcome is named, with no default, so that a new one without its
// text does not compile (-Wswitch). A number that names no outcome (the
// library's callers pass any status) falls through to none.
const char *rejectiontext(songoutcome outcome)
{
    switch (outcome) {
    case songoutcome::accepted: break;
    case songoutcome::notasong: return "?No SID-DUMP file  ERROR";
    case songoutcome::packedsizemissing: return "?Compressed Data  ERROR";
    case songoutcome::unpackingfailed: return "?Decompression  ERROR";
    case songoutcome::badvoicecount: break;  // the player says nothing of it
    case songoutcome::truncated: return "?Truncated Header  ERROR";
    case songoutcome::noframerate: return "?Frame Rate 0  ERROR";
    case songoutcome::noframes: return "?No Frame Data  ERROR";
    case songoutcome::overlimit: break;  // the reader that set the limit says it
    }
    return nullptr;
}

// Past the limit, the song is more than any song can be.
static int readstream(songrec &s, int fd)
{
    uint32_t size = 0, room = 1 << 16;
    auto data = make_unique_for_overwrite<uint8_t[]>(room);
    for (;;) {
        if (size == room) {
            if (room == streamlimit)
                return songtoolarge;
            room = std::min(2 * room, streamlimit);
            auto more = make_unique_for_overwrite<uint8_t[]>(room);
            memcpy(more.get(), data.get(), size);
            data = std::move(more);
        }
        const int64_t got = readsonginput(fd, data.get() + size, room - size);
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        size += uint32_t(got);
    }
    s.data = std::move(data);
    s.datasize = size;
    return 0;
}

// Reads count bytes at to, short only at the end of the file: the count
// read, or -1 with errno.
static int64_t readfully(int fd, uint8_t *to, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const int64_t got = readsonginput(fd, to + done, count - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += uint32_t(got);
    }
    return done;
}

// A regular file is read in one piece of its full length; a file that
// shrinks meanwhile is cut short. Its first bytes are looked at before
// the rest, so a file that is not a song, however large, is refused at
// once: only those bytes are kept, which is all the checks need to say so.
static int readfile(songrec &s, int fd, uint64_t length)
{
    uint8_t head[headersize];
    const int64_t got = readfully(fd, head, uint32_t(std::min<uint64_t>(length, headersize)));
    if (got < 0)
        return errno;
    if (!hassignature(head, size_t(got))) {
        auto data = make_unique_for_overwrite<uint8_t[]>(headersize);
        memcpy(data.get(), head, size_t(got));
        s.data = std::move(data);
        s.datasize = uint32_t(got);
        return got < int64_t(std::min<uint64_t>(length, headersize)) ? songcutshort : 0;
    }
    if (length > UINT32_MAX)
        return songtoolarge;  // more than a song buffer can describe
    const uint32_t size = uint32_t(length);
    auto data = make_unique_for_overwrite<uint8_t[]>(size);
    memcpy(data.get(), head, size_t(got));
    const int64_t rest = readfully(fd, data.get() + got, size - uint32_t(got));
    if (rest < 0)
        return errno;
    if (rest < size - got)
        return songcutshort;
    s.data = std::move(data);
    s.datasize = size;
    return 0;
}

int readsong(songrec &s)
{
    songinputrec in;
    const int fd = opensonginput(s.filename.c_str(), in);
    if (fd < 0)
        return errno;
    const int read = in.regular ? readfile(s, fd, in.length) : readstream(s, fd);
    if (closesonginput(fd) < 0 && !read)
        return errno;
    return read;
}

void releasesong(songrec &s)
{
    s.data.reset();
    s.datasize = 0;
}

// Replaces the buffer by header, title and the unpacked frame area. Only a
// stream that ends properly and makes exactly the promised number of bytes
// is accepted, and that is known before the new buffer is taken: a lying
// header costs a pass over the stream and nothing more. A stream that keeps
// its promise may still promise more than the reader takes.
static songoutcome unpacksong(songrec &s, const songreading &reading)
{
    const uint64_t total = uint64_t(s.dataoffset) + s.unpackedsize;
    if (total > UINT32_MAX)
        return songoutcome::unpackingfailed;
    const uint8_t *stream = s.data.get() + s.dataoffset;
    const size_t streamlength = s.datasize - s.dataoffset;
    if (depackedsize(stream, streamlength, s.unpackedsize) != s.unpackedsize)
        return songoutcome::unpackingfailed;
    if (s.unpackedsize > reading.framelimit)
        return songoutcome::overlimit;
    if (!reading.frames)
        return songoutcome::accepted;
    auto fresh = make_unique_for_overwrite<uint8_t[]>(total);
    memcpy(fresh.get(), s.data.get(), s.dataoffset);
    const int64_t made = depack(stream, streamlength, fresh.get() + s.dataoffset, s.unpackedsize);
    s.data = std::move(fresh);
    s.datasize = uint32_t(total);
    return made == s.unpackedsize ? songoutcome::accepted : songoutcome::unpackingfailed;
}

songoutcome parsesong(songrec &s, const songreading &reading)
{
    const uint8_t *d = s.data.get();
    for (uint32_t i = 0; i < 4; i++)
        s.magic[i] = i < s.datasize ? d[i] : 0;
    if (!hassignature(d, s.datasize))
        return songoutcome::notasong;
    if (s.datasize < headersize)
        return songoutcome::truncated;
    s.sidmode = d[0] == 'C';

    const uint8_t flags = d[flagsat];
    s.framerate = get16(d + framerateat);
    s.loopframe = get32(d + loopframeat);
    s.titlelen = get16(d + titlelenat);
    s.unpackedsize = get32(d + unpackedsizeat);
    s.dataoffset = headersize + s.titlelen;
    if (s.datasize < s.dataoffset)
        return songoutcome::truncated;
    s.title.assign(reinterpret_cast<const char *>(d) + headersize, s.titlelen);
    s.contiguous = flags & contiguousflag;

    uint32_t area = s.datasize - s.dataoffset;
    if (flags & packedflag) {
        if (s.unpackedsize == 0)
            return songoutcome::packedsizemissing;
        if (const songoutcome unpacked = unpacksong(s, reading); unpacked != songoutcome::accepted)
            return unpacked;
        area = s.unpackedsize;
    } else if (area > reading.framelimit) {
        return songoutcome::overlimit;
    }

    s.lastvoice = uint8_t((flags & voicemask) - 1);  // nibble 0 gives 255
    s.framesize = uint8_t((s.lastvoice + 1) * 6);
    if (s.lastvoice > 7)
        return songoutcome::badvoicecount;

    if (s.framerate == 0)
        return songoutcome::noframerate;

    s.framecount = area / s.framesize;
    if (s.framecount == 0)
        return songoutcome::noframes;
    return songoutcome::accepted;
}
