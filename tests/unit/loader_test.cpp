// Loading a song: the header checks and their order, unpacking, the frame
// geometry of both layouts and the frame fetch.
#include <gtest/gtest.h>

#include <cstring>

#include "player/tune.h"
#include "song/song.h"
#include "songload.h"
#include "support/packedbits.h"
#include "synth/fetch.h"
#include "synth/sequencer.h"
#include "synth/tables.h"

namespace {

using songbytes::songimage;

// A byte that tells which file offset it was read from (offsets closer than
// 251 never share a value).
uint8_t mark(uint32_t offset)
{
    // The marks start again at 0 every 251 bytes, so mark(228) is 228 and mark(528) is 528 - 502 =
    // 26. The expected registers below are written as marks of file offsets, which makes a wrong
    // offset show as a wrong value.
    return uint8_t(offset % 251);
}

// The caller passes the offset at which the area will lie in the file, 16 bytes of header plus the
// title's length. If the two disagree, every mark is off by the difference and the geometry tests
// compare the wrong offsets.
std::vector<uint8_t> markedarea(uint32_t dataoffset, size_t length)
{
    std::vector<uint8_t> area(length);
    for (size_t j = 0; j < length; j++)
        area[j] = mark(uint32_t(dataoffset + j));
    return area;
}

// Frames whose every register differs from frame to frame and voice to voice.
songbytes::framelist distinctframes(int voices, int count)
{
    // The pitch alone tells frames and voices apart: 0x100 a voice and 1 a frame, so with fewer
    // than 256 frames no two pairs share one. Frame 3 of voice 2 has pitch 0x1234 + 0x200 + 3 =
    // 0x1437.
    songbytes::framelist frames(count, std::vector<voicerec>(voices));
    for (int f = 0; f < count; f++)
        for (int v = 0; v < voices; v++)
            frames[f][v] = {uint16_t(0x1234 + 0x100 * v + f), uint8_t(0x10 + f), uint8_t(0x20 + v),
                            uint8_t(0x30 + f + v), uint8_t(0x40 + 2 * f + v)};
    return frames;
}

// Planted in the registers before a fetch. A voice that still holds all five values afterwards was
// not written.
const voicerec sentinel = {0xBEEF, 0xAA, 0xBB, 0xCC, 0xDD};

// Compares register by register and goes on after a mismatch, so that one failure shows which of
// the five bytes or words came from the wrong place.
void expectregs(const voicerec &got, const voicerec &want, const std::string &where)
{
    EXPECT_EQ(got.pitch, want.pitch) << where;
    EXPECT_EQ(got.pulsewidth, want.pulsewidth) << where;
    EXPECT_EQ(got.control, want.control) << where;
    EXPECT_EQ(got.volume, want.volume) << where;
    EXPECT_EQ(got.cutoff, want.cutoff) << where;
}

// Takes the frame number through playstate, where fetchframe looks for it, and leaves the result
// in voiceregs. A song must have been loaded first, since its geometry decides where the bytes
// come from.
void fetch(uint32_t frame)
{
    // All eight voices are overwritten, not just the song's, so that neither values of an earlier
    // fetch nor writes past the last voice go unnoticed.
    for (voicerec &r : voiceregs)
        r = sentinel;
    playstate.frame = frame;
    fetchframe(tune);
}

// Works on the player's tune, which outlives each test, so the parts that loading and fetching
// touch are reset by hand here.
class loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame lengths expected below are divisions of this rate, such as 48000 / 50 = 960
        // samples.
        engine.samplerate = 48000;
        releasesong(songinfo);
        // A fresh record also clears the counts and layout flags, so that no expectation is met by
        // what an earlier song left.
        songinfo = songrec{};
        std::memset(voiceregs, 0, sizeof voiceregs);
        playstate = playrec{};
        engine.mixlast = 0;
    }
    void TearDown() override { releasesong(songinfo); }
};

