// The oscillator bank and mixer: fills buffers of interleaved 16-bit stereo
// samples, decoding a new frame whenever the frame countdown runs out.
#pragma once

#include <cstdint>

#include "synth/engine.h"

// The audio callback: len bytes, len div 4 stereo samples, at most 65536.
void renderaudio(void *userdata, uint8_t *stream, int len);

// Advances voices 0..mixlast by count samples (1..65536) into out, 4 bytes
// each, without looking at frame boundaries; the left words also go to
// scope unless it is null.
void mixsamples(uint8_t *out, int count, int16_t *scope);

// The same, strictly sample by sample and voice by voice in ascending order:
// the order that defines the sound, which mixsamples keeps where voices
// drive each other in a circle and otherwise only reproduces faster.
void mixinorder(uint8_t *out, int count, int16_t *scope);
