// The stream run on without its sound: frames fetched and decoded exactly
// as rendering does them, the repeats going round through the loop frame,
// but of the oscillators only what the filters do not touch. A voice's
// phase, phase byte, wrap flag and running width follow from its step, its
// pulse widths, the sequencer's phase resets and its sync source's wraps
// alone; its output byte follows from those, its wave slot and its ring
// source's output. None of it reads a filter state, so after a forward
// every field of the instance is what rendering would have left except the
// voices' filter states (lowpass), which keep whatever they held.
//
// A voice that runs free takes a run between two frames in one step: its
// phase moves by the run times its step, and it wraps where the low 24 bits
// of the phase overflow. A voice synced to a free source goes in steps
// between the source's wraps. Voices synced to synced sources go sample by
// sample among themselves in ascending order, as mixinorder (synth/mixer.h)
// defines the sound, but only at and after their wraps, and in one step
// between; voices ringing in a circle go sample by sample throughout. Ring
// modulation elsewhere touches only the outputs, which the last few samples
// of a run give.
#pragma once

#include <cstdint>

struct instancerec;
struct streamrec;

// Runs the stream count samples (at most what remains) on from its
// position as renderstream (synth/stream.h) would, in the phase domain
// only, but for the voices in the bit mask filtered, whose filter states
// it follows too, sample by sample. Allocates nothing. Returns the
// voice-samples it took one at a time (a voice over a sample counts one),
// which are what its time goes on.
uint64_t forwardstream(instancerec &t, streamrec &s, uint64_t count, uint8_t filtered = 0);

// Voices 0..mixlast over count samples (1..65536) of one frame, as
// mixsamples would leave them but for the filter states of the voices not
// in filtered; returns the voice-samples taken one at a time.
uint64_t forwardvoices(instancerec &t, uint32_t count, uint8_t filtered = 0);
