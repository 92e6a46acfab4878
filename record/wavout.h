// The file a recording goes into, for the programs that record (the
// player's recorders and the song tool), which write songs and listings
// the same way. Nothing a user owns is lost to that file:
//
// - A path that names a place in a directory gets a new file there that has
//   no name until it is complete (O_TMPFILE), and then takes the path's
//   name at once. Until then whatever stood there stays as it was, and
//   nothing of an unfinished recording can be left behind, however the
//   program ends. Where the file system cannot make a file without a name,
//   a hidden named file beside it stands in, taken away by the signal
//   handlers and at exit, and by the next recording in that directory if
//   the program was killed. A symbolic link at the path is replaced as a
//   name, never written through.
// - A path that leads to a stream or a device rather than a place for a
//   file (standard output, a pipe, a FIFO, a character or block device, a
//   file of procfs, sysfs or devtmpfs) is written straight through, in
//   order, without seeking, so the header carries its final sizes from the
//   start. What a path leads to decides, never how it is spelled: a regular
//   file reached through /dev/.. or /proc/self/cwd is a place for a file.
// - "-" is standard output.
//
// The operations on the file return 0 or the system's error number and
// leave what to say of it to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct wavfilerec {
    int fd;             // what the samples are written to, -1 when closed
    int dirfd;          // the directory of a new file, -1 when streaming
    bool unnamed;       // the new file has no name yet (O_TMPFILE)
    char tempname[24];  // the hidden name a new file has meanwhile; empty when there is none
    std::string name;   // the name it takes when complete
    bool streaming;     // written straight through to the path or standard output
    uint64_t written;   // bytes written into a new file so far
    uint64_t handed;    // bytes of them the disk has been asked to write
};

extern wavfilerec wavfile;

// Whether the song read from a and the file written to b are one file
// (device and inode), by any name or link; "-" is standard input for a
// and standard output for b.
bool samefile(const char *a, const char *b);

// Whether path is "-" or names standard output's file (or pipe, or
// terminal).
bool isstandardoutput(const char *path);

// Whether standard error is standard output's file, so that a line said
// there would land in a recording on standard output.
bool errorsintooutput();

// Whether path leads to a stream or a device rather than a place for a
// file.
bool isstream(const char *path);

// Opens the recording for path: straight through when streams are allowed
// and path is one, otherwise as a new file beside the name. Whatever would
// keep the new file from taking the name at the end fails here, before
// anything is made: a directory at the path (EISDIR); a file the user may
// not write, another user's file in a sticky directory, a mount point, an
// immutable or append-only file or directory (EACCES).
int openwav(const char *path, bool streams);

// Writes the bytes after those written before: to a stream at once, to a
// new file in pieces of 256 KiB, the last of them by finishwav. A new
// file's pages go to the disk as the recording goes on, every few MiB, so
// that its sync at the end finds little left to write.
int writewav(const uint8_t *data, size_t size);

// Makes the recording the file at its path, after writing what writewav
// still holds of it. replace false keeps a file that stands there already
// and gives the recording up in its favour.
int finishwav(bool replace);

// Whether a file stands at the name a new file would take; a stream never
// has one.
bool wavnametaken();

// Takes an unfinished new file away; safe in a signal handler.
void discardwav();

// Closes the file and takes it away unless it is a stream: a recording
// given up before it was complete.
void abandonwav();

// Installs, for every signal whose default action ends the program, a
// handler that takes an unfinished new file away and then ends the
// program as the signal would have; a signal that was ignored or handled
// by someone else when the program started stays so (interrupt,
// terminate and hang-up excepted, which SDL takes over later). A file too
// large for the user's limit is a failed write (EFBIG), not a death by
// SIGXFSZ. The first call notes how the program started; later calls
// (after SDL has put in handlers of its own) install the same again.
void catchinterrupts();

// Takes away the hidden files of this kind in the directory that were left
// by a recording killed where nothing could take them away: exact names of
// the pattern, regular files of this user, unchanged for a minute, that no
// running recording holds (each holds a lock on its file while it writes).
void sweepstale(int dirfd);
