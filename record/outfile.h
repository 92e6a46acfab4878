// The file the programs that record (the player's recorders and the song
// tool) write into, a recording, a song or a listing alike. Nothing a user
// owns is lost to that file:
//
// - A path that names a place in a directory gets a new file there that has
//   no name until it is complete (O_TMPFILE), and then takes the path's
//   name at once. Until then whatever stood there stays as it was, and
//   nothing of an unfinished file can be left behind, however the program
//   ends. Where the file system cannot make a file without a name, a hidden
//   named file beside it stands in, taken away by the signal handlers and
//   at exit, and by the next new file in that directory if the program was
//   killed. A symbolic link at the path is replaced as a name, never
//   written through.
// - A path that leads to a stream or a device rather than a place for a
//   file (standard output, a pipe, a FIFO, a character or block device, a
//   file of procfs, sysfs or devtmpfs) is written straight through, in
//   order, without seeking, so the header carries its final sizes from the
//   start. What a path leads to decides (record/pathkind.h), never how it
//   is spelled.
// - "-" is standard output.
//
// This unit holds what every platform does alike: the choice between the
// two, the batches and the order of the steps. How a file is made and
// named (record/newfile.h), written and synced (record/writeback.h), given its room
// (record/reserve.h), and
// kept from being left behind (record/interrupts.h) is the platform's.
// The operations return 0 or the system's error number and leave what to
// say of it to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A new file is written in batches of this size rather than in the blocks
// it is given: every write into a file costs the file system its
// bookkeeping (the size and the times of the file, in its journal), which
// blocks of 16 KiB would pay sixteen times as often. A stream is given each
// block as it comes, for whoever reads it.
constexpr size_t batchsize = 256 << 10;

struct outfilerec {
    int fd = -1;             // what the bytes are written to, -1 when closed
    int dirfd = -1;          // the directory of a new file, -1 when streaming
    bool unnamed = false;    // the new file has no name yet (O_TMPFILE)
    char tempname[24] = {};  // the hidden name a new file has meanwhile; empty when there is none
    std::string name;        // the name it takes when complete
    bool streaming = false;  // written straight through to the path or standard output
    uint64_t written = 0;    // bytes written into a new file so far
    uint64_t handed = 0;     // bytes of them the disk has been asked to write
    uint8_t batch[batchsize];  // what is gathered for the next write into a new file
    size_t batchheld = 0;      // bytes of it gathered so far
};

extern outfilerec outfile;

// Opens the file for path: straight through when streams are allowed and
// path is one, otherwise as a new file beside the name. Whatever would
// keep the new file from taking the name at the end fails here, before
// anything is made: a directory at the path (EISDIR); a file the user may
// not write, another user's file in a sticky directory, a mount point, an
// immutable or append-only file or directory (EACCES).
int openoutfile(const char *path, bool streams);

// Writes the bytes after those written before: to a stream at once, to a
// new file in batches, the last of them by finishoutfile. A new file's
// pages go to the disk as the file grows, every few MiB, so that its sync
// at the end finds little left to write.
int writeoutfile(const uint8_t *data, size_t size);

// Gives a new file room for the whole of its length, size bytes, before
// the first write, where the platform's files are better made once
// (record/reserve.h); a stream is written as it comes. The writes that
// follow must come to exactly size bytes.
int reserveoutfile(uint64_t size);

// Makes the new file the file at its path, after writing what
// writeoutfile still holds of it; closes a stream. replace false keeps a
// file that stands there already and gives the new one up in its favour.
int finishoutfile(bool replace);

// Whether a file stands at the name a new file would take; a stream never
// has one.
bool outfilenametaken();

// Closes the file and takes it away unless it is a stream: a file given up
// before it was complete.
void abandonoutfile();
