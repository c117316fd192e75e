// Butterflies of the lane transform, compiled once per instruction set and dispatched at run time.

#include <cstddef>
#include <cstring>
#include <numbers>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/lane_fft_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/lane_fft_kernels.h"
#include "core/simd/transpose_block-inl.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Runs body(tag, i) over lanes 0 .. lanes - 1: whole vectors, then vectors of four, then one lane at a time.
// Lane counts in steps of four thus take no single-lane steps on any vector width.
// for_each_narrow_vector does the part after whole vectors, from lane i on.
template <class Body>
HWY_INLINE void for_each_narrow_vector(std::size_t i, std::size_t lanes, const Body& body) {
    const hn::CappedTag<float, 4> d4;
    const hn::CappedTag<float, 1> d1;
    for (; i + hn::Lanes(d4) <= lanes; i += hn::Lanes(d4)) body(d4, i);
    for (; i < lanes; ++i) body(d1, i);
}

template <class Body>
HWY_INLINE void for_each_vector(std::size_t lanes, const Body& body) {
    const hn::ScalableTag<float> d;
    std::size_t i = 0;
    for (; i + hn::Lanes(d) <= lanes; i += hn::Lanes(d)) body(d, i);
    for_each_narrow_vector(i, lanes, body);
}

// a, b = a + w b, a - w b over one pair of rows, whole vectors first, the tail lane by lane.
template <class D>
HWY_INLINE void butterfly(D d, float* HWY_RESTRICT ar, float* HWY_RESTRICT ai, float* HWY_RESTRICT br,
                          float* HWY_RESTRICT bi, std::size_t i, float wr, float wi) {
    const auto vwr = hn::Set(d, wr);
    const auto vwi = hn::Set(d, wi);
    const auto xr = hn::LoadU(d, br + i);
    const auto xi = hn::LoadU(d, bi + i);
    const auto tr = hn::NegMulAdd(xi, vwi, hn::Mul(xr, vwr));
    const auto ti = hn::MulAdd(xi, vwr, hn::Mul(xr, vwi));
    const auto yr = hn::LoadU(d, ar + i);
    const auto yi = hn::LoadU(d, ai + i);
    hn::StoreU(hn::Sub(yr, tr), d, br + i);
    hn::StoreU(hn::Sub(yi, ti), d, bi + i);
    hn::StoreU(hn::Add(yr, tr), d, ar + i);
    hn::StoreU(hn::Add(yi, ti), d, ai + i);
}

// Two radix-2 stages at once (half and 2 half) over rows a0 + {0, h, 2h, 3h}: with w1 = W_2h^j, w2 = W_4h^j
// and w3 = w2 (-i) (forward; +i inverse), t = a0 +- w1 a1, a2 +- w1 a3, then a0, a2 = t0 +- w2 t2 and
// a1, a3 = t1 +- w3 t3.
// kUnit: both twiddles are 1 (j = 0), and the products fall away.
template <bool kUnit, class D>
HWY_INLINE void radix4(D d, float* HWY_RESTRICT r0, float* HWY_RESTRICT i0, std::size_t h, std::size_t i, float w1r,
                       float w1i, float w2r, float w2i, bool inverse) {
    float* r1 = r0 + h;
    float* i1 = i0 + h;
    float* r2 = r0 + 2 * h;
    float* i2 = i0 + 2 * h;
    float* r3 = r0 + 3 * h;
    float* i3 = i0 + 3 * h;
    const auto v1r = hn::Set(d, w1r), v1i = hn::Set(d, w1i);
    const auto v2r = hn::Set(d, w2r), v2i = hn::Set(d, w2i);
    // (ar + i ai)(wr + i wi)
    const auto times = [&](auto ar, auto ai, auto wr, auto wi, auto& outr, auto& outi) {
        if constexpr (kUnit) {
            outr = ar;
            outi = ai;
        } else {
            outr = hn::NegMulAdd(ai, wi, hn::Mul(ar, wr));
            outi = hn::MulAdd(ai, wr, hn::Mul(ar, wi));
        }
    };
    const auto x0r = hn::LoadU(d, r0 + i), x0i = hn::LoadU(d, i0 + i);
    const auto x1r = hn::LoadU(d, r1 + i), x1i = hn::LoadU(d, i1 + i);
    const auto x2r = hn::LoadU(d, r2 + i), x2i = hn::LoadU(d, i2 + i);
    const auto x3r = hn::LoadU(d, r3 + i), x3i = hn::LoadU(d, i3 + i);
    hn::Vec<D> b1r, b1i, b3r, b3i, c2r, c2i, u3r, u3i;
    times(x1r, x1i, v1r, v1i, b1r, b1i);
    times(x3r, x3i, v1r, v1i, b3r, b3i);
    const auto t0r = hn::Add(x0r, b1r), t0i = hn::Add(x0i, b1i);
    const auto t1r = hn::Sub(x0r, b1r), t1i = hn::Sub(x0i, b1i);
    const auto t2r = hn::Add(x2r, b3r), t2i = hn::Add(x2i, b3i);
    const auto t3r = hn::Sub(x2r, b3r), t3i = hn::Sub(x2i, b3i);
    times(t2r, t2i, v2r, v2i, c2r, c2i);
    times(t3r, t3i, v2r, v2i, u3r, u3i);
    // times -i (forward) or +i (inverse)
    const auto c3r = inverse ? hn::Neg(u3i) : u3i;
    const auto c3i = inverse ? u3r : hn::Neg(u3r);
    hn::StoreU(hn::Add(t0r, c2r), d, r0 + i);
    hn::StoreU(hn::Add(t0i, c2i), d, i0 + i);
    hn::StoreU(hn::Sub(t0r, c2r), d, r2 + i);
    hn::StoreU(hn::Sub(t0i, c2i), d, i2 + i);
    hn::StoreU(hn::Add(t1r, c3r), d, r1 + i);
    hn::StoreU(hn::Add(t1i, c3i), d, i1 + i);
    hn::StoreU(hn::Sub(t1r, c3r), d, r3 + i);
    hn::StoreU(hn::Sub(t1i, c3i), d, i3 + i);
}