// With bit 4 of the flags clear, the frame area is six planes, one for each register byte, and the
// low four bits give three voices. A frame takes 3 x 6 = 18 bytes, so 1800 bytes make 100 frames.
TEST_F(loader, columnlayoutgeometry)
{
    songimage song;
    song.flags = 0x03;
    song.title = "Title";
    song.area = markedarea(21, 1800);
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(songinfo.datasize, 1821u);
    EXPECT_EQ(songinfo.dataoffset, 21u);
    EXPECT_EQ(songinfo.lastvoice, 2);
    EXPECT_EQ(engine.mixlast, 2);
    EXPECT_EQ(songinfo.framesize, 18);
    EXPECT_EQ(songinfo.framecount, 100u);
    EXPECT_FALSE(songinfo.sidmode);
    EXPECT_FALSE(songinfo.contiguous);

    // Voice 2 of frame 7: pitch high byte in plane 0, low byte in plane 1, ...
    fetch(7);
    // A plane is 3 voices x 100 frames = 300 bytes. In the first, voice 2 of frame 7 lies at 21 +
    // 2 x 100 + 7 = 228, and its other bytes follow at steps of 300, up to 1728.
    expectregs(voiceregs[2],
               {uint16_t(mark(228) << 8 | mark(528)), mark(828), mark(1128), mark(1428), mark(1728)},
               "voice 2 frame 7");
    // The fetch must stop at lastvoice: the registers of voices the song lacks keep what they
    // held.
    for (int v = 3; v < 8; v++)
        expectregs(voiceregs[v], sentinel, "voice " + std::to_string(v) + " is not the song's");

    // The first, a middle and the last frame. For frame 99 of voice 2 the first byte is at 320 and
    // the sixth at 1820, the last byte of the 1821-byte file, so both ends of the area are
    // reached.
    for (uint32_t f : {0u, 50u, 99u})
        for (uint32_t v = 0; v < 3; v++) {
            fetch(f);
            uint32_t i = 21 + v * 100 + f;
            expectregs(voiceregs[v],
                       {uint16_t(mark(i) << 8 | mark(i + 300)), mark(i + 600), mark(i + 900),
                        mark(i + 1200), mark(i + 1500)},
                       "voice " + std::to_string(v) + " frame " + std::to_string(f));
        }
}

// The same area as in the column test, but with bit 4 set in the flags: the size and frame count
// stay the same and just the place of each byte changes.
TEST_F(loader, contiguouslayoutgeometry)
{
    songimage song;
    song.flags = 0x13;
    song.title = "Title";
    song.area = markedarea(21, 1800);
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(songinfo.framecount, 100u);
    EXPECT_TRUE(songinfo.contiguous);

    fetch(7);
    // Frame 7 starts at 21 + 7 x 18 = 147 and voice 2 lies 2 x 6 = 12 bytes into it, at 159. The
    // pitch is stored low byte first here, while in columns the plane of high bytes comes first.
    expectregs(voiceregs[2], {uint16_t(mark(160) << 8 | mark(159)), mark(161), mark(162), mark(163), mark(164)},
               "voice 2 frame 7, low pitch byte first");
    expectregs(voiceregs[0], {uint16_t(mark(148) << 8 | mark(147)), mark(149), mark(150), mark(151), mark(152)},
               "voice 0 frame 7");
    expectregs(voiceregs[3], sentinel, "voice 3 is not the song's");
}

TEST_F(loader, onlywholeframescount)
{
    // 1000 / 18 is 55 with 10 bytes left over. The column layout comes last because the fetch
    // after the loop relies on it.
    for (uint8_t flags : {0x13, 0x03}) {
        songimage song;
        song.flags = flags;
        song.title = "Title";
        song.area = markedarea(21, 1000);
        ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
        EXPECT_EQ(songinfo.framecount, 55u) << "flags " << int(flags);
    }
    // Column planes (the last load) are 3 x 55 bytes long; the last 10 bytes are ignored.
    fetch(54);
    // The plane length must come from the whole frames, 3 x 55 = 165, not from 1000 / 6 = 166. The
    // first byte is at 21 + 2 x 55 + 54 = 185 and the second at 350; with planes of 166 it would
    // be sought at 351.
    expectregs(voiceregs[2], {uint16_t(mark(185) << 8 | mark(350)), mark(515), mark(680), mark(845), mark(1010)},
               "voice 2 of the last frame");
}

