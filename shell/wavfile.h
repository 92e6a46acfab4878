// The file a recording goes into. Nothing a user owns is lost to it:
//
// - A path that names a place in a directory gets a new file beside it,
//   created exclusively, and the new file takes the path's name only when
//   the recording is complete. Until then whatever stood there stays as it
//   was; a failure or an interruption takes the new file away again; a
//   symbolic link at the path is replaced as a name, never written through.
// - A path that names a stream or a device rather than a place for a file
//   (standard output, a pipe, a FIFO, a character device, anything under
//   /dev or /proc) is written straight through, in order, without seeking,
//   so the header must carry its final sizes from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct wavfilerec {
    int fd;                // what the samples are written to, -1 when closed
    int dirfd;             // the directory of a new file, -1 when streaming
    char tempname[24];     // the new file's name there; empty when there is none
    std::string name;      // the name it takes when complete
    bool streaming;        // written straight through to the path or standard output
};

extern wavfilerec wavfile;

// Whether path names standard output's file (or pipe, or terminal).
bool isstandardoutput(const char *path);

// Whether path names a stream or a device rather than a place for a file.
bool isstream(const char *path);

// Opens the recording for path: straight through when streams are allowed
// and path is one, otherwise as a new file beside the name. A directory at
// the path, a missing directory, a file the user may not write and the
// like end the program through the run-time failure path before anything
// is made.
void openwav(const char *path, bool streams);

// Appends bytes; a failure ends the program (and takes the new file away).
void writewav(const uint8_t *data, size_t size);

// Makes the recording the file at its path. replace false keeps a file
// that stands there already and gives the recording up in its favour.
void finishwav(bool replace);

// Installs, for interrupt, terminate and hang-up, a handler that takes an
// unfinished new file away and then ends the program as the signal would
// have; a signal that was ignored when the program started stays ignored.
// The first call notes how the program started; later calls (after SDL
// has put in handlers of its own) install the same again.
void catchinterrupts();