// The first three radix-2 stages at once over the eight rows r0 + m h (m < 8) of a block in bit-reversed
// order, which leaves the block's 8-point transform in natural order. Its twiddles are the eighth roots
// W8^j = e^(-i pi j / 4) (conjugated when inverse): 1 and -i cost no product, W8^1 and W8^3 two each.
template <class D>
HWY_INLINE void radix8_first(D d, float* HWY_RESTRICT r0, float* HWY_RESTRICT i0, std::size_t h, std::size_t i,
                             bool inverse) {
    using V = hn::Vec<D>;
    V re[8], im[8];
    for (int m = 0; m < 8; ++m) {
        re[m] = hn::LoadU(d, r0 + m * h + i);
        im[m] = hn::LoadU(d, i0 + m * h + i);
    }
    const auto pair = [&](int a, int b) {
        const V tr = re[b], ti = im[b];
        re[b] = hn::Sub(re[a], tr);
        im[b] = hn::Sub(im[a], ti);
        re[a] = hn::Add(re[a], tr);
        im[a] = hn::Add(im[a], ti);
    };
    // b times -i (forward) or +i (inverse)
    const auto quarter_turn = [&](int b) {
        const V r = re[b];
        re[b] = inverse ? hn::Neg(im[b]) : im[b];
        im[b] = inverse ? r : hn::Neg(r);
    };
    // b times (1 - i) / sqrt 2 (forward) or (1 + i) / sqrt 2 (inverse), then by -i or +i when `turned`:
    // W8^1 and W8^3.
    const auto eighth_turn = [&](int b, bool turned) {
        const V k = hn::Set(d, static_cast<float>(std::numbers::sqrt2 / 2));
        const V r = re[b];
        re[b] = hn::Mul(k, inverse ? hn::Sub(r, im[b]) : hn::Add(r, im[b]));
        im[b] = hn::Mul(k, inverse ? hn::Add(r, im[b]) : hn::Sub(im[b], r));
        if (turned) quarter_turn(b);
    };
    for (int m = 0; m < 8; m += 2) pair(m, m + 1);
    quarter_turn(3);
    quarter_turn(7);
    for (int m : {0, 1, 4, 5}) pair(m, m + 2);
    eighth_turn(5, false);
    quarter_turn(6);
    eighth_turn(7, true);
    for (int m = 0; m < 4; ++m) pair(m, m + 4);
    for (int m = 0; m < 8; ++m) {
        hn::StoreU(re[m], d, r0 + m * h + i);
        hn::StoreU(im[m], d, i0 + m * h + i);
    }
}

// Each run of lanes goes through a whole pass in turn, which keeps the loops over the butterflies free of the
// lane steps.
void LaneFftPasses(float* zr, float* zi, std::size_t pitch, std::size_t lanes, int n, const float* tw_re,
                   const float* tw_im, bool inverse) {
    const float sign = inverse ? -1.0f : 1.0f;
    int half = 1;
    // Three stages in one pass where there are three, which saves a pass over the frame for the 128 points
    // of the filterbank (8 x 4 x 4 instead of 4 x 4 x 4 x 2).
    if (n >= 8) {
        for_each_vector(lanes, [&](auto d, std::size_t i) {
            for (int base = 0; base < n; base += 8)
                radix8_first(d, zr + static_cast<std::size_t>(base) * pitch,
                             zi + static_cast<std::size_t>(base) * pitch, pitch, i, inverse);
        });
        half = 8;
    }
    for (; 4 * half <= n; half *= 4) {
        const int step1 = n / (2 * half);
        const int step2 = n / (4 * half);
        const std::size_t h = static_cast<std::size_t>(half) * pitch;
        for_each_vector(lanes, [&](auto d, std::size_t i) {
            for (int base = 0; base < n; base += 4 * half) {
                float* r0 = zr + static_cast<std::size_t>(base) * pitch;
                float* i0 = zi + static_cast<std::size_t>(base) * pitch;
                radix4<true>(d, r0, i0, h, i, 1, 0, 1, 0, inverse);
                for (int j = 1; j < half; ++j) {
                    const float w1r = tw_re[j * step1], w1i = sign * tw_im[j * step1];
                    const float w2r = tw_re[j * step2], w2i = sign * tw_im[j * step2];
                    radix4<false>(d, r0 + static_cast<std::size_t>(j) * pitch, i0 + static_cast<std::size_t>(j) * pitch,
                                  h, i, w1r, w1i, w2r, w2i, inverse);
                }
            }
        });
    }
    for (; half < n; half *= 2) {
        const int step = n / (2 * half);
        for_each_vector(lanes, [&](auto d, std::size_t i) {
            for (int base = 0; base < n; base += 2 * half)
                for (int j = 0; j < half; ++j) {
                    const float wr = tw_re[j * step];
                    const float wi = sign * tw_im[j * step];
                    float* ar = zr + static_cast<std::size_t>(base + j) * pitch;
                    float* ai = zi + static_cast<std::size_t>(base + j) * pitch;
                    float* br = ar + static_cast<std::size_t>(half) * pitch;
                    float* bi = ai + static_cast<std::size_t>(half) * pitch;
                    butterfly(d, ar, ai, br, bi, i, wr, wi);
                }
        });
    }
}