// The multi-byte fields hold different values in each byte, so a swapped byte order cannot pass.
// The size adds up as 16 + 3 + 12 = 31, and 12 bytes are two frames of one voice.
TEST_F(loader, headerfields)
{
    songimage song;
    song.flags = 0x11;
    song.framerate = 0x0132;
    song.loopframe = 0x0A0B0C0D;  // not checked against the frame count
    song.title = "abc";
    song.unpackedsize = 0x01020304;  // means nothing for an unpacked song
    song.area = std::vector<uint8_t>(12, 0);
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(std::memcmp(songinfo.magic, "SYN\x11", 4), 0);
    EXPECT_EQ(songinfo.framerate, 0x0132);
    EXPECT_EQ(songinfo.loopframe, 0x0A0B0C0Du);
    EXPECT_EQ(songinfo.titlelen, 3);
    EXPECT_EQ(songinfo.title, "abc");
    // The field is kept as read even though bit 6 of the flags, which marks a packed song, is
    // clear.
    EXPECT_EQ(songinfo.unpackedsize, 0x01020304u);
    EXPECT_EQ(songinfo.datasize, 31u);
    EXPECT_EQ(songinfo.framecount, 2u);
    EXPECT_EQ(songinfo.lastvoice, 0);
}

// With no title the frame area follows the header directly, at offset 16.
TEST_F(loader, emptytitle)
{
    songimage song;
    song.flags = 0x11;
    song.area = markedarea(16, 12);
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(songinfo.title, "");
    EXPECT_EQ(songinfo.dataoffset, 16u);
    fetch(0);
    expectregs(voiceregs[0], {uint16_t(mark(17) << 8 | mark(16)), mark(18), mark(19), mark(20), mark(21)},
               "frame 0");
}

TEST_F(loader, titlelongerthansixteenbitsofoffset)
{
    // 16 + 65530 does not fit in 16 bits; the frame area still starts after the title.
    songimage song;
    // Cut to 16 bits, the sum 65546 would become 10, an offset inside the header. The count of one
    // frame would go wrong with it, since the bytes of the title would be taken for frames.
    song.flags = 0x11;
    song.title = std::string(65530, 'T');
    song.area = markedarea(65546, 6);
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(songinfo.dataoffset, 65546u);
    EXPECT_EQ(songinfo.framecount, 1u);
    fetch(0);
    expectregs(voiceregs[0],
               {uint16_t(mark(65547) << 8 | mark(65546)), mark(65548), mark(65549), mark(65550), mark(65551)},
               "frame 0");
}

// The first letter decides the mode, S for native and C for SID-style, and the whole signature is
// compared with case.
TEST_F(loader, signatures)
{
    const struct {
        const char *signature;
        songoutcome outcome;
        bool sidmode;
    } cases[] = {
        {"SYN", songoutcome::accepted, false}, {"CYN", songoutcome::accepted, true},
        {"syn", songoutcome::notasong, false}, {"cyn", songoutcome::notasong, false},
        {"CYn", songoutcome::notasong, false}, {"SYM", songoutcome::notasong, false},
        {"XYN", songoutcome::notasong, false},
    };
    for (const auto &c : cases) {
        songimage song;
        song.signature = c.signature;
        song.flags = 0x11;
        song.area = std::vector<uint8_t>(6, 0);
        EXPECT_EQ(songbytes::load(song), c.outcome) << c.signature;
        // The mode is compared for accepted songs alone; the false in the other rows is a filler.
        if (c.outcome == songoutcome::accepted) {
            EXPECT_EQ(songinfo.sidmode, c.sidmode) << c.signature;
        }
    }
}

