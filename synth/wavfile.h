// The engine's sound as a RIFF/WAVE file: its header, the blocks a
// recording is made of, and the file it goes into. Nothing a user owns is
// lost to that file:
//
// - A path that names a place in a directory gets a new file beside it,
//   created exclusively, and the new file takes the path's name only when
//   the recording is complete. Until then whatever stood there stays as it
//   was; a failure or an interruption takes the new file away again; a
//   symbolic link at the path is replaced as a name, never written through.
// - A path that names a stream or a device rather than a place for a file
//   (standard output, a pipe, a FIFO, a character device, anything under
//   /dev or /proc) is written straight through, in order, without seeking,
//   so the header carries its final sizes from the start.
//
// The operations on the file return 0 or the system's error number and
// leave what to say of it to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int recordblock = 16384;  // bytes, 4096 stereo samples
constexpr int blocksamples = recordblock / 4;
constexpr int wavheadersize = 44;

// The blocks up to and including the one that holds sample (counted from
// the start of the recording).
inline uint64_t blocksthrough(uint64_t sample)
{
    return sample / blocksamples + 1;
}

// The blocks a recording of the song just loaded takes: up to and including
// the one in which its last frame is fetched.
uint64_t recordblocks();

// The header of a recording whose samples take datasize bytes: PCM, two
// channels, 16 bits at the play rate. A datasize of 0, the header a
// rejected song leaves, has both sizes 0; sizes beyond 4 GiB stay at the
// largest the fields hold.
std::array<uint8_t, wavheadersize> wavheader(uint64_t datasize);

struct wavfilerec {
    int fd;             // what the samples are written to, -1 when closed
    int dirfd;          // the directory of a new file, -1 when streaming
    char tempname[24];  // the new file's name there; empty when there is none
    std::string name;   // the name it takes when complete
    bool streaming;     // written straight through to the path or standard output
};

extern wavfilerec wavfile;

// Whether two paths name one file (device and inode), by any name or link.
bool samefile(const char *a, const char *b);

// Whether path names standard output's file (or pipe, or terminal).
bool isstandardoutput(const char *path);

// Whether path names a stream or a device rather than a place for a file.
bool isstream(const char *path);

// Opens the recording for path: straight through when streams are allowed
// and path is one, otherwise as a new file beside the name. A directory at
// the path (EISDIR), a file the user may not write and the like fail
// before anything is made.
int openwav(const char *path, bool streams);

int writewav(const uint8_t *data, size_t size);

// Makes the recording the file at its path. replace false keeps a file
// that stands there already and gives the recording up in its favour.
int finishwav(bool replace);

// Takes an unfinished new file away; safe in a signal handler.
void discardwav();

// Installs, for interrupt, terminate and hang-up, a handler that takes an
// unfinished new file away and then ends the program as the signal would
// have; a signal that was ignored when the program started stays ignored.
// The first call notes how the program started; later calls (after SDL
// has put in handlers of its own) install the same again.
void catchinterrupts();
