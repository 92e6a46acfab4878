// Recording a song into a RIFF/WAVE file: 44-byte header, then the samples
// exactly as renderaudio makes them, in whole 16384-byte blocks.
#pragma once

#include <cstdint>

constexpr int recordblock = 16384;  // bytes, 4096 stereo samples
constexpr int wavheadersize = 44;

extern uint8_t recordbuf[recordblock];

// Creates or truncates the WAV file; a failure ends the program.
void createwav(const char *path);
void writewavheader();
// Renders and appends one block.
void recordblockout();
void fixwavsizes();
void closewav();

// Closes the WAV file, writes message and a line end, ends with status 0.
[[noreturn]] void closeandquit(const char *message);

// The two-argument run mode: records song into wavpath and ends the program.
[[noreturn]] void recordbatch(const char *song, const char *wavpath);
