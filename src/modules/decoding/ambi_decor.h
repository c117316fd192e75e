#pragma once

// Multichannel decorrelator: every source is copied to every loudspeaker, each copy passes its own channel
// of a band-domain decorrelator (random per-band delays, allpasses below 12 kHz), and each loudspeaker sums
// its copies. The outputs carry the sources' sound and spectrum, mutually decorrelated. 128-sample frames in
// the 133 bands of the filterbank; the signal is delayed by the filterbank's 1536 samples plus the random
// delays. One owner thread; nothing is allocated after a rebuild.

#include <vector>

#include "core/complex.h"

struct ambi_decor_state;

inline constexpr int kDecorMaxChannels = 64;
/// The largest number of (loudspeaker, source) copies; a rebuild takes fewer sources when the counts ask more.
inline constexpr int kDecorMaxCopies = 127;

/// One source, one loudspeaker, no filterbank and no decorrelator until the first rebuild.
void ambi_decor_alloc(ambi_decor_state** h);
/// Frees everything and sets *h to null; a null *h is ignored.
void ambi_decor_release(ambi_decor_state** h);

/// Stores the rate (Hz), recomputes the band centres and clears the decorrelator's signal state (its delays,
/// drawn for the rate of the last rebuild, stay until the next rebuild).
void ambi_decor_set_sample_rate(ambi_decor_state* h, int rate);
/// Applies the requested counts: a filterbank for them and a decorrelator with fresh random delays.
/// Counts below 1 count as 1, and the sources are cut so that loudspeakers x sources <= kDecorMaxCopies.
void ambi_decor_rebuild(ambi_decor_state* h);
/// One frame of 128 samples: in[nIn] sources (missing ones are zero), out[nOut] loudspeakers. With add set the
/// loudspeaker signals are added to out and outputs beyond the loudspeakers are untouched; otherwise they
/// are written and the outputs beyond are zeroed. Before the first rebuild the outputs are zeroed (or, with
/// add, left alone).
void ambi_decor_process_frame(ambi_decor_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                              int add);

/// Stored for the next rebuild, at most 64.
void ambi_decor_set_num_loudspeakers(ambi_decor_state* h, int n);
void ambi_decor_set_num_sources(ambi_decor_state* h, int n);
int ambi_decor_get_num_loudspeakers(const ambi_decor_state* h);
int ambi_decor_get_num_sources(const ambi_decor_state* h);
int ambi_decor_get_max_num_loudspeakers();
int ambi_decor_get_max_num_sources();
int ambi_decor_get_frame_size();
int ambi_decor_get_num_bands();
/// 1536 samples, the filterbank's delay.
int ambi_decor_get_processing_delay();

/// Sizes the decorrelator's input table to bands x (nSources x nLoudspeakers) entries; row b starts at entry
/// b x nSources x nLoudspeakers, and entry (b, k nSources + l) is to point at band b of source l.
void ambi_decor_resize_band_matrix(std::vector<const c32*>& table, int bands, int nSources, int nLoudspeakers);
