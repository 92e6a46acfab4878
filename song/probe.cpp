#include "song/probe.h"

#include <algorithm>
#include <cstring>

bool hassignature(const uint8_t *head, size_t count)
{
    return count >= 3 && (!memcmp(head, "SYN", 3) || !memcmp(head, "CYN", 3));
}

bool songbycontent(const uint8_t *head, size_t count)
{
    if (count < headersize || !hassignature(head, count))
        return false;
    const uint8_t flags = head[flagsat];
    const unsigned voices = flags & voicemask;
    return voices >= 1 && voices <= 8 && !(flags & spareflags) &&
           memchr(head + flagsat + 1, 0, headersize - flagsat - 1);
}

// Tab to carriage return are the controls text holds.
bool maybesong(const uint8_t *head, size_t count)
{
    if (!hassignature(head, count))
        return false;
    const uint8_t *end = head + std::min<size_t>(count, headersize);
    return std::any_of(head + 3, end, [](uint8_t b) { return b < ' ' && (b < '\t' || b > '\r'); });
}

// quortun_open looks at the file's size before the loader looks at its
// bytes, so the limit comes first.
songoutcome probeheader(const uint8_t *head, size_t count, uint64_t size, uint64_t limit)
{
    if (size != unknownsize && size > limit)
        return songoutcome::overlimit;
    if (!hassignature(head, count))
        return songoutcome::notasong;
    if (count < headersize)
        return size == unknownsize ? songoutcome::accepted : songoutcome::truncated;
    if (size == unknownsize)
        size = limit;  // as much as may come
    if (size < headersize + uint64_t(get16(head + titlelenat)))
        return songoutcome::truncated;
    // Whether a packed stream keeps its promise, within the limit or not,
    // is for parsesong to say, which costs no more than the file.
    if ((head[flagsat] & packedflag) && get32(head + unpackedsizeat) == 0)
        return songoutcome::packedsizemissing;
    return songoutcome::accepted;
}
