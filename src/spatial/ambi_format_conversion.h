#pragma once

#include <array>

// Conversion of ambisonic signals between channel orders and normalisations, in place on whole channel rows
// of a float[(N+1)^2][len] frame. The codes here are 0-based; the modules' own settings are the same codes
// plus one. FuMa is first order only: its channel order is W, X, Y, Z, its W is the SN3D W divided by sqrt(2).

inline constexpr int SHCONV_ORDER_ACN = 0;
inline constexpr int SHCONV_ORDER_FUMA = 1;

inline constexpr int SHCONV_NORM_N3D = 0;
inline constexpr int SHCONV_NORM_SN3D = 1;
inline constexpr int SHCONV_NORM_FUMA = 2;

/// 1/sqrt(2n+1) for degrees n = 0..8.
inline constexpr std::array<float, 9> sn3d_from_n3d_factors = {
    1.0f, 0.57735026f, 0.44721359f, 0.37796447f, 0.33333334f, 0.30151135f, 0.2773501f, 0.2581989f, 0.24253562f};

/// sqrt(2n+1) for degrees n = 0..8.
inline constexpr std::array<float, 9> n3d_from_sn3d_factors = {1.0f,       1.7320508f, 2.236068f,  2.6457512f, 3.0f,
                                                               3.3166249f, 3.6055512f, 3.8729835f, 4.1231055f};

/// Reorders the first-order rows between ACN (W, Y, Z, X) and FuMa (W, X, Y, Z) and clears rows 4 and up,
/// which FuMa cannot carry. Does nothing at order 0 or when from equals to; two different codes that are
/// not ACN and FuMa reorder nothing but still clear rows 4 and up.
void hoa_convert_channel_order(float* data, int order, int len, int from, int to);

/// The highest order that the factor tables cover.
inline constexpr int kLargestNormalisationOrder = static_cast<int>(sn3d_from_n3d_factors.size()) - 1;

/// Rescales channel rows between N3D, SN3D and FuMa. Does nothing at order 0, when from equals to, or for an
/// unknown pair. The FuMa conversions touch rows 0 to 3 only. An order above 8 is refused: the frame is left
/// as it is.
void hoa_convert_normalisation(float* data, int order, int len, int from, int to);
