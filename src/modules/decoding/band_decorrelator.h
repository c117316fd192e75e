#pragma once

// Decorrelation in the filterbank domain: every band of every channel gets a random delay of whole hops
// and, below a set of cut-off frequencies, an allpass from the built-in tables, with a gain that keeps the
// smoothed output energy at or below the input's. Copies of one signal through different channels come out
// mutually decorrelated with the same spectrum. One object serves one thread at a time; its delays draw from
// the calling thread's platform::random15 generator, so they depend on the draws made before.

#include <vector>

#include "core/complex.h"

struct band_decorrelator;

/// Creates a decorrelator for n_ch channels of n_bands bands (centres freqs, Hz) at fs Hz and hop samples.
/// Bands whose centre lies below cutoffs[m] (ascending, Hz) and at or above the earlier cut-offs get allpasses
/// of orders[m] coefficients, from table rows rowOffset + channel; bands at or above the last cut-off are only
/// delayed. A band's longest delay is capped at maxDelay - 1 hops and 80 ms, but never below 7 ms, while its
/// shortest is 3 to 20 ms whatever the cap, so low bands at high rates pass maxDelay - 1 hops: with hop 128
/// and maxDelay 8, up to 14 hops (20 ms) at 96 kHz. The delay lines are as long as the longest delay drawn.
/// alpha smooths the energy trackers (0..1).
/// Refused, leaving *h null: a coefficient count without a table (other than 20, 18, 16, 15, 14, 12, 10, 8, 6, 4,
/// 3, 2), counts below 1, or rowOffset + n_ch beyond the 256 table rows.
void band_decorrelator_create(band_decorrelator** h, float fs, int hop, const float* freqs, int n_bands, int n_ch,
                              const int* orders, const float* cutoffs, int n_cut, int maxDelay, int rowOffset,
                              float alpha);

/// Frees the decorrelator and sets *h to null; a null *h is ignored.
void band_decorrelator_destroy(band_decorrelator** h);

/// Zeroes the delay lines, allpass states and energy trackers; the delays and positions stay.
void band_decorrelator_reset(band_decorrelator* h);

/// Decorrelates `slots` time slots. in[b * n_ch + c] points at the slots of band b, channel c (so one source may
/// feed several channels); out is [n_bands][n_ch][slots]. The input is not changed.
void band_decorrelator_process(band_decorrelator* h, const c32* const* in, int slots, c32* out);

/// The random delays, in hops, of creation: per band a range from 3-20 ms up to 7-80 ms that shortens with
/// frequency, each channel drawn in its own slice of it and the slices shuffled per band. out: [n_bands][n_ch].
void band_decorrelator_random_delays(int n_ch, const float* freqs, int n_bands, float fs, int maxDelay, int hop,
                                     int* out);

/// The delay of band b, channel c, in hops.
int band_decorrelator_get_delay(const band_decorrelator* h, int band, int ch);
/// The allpass coefficient count of band b, channel c; -1 for a band that is only delayed.
int band_decorrelator_get_allpass_order(const band_decorrelator* h, int band, int ch);

/// Decaying noise tails for decorrelating filters in the time domain: per channel, independent noise in each
/// octave-like band around centres[n_bands] (Hz), falling 60 dB over that band's decay time (seconds; zero or
/// less leaves the band silent), summed over the bands. The bands are split by 801-tap linear-phase FIRs
/// whose 400-sample delay is removed. With flatten set, each channel's magnitude is then made flat while its
/// phase is kept. out becomes [n_ch][*n] with *n = the longest decay time x fs, rounded (0 when none is
/// positive). Draws from the calling thread's platform::random15 generator. [set-up] Allocates.
void band_decorrelator_noise_tail_filters(int n_ch, float fs, const float* decayTimes, const float* centres,
                                          int n_bands, int flatten, std::vector<float>& out, int* n);