// One row of the weighted sum over lanes i..: terms j = 0..n-1 in two interleaved chains, so that the adds
// of neighbouring terms overlap; row[j] + at is where the term's lanes start, w(d, j) its weight.
template <int kTerms, class D, class Weight>
HWY_INLINE hn::Vec<D> weighted_sum_vector(D d, const float* const* row, std::size_t at, const Weight& w) {
    auto even = hn::Mul(w(d, 0), hn::LoadU(d, row[0] + at));
    auto odd = hn::Mul(w(d, 1), hn::LoadU(d, row[1] + at));
    for (int j = 2; j + 1 < kTerms; j += 2) {
        even = hn::MulAdd(w(d, j), hn::LoadU(d, row[j] + at), even);
        odd = hn::MulAdd(w(d, j + 1), hn::LoadU(d, row[j + 1] + at), odd);
    }
    if constexpr (kTerms % 2 == 1) even = hn::MulAdd(w(d, kTerms - 1), hn::LoadU(d, row[kTerms - 1] + at), even);
    return hn::Add(even, odd);
}

template <int kTerms, class D, class Weight>
HWY_INLINE void weighted_sum_lanes(D d, const float* const* row, std::size_t at, const Weight& w,
                                   float* HWY_RESTRICT dst) {
    hn::StoreU(weighted_sum_vector<kTerms>(d, row, at, w), d, dst);
}

// The row's weights are set into vectors once and serve all its whole vectors; the narrower rest sets its own.
// Five row pointers stay in registers and move on by a row at a time; ten do not, and are indexed by the
// row's offset instead (each form the faster one where it is used, measured).
template <int kTerms>
void weighted_sum_rows(const float* const* src, const float* w, std::size_t rows, std::size_t lanes, float* out,
                       const int* out_rows) {
    const hn::ScalableTag<float> d;
    const float* row[kTerms];
    for (int j = 0; j < kTerms; ++j) row[j] = src[j];
    constexpr bool kMoveRows = kTerms <= 5;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* weights = w + r * kTerms;
        const std::size_t offset = kMoveRows ? 0 : r * lanes;
        float* dst = out + static_cast<std::size_t>(out_rows ? out_rows[r] : static_cast<int>(r)) * lanes;
        std::size_t i = 0;
        if (lanes >= hn::Lanes(d)) {
            hn::Vec<decltype(d)> wide[kTerms];
            for (int j = 0; j < kTerms; ++j) wide[j] = hn::Set(d, weights[j]);
            const auto wide_weight = [&](auto, int j) { return wide[j]; };
            for (; i + hn::Lanes(d) <= lanes; i += hn::Lanes(d))
                weighted_sum_lanes<kTerms>(d, row, offset + i, wide_weight, dst + i);
        }
        for_each_narrow_vector(i, lanes, [&](auto dn, std::size_t at) {
            const auto weight = [&](auto tag, int j) { return hn::Set(tag, weights[j]); };
            weighted_sum_lanes<kTerms>(dn, row, offset + at, weight, dst + at);
        });
        if constexpr (kMoveRows)
            for (int j = 0; j < kTerms; ++j) row[j] += lanes;
    }
}

void LaneWeightedSum(const float* const* src, const float* w, int n, std::size_t rows, std::size_t lanes, float* out,
                     const int* out_rows) {
    constexpr int kWindowHops = 10;  // of the filterbank's prototype; its analysis folds them in two halves
    if (n == kWindowHops / 2) return weighted_sum_rows<kWindowHops / 2>(src, w, rows, lanes, out, out_rows);
    weighted_sum_rows<kWindowHops>(src, w, rows, lanes, out, out_rows);
}

// Rows of four lanes, two to a vector of eight: the rows of a pair lie side by side in every term, and
// w_pairs holds, for each pair and term, the first row's weight four times and then the second's. Each row's
// four sums go to its own place in the output, so a vector of eight is stored in its halves.
template <int kTerms>
void weighted_sum_row_pairs(const float* const* src, const float* w_pairs, std::size_t rows, float* out,
                            const int* out_rows) {
    const hn::CappedTag<float, 8> d;
    constexpr std::size_t kRow = 4;
    constexpr std::size_t kPair = 2 * kRow;
    const auto dst = [&](std::size_t r) {
        return out + static_cast<std::size_t>(out_rows ? out_rows[r] : static_cast<int>(r)) * kRow;
    };
    for (std::size_t p = 0; p < rows / 2; ++p) {
        const float* weights = w_pairs + p * kTerms * kPair;
        for (std::size_t i = 0; i < kPair; i += hn::Lanes(d)) {
            const auto weight = [&](auto tag, int j) { return hn::LoadU(tag, weights + j * kPair + i); };
            const auto sum = weighted_sum_vector<kTerms>(d, src, p * kPair + i, weight);
#if HWY_TARGET != HWY_SCALAR
            if constexpr (hn::MaxLanes(d) == kPair) {
                const hn::Half<decltype(d)> dh;
                hn::StoreU(hn::LowerHalf(dh, sum), dh, dst(2 * p));
                hn::StoreU(hn::UpperHalf(dh, sum), dh, dst(2 * p + 1));
                continue;
            }
#endif
            hn::StoreU(sum, d, dst(2 * p + i / kRow) + i % kRow);
        }
    }
}

void LaneWeightedSumPairs(const float* const* src, const float* w_pairs, int n, std::size_t rows, float* out,
                          const int* out_rows) {
    constexpr int kWindowHops = 10;
    if (n == kWindowHops / 2) return weighted_sum_row_pairs<kWindowHops / 2>(src, w_pairs, rows, out, out_rows);
    weighted_sum_row_pairs<kWindowHops>(src, w_pairs, rows, out, out_rows);
}

