#pragma once

// Ambisonic decoding matrices for loudspeaker layouts. D is float, row-major [nLS][(N+1)^2]: row l holds the
// gains of loudspeaker l for the ACN channels of an N3D input. Loudspeaker directions are (azimuth, elevation)
// pairs in degrees. Every routine is pure, writes only the caller's D and may run on any thread. A failed
// factorisation inside leaves D zero (the 2-D AllRAD then not finite); nothing is reported.

/// Decoder design methods. Any other value, 0 included, selects SAD.
inline constexpr int SPK_METHOD_SAD = 1;     // sampling: (4 pi / nLS) Y^T
inline constexpr int SPK_METHOD_MMD = 2;     // mode matching: pinv(Y)
inline constexpr int SPK_METHOD_EPAD = 3;    // energy preserving: the orthogonal factor of Y
inline constexpr int SPK_METHOD_ALLRAD = 4;  // all-round: VBAP over a dense virtual array

/// D for a three-dimensional layout; with maxRE set the columns are weighted by design_max_re_weights_3d.
void design_loudspeaker_decoder_3d(const float* dirs_deg, int nLS, int method, int order, int maxRE, float* D);
/// D for a planar layout: AllRAD over a horizontal ring, the 2-D max-rE weights; the other methods as 3-D.
/// Has the signature of the 3-D entry, so that a caller may hold either.
void design_loudspeaker_decoder_2d(const float* dirs_deg, int nLS, int method, int order, int maxRE, float* D);

/// Copies a caller's matrix into D: src is [nLS][nSH], or [nSH][nLS] when transpose is set. With maxRE set the
/// columns are weighted by the 2-D weights, whatever the layout.
void design_custom_decoder(const float* src, int nLS, int order, int maxRE, int transpose, float* D);

/// Max-rE weight of each degree n = 0..N, P_n(cos(2.4068089 / (N + 1.51))), repeated over the 2n+1 channels of
/// the degree: out holds (N+1)^2 floats, or the (N+1)^2 x (N+1)^2 diagonal matrix when diagonal is set.
void design_max_re_weights_3d(int order, int diagonal, float* out);
/// The planar weights cos(n pi / (2N + 2)), laid out as design_max_re_weights_3d.
void design_max_re_weights_2d(int order, int diagonal, float* out);

/// AllRAD over the 5100-point t-design.
void design_allrad_3d(int order, const float* dirs_deg, int nLS, float* D);
/// AllRAD over a 180-point horizontal ring of mode-matched virtual loudspeakers.
void design_allrad_2d(int order, const float* dirs_deg, int nLS, float* D);
/// Energy-preserving decoder: V_k U_k^T sqrt(4 pi / nLS) from Y = U S V^T over the k singular values above
/// 1e-4 of the largest, so the harmonics that a layout cannot reproduce (height, on a flat one) are left out
/// rather than paired with arbitrary loudspeaker mixes. k = min(nLS, nSH) for a layout of full rank.
void design_epad(int order, const float* dirs_deg, int nLS, float* D);
