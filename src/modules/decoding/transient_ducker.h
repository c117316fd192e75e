#pragma once

// Splits band values into a steady and a transient part by comparing a fast-rising energy envelope with a
// slow one: at an onset the fast envelope jumps, the slow one lags, and the onset goes to the transient part;
// in steady sound the two meet and everything is steady. One object serves one thread at a time.

#include "core/complex.h"

/// The settings that suit hop-128 bands.
inline constexpr float kDuckerAlpha = 0.95f;
inline constexpr float kDuckerBeta = 0.995f;

struct ducker;

/// A ducker for n_ch channels of n_bands bands, envelopes at zero. Refused (null) for counts below 1.
void ducker_create(ducker** h, int n_ch, int n_bands);
/// Frees it and sets *h to null; a null *h is ignored.
void ducker_destroy(ducker** h);

/// X, steady and transient are [n_bands][n_ch][slots]; steady + transient = X. alpha is the fast envelope's
/// decay per slot, beta the slow envelope's smoothing. Either output may be null; the envelopes advance anyway.
void ducker_process(ducker* h, const c32* X, int slots, float alpha, float beta, c32* steady, c32* transient);
