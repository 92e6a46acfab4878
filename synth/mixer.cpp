#include "synth/mixer.h"

#include <algorithm>

#include "synth/sequencer.h"
#include "synth/shared.h"
#include "synth/tables.h"

int16_t scopebuf[scopesize];
uint32_t scopecount = 2048;

// Runs the voices sample by sample, all voices of one sample before the
// next: sync and ring modulation read another voice's wrap flag and output
// as they stand at that moment, so a lower-numbered source acts within the
// same sample and a higher-numbered one a sample late.
void mixsamples(uint8_t *out, int count)
{
    const int last = mixlast;
    for (int i = 0; i < count; i++, out += 4) {
        int32_t left = 0, right = 0;
        for (int v = 0; v <= last; v++) {
            oscrec &o = oscillators[v];
            o.phase += o.step;
            uint8_t p = o.phase >> 16;

            // The phase byte fell from the upper to the lower half: a new
            // cycle, and only now does a new pulse width take over.
            o.wrapped = (o.lastphase & 0x80) && !(p & 0x80);
            if (o.wrapped)
                o.width = o.pulsewidth;
            if (o.syncsource != nosource && oscillators[o.syncsource].wrapped) {
                o.phase = 0;
                p = 0;
            }
            o.lastphase = p;

            uint8_t c = o.noise ? noisetable[o.phase >> 20] : p;
            int s = peek(wavetable[o.wave][shapetable[c][o.width]]);
            if (o.ringsource != nosource) {
                // Product of two signed bytes over 128; only -128 * -128
                // leaves the byte and wraps to 0.
                int a = oscillators[o.ringsource].output - 128;
                s = uint8_t(a * (s - 128) / 128 + 128);
            }
            o.output = s;

            // One-pole low-pass; >> 8 floors, so the state never overshoots.
            o.lowpass += ((s - o.lowpass) * (o.cutoff + 1)) >> 8;
            int x = (o.lowpass - 128) * o.volume;
            left += x >> o.leftshift;
            right += x >> o.rightshift;
        }
        out[0] = uint8_t(left);
        out[1] = uint8_t(left >> 8);
        out[2] = uint8_t(right);
        out[3] = uint8_t(right >> 8);
    }
}

// Mixes in runs between frame boundaries. A frame is decoded whenever the
// countdown stands at 0 before a sample; the countdown is 16 bits wide, so a
// frame of 0 samples (a frame rate above the sample rate) lasts 65536.
void renderaudio(void *, uint8_t *stream, int len)
{
    if (len < 4)
        return;
    const uint32_t n = uint32_t(len) / 4;
    poke(scopecount, std::min<uint32_t>(n, scopesize));
    for (uint32_t k = 0; k < n;) {
        uint32_t left = playstate.countdown;
        if (left == 0) {
            decodeframe();
            left = uint16_t(playstate.samplesperframe);
            if (left == 0)
                left = 65536;
        }
        uint32_t run = std::min(left, n - k);
        mixsamples(stream + 4 * k, int(run));
        playstate.countdown = uint16_t(left - run);
        for (uint32_t i = k; i < k + run && i < scopesize; i++)
            poke(scopebuf[i], int16_t(stream[4 * i] | stream[4 * i + 1] << 8));
        k += run;
    }
}