#if HWY_TARGET == HWY_SCALAR
// One lane per vector: whole vectors do it all.
void interleave_tail(const float*, const float*, std::size_t, std::size_t, float*) {}
void deinterleave_tail(const float*, std::size_t, std::size_t, float*, float*) {}
#else
// The complex values from lane i of a row on, fewer than a whole vector, four at a time and then the last
// one to three. The run in the caller's array is read or written no further than its n values; the rows are
// read or written to the next multiple of four, where the lanes past n lie.
void interleave_tail(const float* HWY_RESTRICT re, const float* HWY_RESTRICT im, std::size_t i, std::size_t n,
                     float* HWY_RESTRICT to) {
    const hn::CappedTag<float, 4> d;
    const hn::Half<decltype(d)> d2;
    for (; i < n; i += 4) {
        const auto vr = hn::LoadU(d, re + i), vi = hn::LoadU(d, im + i);
        const auto lower = hn::InterleaveLower(d, vr, vi);  // values i, i + 1
        const auto upper = hn::InterleaveUpper(d, vr, vi);  // values i + 2, i + 3
        const std::size_t left = n - i;
        if (left >= 4) {
            hn::StoreU(lower, d, to + 2 * i);
            hn::StoreU(upper, d, to + 2 * i + 4);
            continue;
        }
        if (left >= 2)
            hn::StoreU(lower, d, to + 2 * i);
        else
            hn::StoreU(hn::LowerHalf(d2, lower), d2, to + 2 * i);
        if (left == 3) hn::StoreU(hn::LowerHalf(d2, upper), d2, to + 2 * i + 4);
    }
}

void deinterleave_tail(const float* HWY_RESTRICT from, std::size_t i, std::size_t n, float* HWY_RESTRICT re,
                       float* HWY_RESTRICT im) {
    const hn::CappedTag<float, 4> d;
    const hn::Half<decltype(d)> d2;
    const auto one_value = [&](std::size_t at) { return hn::ZeroExtendVector(d, hn::LoadU(d2, from + 2 * at)); };
    for (; i < n; i += 4) {
        const std::size_t left = n - i;
        // Values i, i + 1 and i + 2, i + 3, zero where the run ends.
        const auto lower = left >= 2 ? hn::LoadU(d, from + 2 * i) : one_value(i);
        const auto upper = left >= 4 ? hn::LoadU(d, from + 2 * i + 4) : left == 3 ? one_value(i + 2) : hn::Zero(d);
        hn::StoreU(hn::ConcatEven(d, upper, lower), d, re + i);
        hn::StoreU(hn::ConcatOdd(d, upper, lower), d, im + i);
    }
}
#endif

void LaneInterleave(const float* const* re, const float* const* im, std::size_t rows, std::size_t n, float* out,
                    std::size_t pitch) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t r = 0; r < rows; ++r) {
        const float* HWY_RESTRICT from_re = re[r];
        const float* HWY_RESTRICT from_im = im[r];
        float* HWY_RESTRICT to = out + r * pitch;
        std::size_t i = 0;
        for (; i + lanes <= n; i += lanes)
            hn::StoreInterleaved2(hn::LoadU(d, from_re + i), hn::LoadU(d, from_im + i), d, to + 2 * i);
        interleave_tail(from_re, from_im, i, n, to);
    }
}

void LaneDeinterleave(const float* in, std::size_t pitch, std::size_t rows, std::size_t n, float* const* re,
                      float* const* im) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t r = 0; r < rows; ++r) {
        const float* HWY_RESTRICT from = in + r * pitch;
        float* HWY_RESTRICT to_re = re[r];
        float* HWY_RESTRICT to_im = im[r];
        std::size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            hn::Vec<decltype(d)> vr, vi;
            hn::LoadInterleaved2(d, from + 2 * i, vr, vi);
            hn::StoreU(vr, d, to_re + i);
            hn::StoreU(vi, d, to_im + i);
        }
        deinterleave_tail(from, i, n, to_re, to_im);
    }
}

// Bins k and n - k of the split over lanes i.., from a = Z[k] and b = Z[n - k] loaded once: with
// E = a + conj b and O = -i (a - conj b), X[k] = E + c_k O and X[n - k] = conj E + c_(n-k) conj O.
// `both` is false where the two bins are one (k = n / 2).
template <class D>
HWY_INLINE void split_lanes(D d, const float* ar, const float* ai, const float* br, const float* bi, const float* c_re,
                            const float* c_im, int k, int n, bool both, float* xkr, float* xki, float* xnr, float* xni,
                            std::size_t i) {
    const auto zar = hn::LoadU(d, ar + i), zai = hn::LoadU(d, ai + i);
    const auto zbr = hn::LoadU(d, br + i), zbi = hn::LoadU(d, bi + i);
    const auto er = hn::Add(zar, zbr);
    const auto ei = hn::Sub(zai, zbi);
    const auto orr = hn::Add(zai, zbi);
    const auto oi = hn::Sub(zbr, zar);
    const auto kr = hn::Set(d, c_re[k]), ki = hn::Set(d, c_im[k]);
    hn::StoreU(hn::NegMulAdd(ki, oi, hn::MulAdd(kr, orr, er)), d, xkr + i);
    hn::StoreU(hn::MulAdd(ki, orr, hn::MulAdd(kr, oi, ei)), d, xki + i);
    if (!both) return;
    const auto nr = hn::Set(d, c_re[n - k]), ni = hn::Set(d, c_im[n - k]);
    hn::StoreU(hn::MulAdd(ni, oi, hn::MulAdd(nr, orr, er)), d, xnr + i);
    hn::StoreU(hn::Sub(hn::MulAdd(ni, orr, hn::Neg(hn::Mul(nr, oi))), ei), d, xni + i);
}

// Each run of lanes goes through all k in turn, which keeps the loop over k free of the lane steps (as in the
// merges below).
void LaneRealSplit(const float* zr, const float* zi, std::size_t pitch, const float* c_re, const float* c_im, int n,
                   std::size_t lanes, float* re, float* im) {
    for_each_vector(lanes, [&](auto d, std::size_t i) {
        for (int k = 0; k <= n / 2; ++k) {
            const float* ar = zr + static_cast<std::size_t>(k) * pitch;
            const float* ai = zi + static_cast<std::size_t>(k) * pitch;
            const std::size_t back = k == 0 ? 0 : static_cast<std::size_t>(n - k);  // Z[n] is Z[0]
            const float* br = zr + back * pitch;
            const float* bi = zi + back * pitch;
            float* xkr = re + static_cast<std::size_t>(k) * lanes;
            float* xki = im + static_cast<std::size_t>(k) * lanes;
            float* xnr = re + static_cast<std::size_t>(n - k) * lanes;
            float* xni = im + static_cast<std::size_t>(n - k) * lanes;
            split_lanes(d, ar, ai, br, bi, c_re, c_im, k, n, 2 * k != n, xkr, xki, xnr, xni, i);
        }
    });
}