// None of these flag bytes has bit 6 set, since that would make the song a packed one and ask for
// an unpacked size. Their low four bits all give three voices.
TEST_F(loader, ignoredflagbits)
{
    // Bits 5 and 7 mean nothing; bit 4 alone picks the layout.
    const struct {
        uint8_t flags;
        bool contiguous;
    } cases[] = {{0xA3, false}, {0xB3, true}, {0x23, false}, {0x93, true}};
    for (const auto &c : cases) {
        songimage song;
        song.flags = c.flags;
        song.area = std::vector<uint8_t>(36, 0);
        ASSERT_EQ(songbytes::load(song), songoutcome::accepted) << "flags " << int(c.flags);
        EXPECT_EQ(songinfo.lastvoice, 2) << "flags " << int(c.flags);
        EXPECT_EQ(songinfo.contiguous, c.contiguous) << "flags " << int(c.flags);
    }
}

// 48000 / 44 is 1090.9 and 48000 / 70 is 685.7; both lose their fraction. A rate of 1 gives the
// longest frame, a whole second.
TEST_F(loader, samplesperframeroundsdown)
{
    const struct {
        uint16_t framerate;
        uint32_t samples;
    } cases[] = {{50, 960}, {60, 800}, {44, 1090}, {70, 685}, {1, 48000}};
    for (const auto &c : cases) {
        songimage song;
        song.flags = 0x11;
        song.framerate = c.framerate;
        song.area = std::vector<uint8_t>(6, 0);
        ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
        EXPECT_EQ(playstate.samplesperframe, c.samples) << "frame rate " << c.framerate;
    }
}

// The engine takes from a song what its checks passed: the voices the
// mixer runs once their count passed, the frame length once the frame rate
// passed too; a song refused before either leaves the engine as it was.
TEST_F(loader, theenginetakeswhatthecheckspassed)
{
    // Each refused row fails at one check and is sound in those before it. The bad voice count
    // comes with 54 bytes, a whole frame for nine voices, and the row without frames has 11 bytes
    // where two voices need 12.
    const struct {
        const char *why;
        uint8_t flags;
        uint16_t framerate;
        size_t area;
        songoutcome outcome;
        uint8_t mixlast;
        uint32_t samplesperframe;
    } cases[] = {
        {"not a song", 0x13, 50, 18, songoutcome::notasong, 5, 1234},
        {"a bad voice count", 0x19, 50, 54, songoutcome::badvoicecount, 5, 1234},
        {"no frame rate", 0x13, 0, 18, songoutcome::noframerate, 2, 1234},
        {"no frames", 0x12, 60, 11, songoutcome::noframes, 1, 800},
        {"accepted", 0x14, 50, 24, songoutcome::accepted, 3, 960},
    };
    for (const auto &c : cases) {
        // No song in the table yields 5 or 1234, so finding them after the load proves that the
        // field was not written. They are planted again for each case because an earlier one may
        // have replaced them.
        engine.mixlast = 5;
        playstate.samplesperframe = 1234;
        songimage song;
        // The signature follows from the expected outcome, which keeps the other rows from failing
        // at this first check.
        song.signature = c.outcome == songoutcome::notasong ? "SYX" : "SYN";
        song.flags = c.flags;
        song.framerate = c.framerate;
        song.area = std::vector<uint8_t>(c.area, 0);
        EXPECT_EQ(songbytes::load(song), c.outcome) << c.why;
        EXPECT_EQ(engine.mixlast, c.mixlast) << c.why;
        EXPECT_EQ(playstate.samplesperframe, c.samplesperframe) << c.why;
    }
}

