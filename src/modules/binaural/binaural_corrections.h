#pragma once

// Refinements of band-wise binaural decoders (binaural_designs.h, same shapes): the diffuse-field
// covariance matching, which gives a diffuse field the two ears' 2 x 2 covariance of the HRTF set, and the
// truncation-error equalisation, one gain per band that makes up for the high-frequency energy that an
// order-truncated rendering loses on a rigid sphere. Set-up code; nothing is reported, and a factorisation
// that fails leaves that band's decoder zero. Stateless and reentrant.

#include "core/complex.h"

/// D [nBands][2][(order+1)^2] in place: every band but the last is multiplied on the left by the 2 x 2
/// matrix that takes its diffuse-field ear covariance to that of H_b. Fewer than two bands: nothing.
void design_binaural_diffuse_cov_match(const c32* H, const float* dirs, int nDirs, int nBands, int order,
                                       const float* weights, c32* D);

/// gains[nBands]: sqrt of the rigid-sphere diffuse energy at order targetOrder over that at order, the
/// latter weighted per degree by weights[order+1], at the arguments kr[nBands]; gains above
/// L = 10^(limitDb/20) are bent towards 2L by L (1 + tanh(g/L - 1)).
void design_truncation_eq(const float* weights, int order, int targetOrder, const double* kr, int nBands, float limitDb,
                          float* gains);