// Points a and n - a of the merge over lanes i.., from X[a] and X[n - a] loaded once: with
// E = X[a] + conj X[n - a] and D = X[a] - conj X[n - a], Z[a] = E + i e^(i pi a / n) D; the pair the other
// way round has conj E and -conj D, so Z[n - a] = conj E - i e^(i pi (n - a) / n) conj D. kDropIm drops the
// imaginary parts (bins 0 and n, at a = 0). The table holds e^(-i pi k / n), whose sines s enter with their
// signs turned: e^(i pi a / n) D = (c dr + s di, c di - s dr).
template <class D>
struct MergedPair {
    hn::Vec<D> ar, ai;  // Z[a]
    hn::Vec<D> br, bi;  // Z[n - a]
};

template <bool kDropIm, class D>
HWY_INLINE MergedPair<D> merge_pair(D d, const float* re, const float* im, std::size_t lanes, const float* c_re,
                                    const float* c_im, int a, int n, std::size_t i) {
    const std::size_t at = static_cast<std::size_t>(a) * lanes + i;
    const std::size_t back = static_cast<std::size_t>(n - a) * lanes + i;
    const auto xar = hn::LoadU(d, re + at), xbr = hn::LoadU(d, re + back);
    const auto er = hn::Add(xar, xbr);
    const auto dr = hn::Sub(xar, xbr);
    auto ei = hn::Zero(d), di = hn::Zero(d);
    if constexpr (!kDropIm) {
        const auto xai = hn::LoadU(d, im + at), xbi = hn::LoadU(d, im + back);
        ei = hn::Sub(xai, xbi);
        di = hn::Add(xai, xbi);
    }
    const auto kr = hn::Set(d, c_re[a]), ks = hn::Set(d, c_im[a]);
    const auto orr = hn::MulAdd(ks, di, hn::Mul(kr, dr));
    const auto oi = hn::NegMulAdd(ks, dr, hn::Mul(kr, di));
    // The pair the other way round: E' = conj E, D' = -conj D = (-dr, di).
    const auto nr = hn::Set(d, c_re[n - a]), ns = hn::Set(d, c_im[n - a]);
    const auto onr = hn::MulSub(ns, di, hn::Mul(nr, dr));
    const auto oni = hn::MulAdd(ns, dr, hn::Mul(nr, di));
    return {hn::Sub(er, oi), hn::Add(ei, orr), hn::Sub(er, oni), hn::Sub(onr, ei)};
}

void LaneRealMerge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                   std::size_t lanes, float* zr, float* zi, std::size_t pitch) {
    const auto at = [&](float* z, int k) { return z + static_cast<std::size_t>(row[k]) * pitch; };
    for_each_vector(lanes, [&](auto d, std::size_t i) {
        for (int k = 0; k <= n / 2; ++k) {
            const auto z = k == 0 ? merge_pair<true>(d, re, im, lanes, c_re, c_im, k, n, i)
                                  : merge_pair<false>(d, re, im, lanes, c_re, c_im, k, n, i);
            hn::StoreU(z.ar, d, at(zr, k) + i);
            hn::StoreU(z.ai, d, at(zi, k) + i);
            // One point where the pair is one (k = 0 and n / 2).
            if (k == 0 || 2 * k == n) continue;
            hn::StoreU(z.br, d, at(zr, n - k) + i);
            hn::StoreU(z.bi, d, at(zi, n - k) + i);
        }
    });
}

// The first decimation-in-frequency step of the inverse of n points over lanes i.., for the points j of the
// half transforms: A[j] = Z[j] + Z[j + n/2] to lanes i.. of row row[j], B[j] = (Z[j] - Z[j + n/2])
// e^(2 pi i j / n) to the same lanes of the second half of the row; a and b are Z[j] and Z[j + n/2], and
// (c, -s) the turn, from the table of e^(-i pi k / n) at k = 2j.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void halve(D d, V ar, V ai, V br, V bi, float c, float s, float* HWY_RESTRICT zr, float* HWY_RESTRICT zi,
                      std::size_t second) {
    const auto sr = hn::Sub(ar, br), si = hn::Sub(ai, bi);
    const auto vc = hn::Set(d, c), vs = hn::Set(d, s);
    hn::StoreU(hn::Add(ar, br), d, zr);
    hn::StoreU(hn::Add(ai, bi), d, zi);
    hn::StoreU(hn::MulAdd(si, vs, hn::Mul(sr, vc)), d, zr + second);
    hn::StoreU(hn::NegMulAdd(sr, vs, hn::Mul(si, vc)), d, zi + second);
}