// Three voices over four frames take 72 bytes, which is the unpacked size the header must promise.
// Bit 6 marks the song as packed, and bit 4 describes the layout of the bytes after unpacking.
TEST_F(loader, packedsongsunpackbeforethegeometry)
{
    auto frames = distinctframes(3, 4);
    const struct {
        uint8_t flags;
        std::vector<uint8_t> plain;
        bool contiguous;
    } cases[] = {{0x53, songbytes::contiguous(frames), true}, {0x43, songbytes::columns(frames), false}};
    for (const auto &c : cases) {
        songimage song;
        song.flags = c.flags;
        song.title = "packed";
        song.unpackedsize = 72;
        song.area = packliterals(c.plain);
        std::vector<uint8_t> file = song.bytes();
        ASSERT_EQ(songbytes::load(file), songoutcome::accepted) << "flags " << int(c.flags);
        EXPECT_EQ(songinfo.datasize, 22u + 72u);
        // The flags byte is among these 22, so bit 6 stays set in an unpacked song. It cannot be
        // used to tell whether the frames in memory are still packed.
        EXPECT_EQ(std::memcmp(songinfo.data.get(), file.data(), 22), 0) << "header and title kept";
        EXPECT_EQ(std::memcmp(songinfo.data.get() + 22, c.plain.data(), 72), 0);
        EXPECT_EQ(songinfo.title, "packed");
        EXPECT_EQ(songinfo.framecount, 4u);
        EXPECT_EQ(songinfo.contiguous, c.contiguous);
        for (uint32_t f = 0; f < 4; f++) {
            fetch(f);
            for (int v = 0; v < 3; v++)
                expectregs(voiceregs[v], frames[f][v], "frame " + std::to_string(f));
        }
    }
}

TEST_F(loader, packedstreamwithmatches)
{
    // abcabcabcabc: two frames of one voice; frame 1 is "abcabc".
    songimage song;
    song.flags = 0x51;
    song.unpackedsize = 12;
    song.area = {0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00, 0xFF, 0xFF};  // junk after the end mark
    // Seven stream bytes and two of junk follow the header, yet the song ends up as 16 + 12 = 28
    // bytes: its size comes from the promise, not from the file's length.
    ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
    EXPECT_EQ(songinfo.datasize, 28u);
    EXPECT_EQ(songinfo.framecount, 2u);
    fetch(1);
    // Frame 1 covers bytes 6 to 11 of the unpacked area. The pitch has its low byte first, so 'a'
    // and 'b' make 0x6261.
    expectregs(voiceregs[0], {uint16_t('b' << 8 | 'a'), 'c', 'a', 'b', 'c'}, "frame 1");
}

// A stream that makes more than promised is refused just like one that makes less; neither is cut
// short or padded.
TEST_F(loader, packedlengthmustmatchexactly)
{
    std::vector<uint8_t> plain = songbytes::contiguous(distinctframes(3, 4));
    for (uint32_t size : {71u, 73u}) {
        songimage song;
        song.flags = 0x53;
        song.unpackedsize = size;
        song.area = packliterals(plain);
        EXPECT_EQ(songbytes::load(song), songoutcome::unpackingfailed) << "promised " << size << " of 72";
    }
}

// The voice nibble is 0, but the refusal comes after the song was rebuilt as 18 bytes of header
// and title plus 12 of frames. A refused load can therefore leave songinfo partly filled.
TEST_F(loader, voicecountischeckedafterunpacking)
{
    songimage song;
    song.flags = 0x40;
    song.title = "xy";
    song.unpackedsize = 12;
    song.area = {0x61, 0x2B, 0x62, 0x63, 0x03, 0xB0, 0x00};
    EXPECT_EQ(songbytes::load(song), songoutcome::badvoicecount);
    EXPECT_EQ(songinfo.datasize, 18u + 12u) << "the stream was unpacked first";
}

// A header's promise alone sets nothing aside: a stream that makes less
// than it says is found out before the buffer for the promise is taken,
// so the file's own buffer is still the song's.
TEST_F(loader, alyingheaderisrefusedbeforeitsbufferistaken)
{
    songimage song;
    song.flags = 0x53;
    // Large, but 16 + 0xF0000000 still fits in 32 bits, so the refusal has to come from counting
    // what the stream makes, 72 bytes, and not from an overflowing sum.
    song.unpackedsize = 0xF0000000;
    song.area = packliterals(songbytes::contiguous(distinctframes(3, 4)));
    const uint32_t filesize = uint32_t(song.bytes().size());
    EXPECT_EQ(songbytes::load(song), songoutcome::unpackingfailed);
    EXPECT_EQ(songinfo.datasize, filesize);
}

