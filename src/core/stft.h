#pragma once

#include "core/complex.h"

/// A windowed short-time Fourier transform of window W and hop R (W a multiple of R) on a real transform of
/// 2W points, W + 1 bins per frame. Each hop's frame holds the last W / R hops of its channel, oldest first,
/// under a Hann window (none when W = R), zero-padded to 2W. Synthesis overlap-adds the first W samples of
/// each inverse transform and emits R samples per frame.
/// Band data is flat: layout 0 [bin][channel][frame], layout 1 [frame][channel][bin], the frame count being
/// nSamples / R of the call. Time data is one pointer per channel.
/// [one thread per object] Forward and inverse allocate nothing.
struct stft;

/// Makes the object; a window below 1, a hop below 1, a window that is not a multiple of the hop or an
/// unknown layout makes none and sets *h to null.
void stft_create(stft** h, int window, int hop, int nIn, int nOut, int layout);
/// Frees the object and sets *h to null; null is ignored.
void stft_destroy(stft** h);
/// Zeroes the history and the overlap-add buffers.
void stft_clear(stft* h);
/// Changes the channel counts; remaining channels keep their contents, new ones start zeroed. [set-up]
void stft_set_channels(stft* h, int nIn, int nOut);
void stft_forward(stft* h, const float* const* in, int nSamples, c32* out);
void stft_inverse(stft* h, const c32* in, int nSamples, float* const* out);