void LaneRealMergeHalves(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                         std::size_t lanes, float* zr, float* zi, std::size_t pitch) {
    const int half = n / 2;
    const auto at = [&](float* z, int j) { return z + static_cast<std::size_t>(row[j]) * pitch; };
    // e^(2 pi i j / n) = e^(i pi 2j / n), from the merge's own table of e^(-i pi k / n)
    const auto turn_re = [&](int j) { return c_re[2 * j]; };
    const auto turn_im = [&](int j) { return c_im[2 * j]; };
    // Z[0] and Z[n/2] stand alone in their pairs; so does Z[n/4] with Z[3n/4], and the quadruple of the other
    // k holds Z[k], Z[n - k], Z[n/2 - k] and Z[n/2 + k], the points of the half transforms' j = k and n/2 - k.
    for_each_vector(lanes, [&](auto d, std::size_t i) {
        const auto zero = merge_pair<true>(d, re, im, lanes, c_re, c_im, 0, n, i);
        const auto middle = merge_pair<false>(d, re, im, lanes, c_re, c_im, half, n, i);
        halve(d, zero.ar, zero.ai, middle.ar, middle.ai, 1.0f, 0.0f, at(zr, 0) + i, at(zi, 0) + i, lanes);
        for (int k = 1; 2 * k < half; ++k) {
            const auto low = merge_pair<false>(d, re, im, lanes, c_re, c_im, k, n, i);
            const auto high = merge_pair<false>(d, re, im, lanes, c_re, c_im, half - k, n, i);
            halve(d, low.ar, low.ai, high.br, high.bi, turn_re(k), turn_im(k), at(zr, k) + i, at(zi, k) + i, lanes);
            halve(d, high.ar, high.ai, low.br, low.bi, turn_re(half - k), turn_im(half - k), at(zr, half - k) + i,
                  at(zi, half - k) + i, lanes);
        }
        if (half % 2 != 0) return;
        const int quarter = half / 2;
        const auto z = merge_pair<false>(d, re, im, lanes, c_re, c_im, quarter, n, i);
        halve(d, z.ar, z.ai, z.br, z.bi, turn_re(quarter), turn_im(quarter), at(zr, quarter) + i, at(zi, quarter) + i,
              lanes);
    });
}

void LaneHalfbandSplit(const float* const* re, const float* const* im, float a, float b, float turn, std::size_t lanes,
                       float* lower_re, float* lower_im, float* upper_re, float* upper_im) {
    for_each_vector(lanes, [&](auto d, std::size_t i) {
        const auto va = hn::Set(d, a), vb = hn::Set(d, b);
        const auto q = [&](const float* const* x) {
            const auto ends = hn::Mul(va, hn::Sub(hn::LoadU(d, x[0] + i), hn::LoadU(d, x[4] + i)));
            return hn::MulAdd(vb, hn::Sub(hn::LoadU(d, x[1] + i), hn::LoadU(d, x[3] + i)), ends);
        };
        const auto vturn = hn::Set(d, turn);
        const auto turned_q_re = hn::Mul(vturn, q(re));
        const auto turned_q_im = hn::Mul(vturn, q(im));
        const auto half = hn::Set(d, 0.5f);
        const auto half_re = hn::Mul(half, hn::LoadU(d, re[2] + i));
        const auto half_im = hn::Mul(half, hn::LoadU(d, im[2] + i));
        // half +- turn i q, with i q = (-Im q, Re q)
        hn::StoreU(hn::Sub(half_re, turned_q_im), d, lower_re + i);
        hn::StoreU(hn::Add(half_im, turned_q_re), d, lower_im + i);
        hn::StoreU(hn::Add(half_re, turned_q_im), d, upper_re + i);
        hn::StoreU(hn::Sub(half_im, turned_q_re), d, upper_im + i);
    });
}

// The part of a band-by-channel transpose done in blocks: `bands` bands of each of the first `channels`.
struct BlocksDone {
    std::size_t bands;
    int channels;
};

#if HWY_TARGET == HWY_SCALAR
// One lane per vector: the plain loops of LaneGather, LaneScatter and LaneInterleaveByChannel do it all.
int gather_blocks(const float* const*, int, std::size_t, std::size_t, float*) {
    return 0;
}
int scatter_blocks(const float*, std::size_t, int, std::size_t, float* const*) {
    return 0;
}
BlocksDone channel_run_blocks(const float* const*, const float* const*, std::size_t, int, float*, std::size_t) {
    return {0, 0};
}
#else
// Whole blocks of channels and samples; each returns the channels done and leaves the others to the plain
// loop of its caller.
int gather_blocks(const float* const* channels, int count, std::size_t n, std::size_t lanes, float* rows) {
    constexpr std::size_t kEdge = kBlockEdge;
    const hn::CappedTag<float, kEdge> d;
    constexpr int kBlock = static_cast<int>(kEdge);
    if (n % kEdge != 0) return 0;
    int c = 0;
    for (; c + kBlock <= count; c += kBlock)
        for (std::size_t i = 0; i < n; i += kEdge)
            transpose_block(
                d, [&](int r) { return hn::LoadU(d, channels[c + r] + i); },
                [&](int r, auto v) { hn::StoreU(v, d, rows + (i + r) * lanes + c); });
    return c;
}

int scatter_blocks(const float* rows, std::size_t lanes, int count, std::size_t n, float* const* channels) {
    constexpr std::size_t kEdge = kBlockEdge;
    const hn::CappedTag<float, kEdge> d;
    constexpr int kBlock = static_cast<int>(kEdge);
    if (n % kEdge != 0) return 0;
    int c = 0;
    for (; c + kBlock <= count; c += kBlock)
        for (std::size_t i = 0; i < n; i += kEdge)
            transpose_block(
                d, [&](int r) { return hn::LoadU(d, rows + (i + r) * lanes + c); },
                [&](int r, auto v) { hn::StoreU(v, d, channels[c + r] + i); });
    return c;
}

// Blocks of bands and channels for LaneInterleaveByChannel: the real and the imaginary parts of a block are
// transposed apart and then interleaved into each channel's run.
BlocksDone channel_run_blocks(const float* const* re, const float* const* im, std::size_t rows, int count, float* out,
                              std::size_t pitch) {
    constexpr std::size_t kEdge = kBlockEdge;
    const hn::CappedTag<float, kEdge> d;
    constexpr int kBlock = static_cast<int>(kEdge);
    const std::size_t bands = rows / kEdge * kEdge;
    int c = 0;
    for (; c + kBlock <= count; c += kBlock)
        for (std::size_t b = 0; b < bands; b += kEdge) {
            hn::Vec<decltype(d)> run_re[kEdge], run_im[kEdge];
            transpose_block(
                d, [&](int r) { return hn::LoadU(d, re[b + r] + c); }, [&](int r, auto v) { run_re[r] = v; });
            transpose_block(
                d, [&](int r) { return hn::LoadU(d, im[b + r] + c); }, [&](int r, auto v) { run_im[r] = v; });
            for (int r = 0; r < kBlock; ++r)
                hn::StoreInterleaved2(run_re[r], run_im[r], d, out + static_cast<std::size_t>(c + r) * pitch + 2 * b);
        }
    return {bands, c};
}
#endif