// What a reader asks beyond the checks: a bound on the frame area, looked
// at where unpacking is (after a missing packed size and after the stream
// is found to keep its promise, so that a broken song is called what the
// player calls it), and whether it needs the frames at all.
TEST_F(loader, readersboundorskiptheframes)
{
    // The stream makes 72 bytes whatever size is passed, so any other number gives a header whose
    // promise is broken.
    auto packed = [](uint32_t unpackedsize) {
        songimage s;
        s.flags = 0x53;
        s.unpackedsize = unpackedsize;
        s.area = packliterals(songbytes::contiguous(distinctframes(3, 4)));
        return s.bytes();
    };
    songimage plain;
    plain.flags = 0x13;
    plain.area = songbytes::contiguous(distinctframes(3, 4));
    // The limit counts the frame area without the header: 72 is enough for a song of 88 bytes.
    // Where the frames are not wanted, datasize stays that of the packed file, while the frame
    // count is still 4, from 72 / 18.
    const struct {
        const char *why;
        std::vector<uint8_t> bytes;
        songreading reading;
        songoutcome outcome;
        uint32_t datasize;  // of the song as parsed, 0 for a rejection
    } cases[] = {
        {"packed, at the limit", packed(72), {.framelimit = 72}, songoutcome::accepted, 16 + 72},
        {"packed, over the limit", packed(72), {.framelimit = 71}, songoutcome::overlimit, 0},
        {"a promise over the limit that the stream breaks", packed(1000), {.framelimit = 999},
         songoutcome::unpackingfailed, 0},
        {"stored, at the limit", plain.bytes(), {.framelimit = 72}, songoutcome::accepted, 16 + 72},
        {"stored, over the limit", plain.bytes(), {.framelimit = 71}, songoutcome::overlimit, 0},
        {"no frames: the stream counted, the file kept", packed(72), {.frames = false}, songoutcome::accepted,
         uint32_t(packed(72).size())},
        {"no frames: a stream that makes less", packed(73), {.frames = false}, songoutcome::unpackingfailed, 0},
        {"no frames, a stored song as it is", plain.bytes(), {.frames = false}, songoutcome::accepted, 16 + 72},
    };
    for (const auto &c : cases) {
        // Reading and parsing are done as two steps here because loadsong takes the reading to be
        // tested.
        songbytes::readbytes(c.bytes);
        EXPECT_EQ(loadsong(tune, c.reading), c.outcome) << c.why;
        if (c.outcome != songoutcome::accepted)
            continue;
        EXPECT_EQ(songinfo.datasize, c.datasize) << c.why;
        EXPECT_EQ(songinfo.framecount, 4u) << c.why;
    }
    songimage packedmissing;
    packedmissing.flags = 0x53;
    packedmissing.unpackedsize = 0;
    songbytes::readbytes(packedmissing.bytes());
    EXPECT_EQ(loadsong(tune, {.framelimit = 0}), songoutcome::packedsizemissing) << "a missing size comes first";
    EXPECT_EQ(rejectiontext(songoutcome::overlimit), nullptr) << "the reader that set the limit says it";
}

// Works on its own copy, so the caller's bytes keep their length.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

