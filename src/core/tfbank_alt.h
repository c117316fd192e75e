#pragma once

#include "core/complex.h"

/// A second filterbank beside tfbank: complex-exponential modulated, R bands per hop of R samples with
/// band k centred on (k + 1/2) fs / (2R), on a 10R-tap prototype. With the hybrid stage band 0 is split
/// into six sub-bands and bands 1 and 2 into halves by 13-tap filters, R + 7 bands in all. Analysis then
/// synthesis returns the input delayed by 9R + 1 samples, 15R + 1 with the hybrid stage.
/// Band arrays are exact 3-D block arrays in the layouts of tfbank (TFBANK_LAYOUT_BAND_CH_TIME,
/// TFBANK_LAYOUT_TIME_CH_BAND) with the slot count of the call; time signals are channel pointers.
/// [one thread per handle] The block operations allocate nothing.
struct tfbank_alt;

/// Centres of the ten lowest hybrid bands as multiples of the centres of bands 0 to 2. Band 0 gives, in
/// order, its sub-bands at -3/8, -1/8, 1/8 and 3/8 of the band spacing from 0 Hz (the first two hold the
/// negative frequencies of a real signal; their centres are given by magnitude) and two sub-bands centred
/// at 5/8 and 7/8 that each merge a pair of mirrored sub-bands; bands 1 and 2 give their lower, then upper
/// half.
inline constexpr float tfbank_alt_hybrid_centre_map[10][3] = {
    {0.75f, 0, 0}, {0.25f, 0, 0},       {0.25f, 0, 0},       {0.75f, 0, 0}, {1.25f, 0, 0},
    {1.75f, 0, 0}, {0, 5.0f / 6.0f, 0}, {0, 7.0f / 6.0f, 0}, {0, 0, 0.9f},  {0, 0, 1.1f},
};

/// Makes a handle with zeroed state. R is a power of two from 1 to 1024 (at least 4 with the hybrid
/// stage); otherwise, or for an unknown layout, no handle is made and *bank is set to null.
void tfbank_alt_create(tfbank_alt** bank, int n_in, int n_out, int hop, int hybrid, int layout);
/// Frees the handle and sets *bank to null; null is ignored.
void tfbank_alt_destroy(tfbank_alt** bank);
void tfbank_alt_clear(tfbank_alt* bank);
/// Changes the channel counts; remaining channels keep their state. [set-up] Allocates.
void tfbank_alt_set_channels(tfbank_alt* bank, int n_in, int n_out);
/// Analysis of nSamples / R slots of n_in channels.
void tfbank_alt_forward(tfbank_alt* bank, const float* const* in, int nSamples, c32* const* const* out);
/// Synthesis of nSamples / R slots of n_out channels; the band array is not modified.
void tfbank_alt_inverse(tfbank_alt* bank, const c32* const* const* in, int nSamples, float* const* out);
/// Band centres in Hz: (k + 1/2) fs / (2R), the ten lowest through tfbank_alt_hybrid_centre_map.
void tfbank_alt_band_centre_freqs(const tfbank_alt* bank, float fs, float* out);
int tfbank_alt_num_bands(const tfbank_alt* bank);
int tfbank_alt_processing_delay(const tfbank_alt* bank);

/// One-shot analysis of an interleaved signal in[len][nCh] into out[n_bands][F][nCh],
/// F = (int)((float)len / R + 0.9999). [set-up] Allocates.
void tfbank_alt_analyse_signal(const float* in, int len, int nCh, int hop, int hybrid, c32* out);
/// FIR filters fir[nDirs][nCh][len] to one complex gain per band, channel and filter, out[n_bands][nCh][nDirs],
/// by the steps of tfbank_fir_to_band_gains on this filterbank. [set-up] Allocates.
void tfbank_alt_fir_to_band_gains(const float* fir, int nDirs, int nCh, int len, int hop, int hybrid, c32* out);