#if HWY_TARGET != HWY_SCALAR
// Transposes of complex values, each a pair of floats moved as one double: blocks of four rows by four
// columns where vectors hold four doubles, of two by two where they hold two, and the rest one by one.
// Returns the rows done in blocks, whose columns are done up to a whole block.
template <class DD>
HWY_INLINE std::size_t complex_blocks(DD dd, const double* in, std::size_t in_pitch, std::size_t rows, std::size_t cols,
                                      double* out, std::size_t out_pitch) {
    constexpr std::size_t kEdge = hn::MaxLanes(dd);
    if constexpr (kEdge == 4 || kEdge == 2) {
        const std::size_t whole_rows = rows / kEdge * kEdge;
        for (std::size_t r = 0; r < whole_rows; r += kEdge)
            for (std::size_t c = 0; c + kEdge <= cols; c += kEdge) {
                hn::Vec<DD> v[kEdge];
                for (std::size_t m = 0; m < kEdge; ++m) v[m] = hn::LoadU(dd, in + (r + m) * in_pitch + c);
                hn::Vec<DD> t[kEdge];
                for (std::size_t m = 0; m < kEdge; m += 2) {
                    t[m] = hn::InterleaveLower(dd, v[m], v[m + 1]);
                    t[m + 1] = hn::InterleaveUpper(dd, v[m], v[m + 1]);
                }
                if constexpr (kEdge == 2) {
                    for (std::size_t m = 0; m < 2; ++m) hn::StoreU(t[m], dd, out + (c + m) * out_pitch + r);
                } else {
                    hn::StoreU(hn::ConcatLowerLower(dd, t[2], t[0]), dd, out + c * out_pitch + r);
                    hn::StoreU(hn::ConcatLowerLower(dd, t[3], t[1]), dd, out + (c + 1) * out_pitch + r);
                    hn::StoreU(hn::ConcatUpperUpper(dd, t[2], t[0]), dd, out + (c + 2) * out_pitch + r);
                    hn::StoreU(hn::ConcatUpperUpper(dd, t[3], t[1]), dd, out + (c + 3) * out_pitch + r);
                }
            }
        return whole_rows;
    }
    return 0;
}
#endif

void ComplexTranspose(const float* in, std::size_t in_pitch, std::size_t rows, std::size_t cols, float* out,
                      std::size_t out_pitch) {
    std::size_t done_rows = 0, done_cols = cols;
#if HWY_TARGET != HWY_SCALAR
    // A pair of floats is one double; the pitches are even, so the doubles keep their pairs whole.
    const hn::CappedTag<double, 4> dd;
    done_rows = complex_blocks(dd, reinterpret_cast<const double*>(in), in_pitch / 2, rows, cols,
                               reinterpret_cast<double*>(out), out_pitch / 2);
    done_cols = cols / hn::MaxLanes(dd) * hn::MaxLanes(dd);
#endif
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = r < done_rows ? done_cols : 0; c < cols; ++c) {
            std::memcpy(out + c * out_pitch + 2 * r, in + r * in_pitch + 2 * c, 2 * sizeof(float));
        }
}

void LaneGather(const float* const* channels, int count, std::size_t n, std::size_t lanes, float* rows) {
    for (int c = gather_blocks(channels, count, n, lanes, rows); c < count; ++c)
        for (std::size_t i = 0; i < n; ++i) rows[i * lanes + c] = channels[c][i];
}

void LaneScatter(const float* rows, std::size_t lanes, int count, std::size_t n, float* const* channels) {
    for (int c = scatter_blocks(rows, lanes, count, n, channels); c < count; ++c)
        for (std::size_t i = 0; i < n; ++i) channels[c][i] = rows[i * lanes + c];
}

void LaneInterleaveByChannel(const float* const* re, const float* const* im, std::size_t rows, int count, float* out,
                             std::size_t pitch) {
    const BlocksDone done = channel_run_blocks(re, im, rows, count, out, pitch);
    for (int c = 0; c < count; ++c) {
        float* to = out + static_cast<std::size_t>(c) * pitch;
        for (std::size_t b = c < done.channels ? done.bands : 0; b < rows; ++b) {
            to[2 * b] = re[b][c];
            to[2 * b + 1] = im[b][c];
        }
    }
}