TEST_F(loader, rejectionsintheirorder)
{
    // Starts from a song that would be accepted, two frames of three voices, and applies one
    // change to it. What the change does is then the sole reason for the outcome.
    auto song = [](auto change) {
        songimage s;
        s.flags = 0x13;
        s.area = std::vector<uint8_t>(36, 0);
        change(s);
        return s.bytes();
    };
    // Static so that the lambdas below, which capture nothing, can name it.
    static const std::vector<uint8_t> brokenstream = {0x61, 0x80, 0x00};  // reuse before any offset
    // The rows pin the order of the checks: signature, header and title length, packed size,
    // unpacking, voice count, frame rate, frames. A row with several faults expects the one
    // checked first, so moving a check in the loader fails here.
    const struct {
        const char *why;
        std::vector<uint8_t> bytes;
        songoutcome outcome;
    } cases[] = {
        {"empty file", {}, songoutcome::notasong},
        {"two bytes", {'S', 'Y'}, songoutcome::notasong},
        {"bad signature beats every other fault",
         song([](songimage &s) {
             s.signature = "SYX";
             s.flags = 0x40;
             s.framerate = 0;
             s.area.clear();
         }),
         songoutcome::notasong},
        {"ten bytes of header", cut(song([](songimage &) {}), 10), songoutcome::truncated},
        {"one byte short of the header", cut(song([](songimage &) {}), 15), songoutcome::truncated},
        {"title longer than the file",
         song([](songimage &s) {
             // Set apart from the title itself: the header promises 40 bytes, which would end at
             // 56, but the file stops after 16 + 5 = 21.
             s.titlelen = 40;
             s.title = "short";
             s.area.clear();
         }),
         songoutcome::truncated},
        {"truncated beats the packed checks",
         song([](songimage &s) {
             s.flags = 0x40;
             s.titlelen = 4;
             s.area.clear();
         }),
         songoutcome::truncated},
        {"header and title only: no frames",
         song([](songimage &s) {
             // The file ends exactly where the title does, at byte 20. That is no truncation, just
             // a frame area of length 0.
             s.title = "abcd";
             s.area.clear();
         }),
         songoutcome::noframes},
        {"packed without a size", song([](songimage &s) { s.flags = 0x53; }), songoutcome::packedsizemissing},
        {"packed size missing beats the voice count", song([](songimage &s) { s.flags = 0x40; }),
         songoutcome::packedsizemissing},
        {"broken stream",
         song([](songimage &s) {
             s.flags = 0x53;
             s.unpackedsize = 36;
             s.area = brokenstream;
         }),
         songoutcome::unpackingfailed},
        {"unpacking beats the voice count and the frame rate",
         song([](songimage &s) {
             s.flags = 0x40;
             s.framerate = 0;
             s.unpackedsize = 36;
             s.area = brokenstream;
         }),
         songoutcome::unpackingfailed},
        {"header plus unpacked size beyond 32 bits",
         song([](songimage &s) {
             // 16 + 100 + 0xFFFFFFF0 is 2^32 + 100. Kept in 32 bits it would wrap to 100, a buffer
             // smaller than the header and title that have to go into it.
             s.flags = 0x53;
             s.title = std::string(100, 't');
             s.unpackedsize = 0xFFFFFFF0;
             s.area = packliterals(std::vector<uint8_t>(36, 1));
         }),
         songoutcome::unpackingfailed},
        {"unpacked size 2^32 - 1",
         song([](songimage &s) {
             // The largest size the field can hold: with the header it comes to 2^32 + 15, which
             // would wrap to 15.
             s.flags = 0x53;
             s.unpackedsize = 0xFFFFFFFF;
             s.area = packliterals(std::vector<uint8_t>(36, 1));
         }),
         songoutcome::unpackingfailed},
        {"voice nibble 0", song([](songimage &s) { s.flags = 0x10; }), songoutcome::badvoicecount},
        {"voice nibble 9", song([](songimage &s) { s.flags = 0x19; }), songoutcome::badvoicecount},
        {"voice nibble 15", song([](songimage &s) { s.flags = 0x0F; }), songoutcome::badvoicecount},
        {"voice count beats frame rate and frames",
         song([](songimage &s) {
             s.flags = 0x10;
             s.framerate = 0;
             s.area.clear();
         }),
         songoutcome::badvoicecount},
        {"frame rate 0", song([](songimage &s) { s.framerate = 0; }), songoutcome::noframerate},
        {"frame rate beats frames",
         song([](songimage &s) {
             s.framerate = 0;
             s.area.clear();
         }),
         songoutcome::noframerate},
        {"one byte short of a frame", song([](songimage &s) { s.area.resize(17); }), songoutcome::noframes},
        {"exactly one frame", song([](songimage &s) { s.area.resize(18); }), songoutcome::accepted},
        {"eight voices", song([](songimage &s) { s.flags = 0x18; s.area.resize(48); }), songoutcome::accepted},
    };
    // The last rows mark the edge of a frame: 17 bytes are too few for three voices and 18 are
    // enough, as 48 are for eight.
    for (const auto &c : cases)
        EXPECT_EQ(songbytes::load(c.bytes), c.outcome) << c.why;
}

