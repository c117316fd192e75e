#pragma once

#include "core/complex.h"

/// The steps that turn FIR filters into band gains, shared by the two filterbanks.

/// Slots of a one-shot analysis of len samples: (int)((float)len / R + 0.9999).
int band_slots_for(int len, int hop);

/// A one-shot analysis in[len][nCh] -> out[bands][slots][nCh] (low_delay unused by a bank without it).
using band_analysis = void (*)(const float* in, int len, int nCh, int hop, int low_delay, int hybrid, c32* out);

/// Zeros after max(len, R) in the analysed signals: enough for the slowest band's response to die out.
inline constexpr int kFirToBandPadSamples = 1024;

/// out[bands][nCh][nDirs]: per band, the filter's energy relative to a unit impulse and its phase relative
/// to an impulse one sample after the mean peak of the first filter's channels. The signals analysed are
/// max(len, R) + pad samples long.
void fir_to_band_gains(band_analysis analyse, int bands, const float* fir, int nDirs, int nCh, int len, int hop,
                       int low_delay, int hybrid, int pad, c32* out);