void LaneDeinterleaveByChannel(const float* in, std::size_t pitch, std::size_t rows, int count, float* const* re,
                               float* const* im) {
#if HWY_TARGET != HWY_SCALAR
    // Four channels at a time, two bands from each: a 4 x 4 transpose of their (re, im, re, im) gives the
    // real and the imaginary row of each band; channels past count are zeros, and an odd last band reads
    // one value of each run.
    const hn::CappedTag<float, 4> d;
    const hn::Half<decltype(d)> d2;
    using V = hn::Vec<decltype(d)>;
    for (int c = 0; c < count; c += 4) {
        const int here = std::min(4, count - c);
        for (std::size_t r = 0; r < rows; r += 2) {
            const bool pair = r + 1 < rows;
            V v[4];
            for (int m = 0; m < 4; ++m) {
                const float* from = in + static_cast<std::size_t>(c + m) * pitch + 2 * r;
                v[m] = m >= here ? hn::Zero(d)
                       : pair    ? hn::LoadU(d, from)
                                 : hn::ZeroExtendVector(d, hn::LoadU(d2, from));
            }
            const V first01 = hn::InterleaveLower(d, v[0], v[1]), first23 = hn::InterleaveLower(d, v[2], v[3]);
            hn::StoreU(hn::ConcatLowerLower(d, first23, first01), d, re[r] + c);
            hn::StoreU(hn::ConcatUpperUpper(d, first23, first01), d, im[r] + c);
            if (!pair) break;
            const V second01 = hn::InterleaveUpper(d, v[0], v[1]), second23 = hn::InterleaveUpper(d, v[2], v[3]);
            hn::StoreU(hn::ConcatLowerLower(d, second23, second01), d, re[r + 1] + c);
            hn::StoreU(hn::ConcatUpperUpper(d, second23, second01), d, im[r + 1] + c);
        }
    }
#else
    const int padded = (count + 3) / 4 * 4;
    for (std::size_t r = 0; r < rows; ++r)
        for (int c = 0; c < padded; ++c) {
            const bool here = c < count;
            re[r][c] = here ? in[static_cast<std::size_t>(c) * pitch + 2 * r] : 0.0f;
            im[r][c] = here ? in[static_cast<std::size_t>(c) * pitch + 2 * r + 1] : 0.0f;
        }
#endif
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(LaneFftPasses);
HWY_EXPORT(LaneWeightedSum);
HWY_EXPORT(LaneWeightedSumPairs);
HWY_EXPORT(LaneRealSplit);
HWY_EXPORT(LaneInterleave);
HWY_EXPORT(LaneDeinterleave);
HWY_EXPORT(LaneRealMerge);
HWY_EXPORT(LaneRealMergeHalves);
HWY_EXPORT(LaneHalfbandSplit);
HWY_EXPORT(LaneGather);
HWY_EXPORT(LaneScatter);
HWY_EXPORT(LaneInterleaveByChannel);
HWY_EXPORT(LaneDeinterleaveByChannel);
HWY_EXPORT(ComplexTranspose);

void lane_weighted_sum(const float* const* src, const float* w, int n, std::size_t rows, std::size_t lanes, float* out,
                       const int* out_rows) {
    HWY_DYNAMIC_DISPATCH(LaneWeightedSum)(src, w, n, rows, lanes, out, out_rows);
}

void lane_weighted_sum_pairs(const float* const* src, const float* w_pairs, int n, std::size_t rows, float* out,
                             const int* out_rows) {
    HWY_DYNAMIC_DISPATCH(LaneWeightedSumPairs)(src, w_pairs, n, rows, out, out_rows);
}

void lane_interleave(const float* const* re, const float* const* im, std::size_t rows, std::size_t n, float* out,
                     std::size_t pitch) {
    HWY_DYNAMIC_DISPATCH(LaneInterleave)(re, im, rows, n, out, pitch);
}

void lane_deinterleave(const float* in, std::size_t pitch, std::size_t rows, std::size_t n, float* const* re,
                       float* const* im) {
    HWY_DYNAMIC_DISPATCH(LaneDeinterleave)(in, pitch, rows, n, re, im);
}

void lane_real_split(const float* zr, const float* zi, std::size_t pitch, const float* c_re, const float* c_im, int n,
                     std::size_t lanes, float* re, float* im) {
    HWY_DYNAMIC_DISPATCH(LaneRealSplit)(zr, zi, pitch, c_re, c_im, n, lanes, re, im);
}

void lane_real_merge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                     std::size_t lanes, float* zr, float* zi, std::size_t pitch) {
    HWY_DYNAMIC_DISPATCH(LaneRealMerge)(re, im, c_re, c_im, row, n, lanes, zr, zi, pitch);
}

void lane_real_merge_halves(const float* re, const float* im, const float* c_re, const float* c_im, const int* row,
                            int n, std::size_t lanes, float* zr, float* zi, std::size_t pitch) {
    HWY_DYNAMIC_DISPATCH(LaneRealMergeHalves)(re, im, c_re, c_im, row, n, lanes, zr, zi, pitch);
}

void lane_fft_passes(float* zr, float* zi, std::size_t pitch, std::size_t lanes, int n, const float* tw_re,
                     const float* tw_im, bool inverse) {
    HWY_DYNAMIC_DISPATCH(LaneFftPasses)(zr, zi, pitch, lanes, n, tw_re, tw_im, inverse);
}

void lane_halfband_split(const float* const* re, const float* const* im, float a, float b, float turn,
                         std::size_t lanes, float* lower_re, float* lower_im, float* upper_re, float* upper_im) {
    HWY_DYNAMIC_DISPATCH(LaneHalfbandSplit)(re, im, a, b, turn, lanes, lower_re, lower_im, upper_re, upper_im);
}

void lane_gather(const float* const* channels, int count, std::size_t n, std::size_t lanes, float* rows) {
    HWY_DYNAMIC_DISPATCH(LaneGather)(channels, count, n, lanes, rows);
}

void lane_scatter(const float* rows, std::size_t lanes, int count, std::size_t n, float* const* channels) {
    HWY_DYNAMIC_DISPATCH(LaneScatter)(rows, lanes, count, n, channels);
}

void lane_interleave_by_channel(const float* const* re, const float* const* im, std::size_t rows, int count, float* out,
                                std::size_t pitch) {
    HWY_DYNAMIC_DISPATCH(LaneInterleaveByChannel)(re, im, rows, count, out, pitch);
}

void lane_deinterleave_by_channel(const float* in, std::size_t pitch, std::size_t rows, int count, float* const* re,
                                  float* const* im) {
    HWY_DYNAMIC_DISPATCH(LaneDeinterleaveByChannel)(in, pitch, rows, count, re, im);
}

void complex_transpose(const float* in, std::size_t in_pitch, std::size_t rows, std::size_t cols, float* out,
                       std::size_t out_pitch) {
    HWY_DYNAMIC_DISPATCH(ComplexTranspose)(in, in_pitch, rows, cols, out, out_pitch);
}

}  // namespace simd
#endif