// The player's messages are compared to the letter, the two spaces before ERROR included.
TEST_F(loader, rejectiontexts)
{
    EXPECT_STREQ(rejectiontext(songoutcome::notasong), "?No SID-DUMP file  ERROR");
    EXPECT_STREQ(rejectiontext(songoutcome::packedsizemissing), "?Compressed Data  ERROR");
    EXPECT_STREQ(rejectiontext(songoutcome::unpackingfailed), "?Decompression  ERROR");
    EXPECT_STREQ(rejectiontext(songoutcome::truncated), "?Truncated Header  ERROR");
    EXPECT_STREQ(rejectiontext(songoutcome::noframerate), "?Frame Rate 0  ERROR");
    EXPECT_STREQ(rejectiontext(songoutcome::noframes), "?No Frame Data  ERROR");
    // A bad voice count is refused without a text, so a null result does not mean that the song
    // was accepted; callers have to look at the outcome and be ready for null.
    EXPECT_EQ(rejectiontext(songoutcome::badvoicecount), nullptr);
    EXPECT_EQ(rejectiontext(songoutcome::accepted), nullptr);
    EXPECT_EQ(rejectiontext(songoutcome(200)), nullptr) << "a number that names no outcome";
}

TEST_F(loader, fetchbeyondthelastframecopiesnothing)
{
    for (uint8_t flags : {0x03, 0x13}) {
        songimage song;
        song.flags = flags;
        song.area = markedarea(16, 5 * 18);
        ASSERT_EQ(songbytes::load(song), songoutcome::accepted);
        ASSERT_EQ(songinfo.framecount, 5u);
        // Frame 5 is the first past the end. 0x0E38E38F x 18 is 2^32 + 14, which in 32 bits wraps
        // to 14, back inside the 90-byte area. The frame number itself must be checked against the
        // count, before any offset is computed from it.
        for (uint32_t frame : {5u, 6u, 1000u, 0x0E38E38Fu, 0xFFFFFFFFu}) {
            fetch(frame);
            for (int v = 0; v < 8; v++)
                expectregs(voiceregs[v], sentinel, "flags " + std::to_string(flags) + " frame " +
                                                       std::to_string(frame) + " voice " + std::to_string(v));
        }
    }
}

// The second file is much shorter, 46 bytes after 616, so a size or buffer left from the first
// would show.
TEST_F(loader, readsongtakesthewholefileandreplacesthelastone)
{
    songimage first;
    first.flags = 0x11;
    first.area = std::vector<uint8_t>(600, 7);
    songbytes::readbytes(first.bytes());
    // Reading alone already sets datasize to the file's length, before anything is parsed.
    EXPECT_EQ(songinfo.datasize, 616u);

    songimage second;
    second.signature = "CYN";
    second.flags = 0x12;
    second.title = "second";
    second.area = markedarea(22, 24);
    std::vector<uint8_t> bytes = second.bytes();
    songbytes::readbytes(bytes);
    ASSERT_EQ(songinfo.datasize, bytes.size());
    EXPECT_EQ(std::memcmp(songinfo.data.get(), bytes.data(), bytes.size()), 0);

    releasesong(songinfo);
    EXPECT_EQ(songinfo.data.get(), nullptr);
    releasesong(songinfo);  // a second release has nothing to free
    EXPECT_EQ(songinfo.data.get(), nullptr);
}

}  // namespace
