#pragma once

/// Prototype of the complex-exponential modulated filterbank at R = 128: 1280 taps, symmetric about tap
/// 640, scaled so that the squared window sums to one per hop. Shorter hops take every (128 / R)-th tap.
extern const double tfbank_alt_prototype_1280[1280];

/// Hybrid filters of its lowest bands, 13 taps centred on tap 6: a low-pass with cut-off pi / 8 and centre
/// 1 / 8, modulated to eight sub-bands of band 0, and a half-band (centre 1 / 2, even taps zero) that splits
/// bands 1 and 2 in two. The modulated copies of each add up to a pure delay of six slots.
extern const double tfbank_alt_hybrid_lowpass[13];
extern const double tfbank_alt_hybrid_halfband[13];
