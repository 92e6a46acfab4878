// Writes the engine's tables in binary to standard output, for comparison
// with the reference implementation.
//
//   tabledump tables   pitch table at 44100 Hz and at 48000 Hz (4096 x u32),
//                      noise table (4096), shape table (256 x 256 x u16, row
//                      per phase byte), sine table (512), both default wave
//                      slots (1024), then the generator's next 16 bytes
//   tabledump waves    reads 32-byte records from standard input (definition 0,
//                      definition 1); for each writes both built slots (1024)
//                      and the cleaned definitions (32)
// Multi-byte values are little-endian.
#include <cstdio>
#include <cstring>

#include "synth/instance.h"
#include "synth/tables.h"
#include "synth/wavebuild.h"

// This program's one instance, and its parts by their usual names.
static instancerec tune;
static uint8_t (&wavetable)[2][512] = tune.wavetable;
static enginerec &engine = tune.engine;

static void put(const void *data, size_t size)
{
    fwrite(data, 1, size, stdout);
}

static void putwords(const uint32_t *words, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint8_t b[4] = {uint8_t(words[i]), uint8_t(words[i] >> 8), uint8_t(words[i] >> 16),
                        uint8_t(words[i] >> 24)};
        put(b, 4);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: tabledump tables|waves\n", stderr);
        return 2;
    }
    initinstance(tune);
    if (!strcmp(argv[1], "tables")) {
        putwords(tune.pitchtable, 4096);
        readyinstance(tune);
        putwords(tune.pitchtable, 4096);
        put(noisetable, sizeof noisetable);
        for (int p = 0; p < 256; p++)
            for (int w = 0; w < 256; w++) {
                uint8_t b[2] = {uint8_t(shapetable[w][p]), uint8_t(shapetable[w][p] >> 8)};
                put(b, 2);
            }
        put(sinetable, sizeof sinetable);
        put(wavetable, sizeof wavetable);
        for (int i = 0; i < 16; i++) {
            uint8_t b = randombyte(tune);
            put(&b, 1);
        }
        return 0;
    }
    if (!strcmp(argv[1], "waves")) {
        readyinstance(tune);
        uint8_t record[32];
        while (fread(record, 1, 32, stdin) == 32) {
            memcpy(engine.wavedefs, record, 32);
            buildwave(tune, 0);
            buildwave(tune, 1);
            put(wavetable, sizeof wavetable);
            put(engine.wavedefs, sizeof engine.wavedefs);
        }
        return 0;
    }
    fputs("usage: tabledump tables|waves\n", stderr);
    return 2;
}
