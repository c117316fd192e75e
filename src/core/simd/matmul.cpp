// Register-tiled matrix products for small to medium sizes, compiled once per instruction set.
//
// Two tile shapes cover the row-major cases:
// - broadcast tiles, when B runs along j: each A element is broadcast and multiplies a run of a B row, so
//   a tile of C rows × vectors accumulates in registers over the whole of k;
// - dot tiles, when A and B both run along p (B transposed): each C element is a dot product, and a tile
//   of C elements shares its loads of A rows and B columns.
// Complex tiles keep two accumulators per vector, one for the real and one for the imaginary part of the
// A element, and combine them once at the end with the signs that the conjugations ask for.

#include <algorithm>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/matmul.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/broadcast_tile-inl.h"
#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// c = alpha·product + beta·c; beta = 0 does not read c.
template <class D, class V, typename T>
HWY_INLINE void store_real(D d, V product, T alpha, T beta, T* c) {
    V out = hn::Mul(product, hn::Set(d, alpha));
    if (beta != T(0)) out = hn::MulAdd(hn::Set(d, beta), hn::LoadU(d, c), out);
    hn::StoreU(out, d, c);
}

template <std::size_t R, std::size_t V, class D, typename T>
HWY_INLINE void broadcast_tile(D d, const GemmShape& s, std::size_t i0, std::size_t j0, T alpha, const T* a, const T* b,
                               T beta, T* c) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> acc[R][V];
    broadcast_accumulate<R, V>(
        d, s.k, [&](std::size_t r, std::size_t p) { return a[(i0 + r) * s.a_row + p * s.a_col]; },
        [&](std::size_t p) { return b + p * s.b_row + j0; }, acc);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v)
            store_real(d, acc[r][v], alpha, beta, c + (i0 + r) * s.ldc + j0 + v * lanes);
}

template <std::size_t V, class D, typename T>
HWY_INLINE void broadcast_columns(D d, const GemmShape& s, std::size_t j0, T alpha, const T* a, const T* b, T beta,
                                  T* c) {
    constexpr std::size_t kRows = 4;
    std::size_t i = 0;
    for (; i + kRows <= s.m; i += kRows) broadcast_tile<kRows, V>(d, s, i, j0, alpha, a, b, beta, c);
    for (; i < s.m; ++i) broadcast_tile<1, V>(d, s, i, j0, alpha, a, b, beta, c);
}

template <typename T>
T scalar_element(const GemmShape& s, std::size_t i, std::size_t j, const T* a, const T* b) {
    T total = 0;
    for (std::size_t p = 0; p < s.k; ++p) total += a[i * s.a_row + p * s.a_col] * b[p * s.b_row + j * s.b_col];
    return total;
}

template <typename T>
void store_scalar(T product, T alpha, T beta, T* c) {
    *c = beta != T(0) ? alpha * product + beta * *c : alpha * product;
}

// One vector of columns at a time from column j while they fill one; returns the first column left.
template <class D, typename T>
HWY_INLINE std::size_t narrow_columns(D d, const GemmShape& s, std::size_t j, T alpha, const T* a, const T* b, T beta,
                                      T* c) {
    for (; j + hn::Lanes(d) <= s.n; j += hn::Lanes(d)) broadcast_columns<1>(d, s, j, alpha, a, b, beta, c);
    return j;
}

// B panels packed on the stack, so that a B that does not run along j (transposed) or ends in part of a
// vector still feeds the broadcast form. 16 kB for floats keeps the panel in L1 and off a host thread's
// small stack.
constexpr std::size_t kPanelElements = 4096;
constexpr std::size_t kPanelColumns = 64;
constexpr std::size_t kPanelDepth = kPanelElements / kPanelColumns;

// Columns j .. j + width of a broadcast product in V whole vectors: B's columns copied into a panel that
// zeros pad to the vectors, each tile of C rows computed into scratch rows and its valid columns written
// out. One pass over A in place of a pass per ever narrower vector. False, with nothing done, when the
// panel cannot hold all of k.
template <std::size_t V, typename T>
bool padded_columns(const GemmShape& s, std::size_t j, std::size_t width, T alpha, const T* a, const T* b, T beta,
                    T* c) {
    const hn::ScalableTag<T> d;
    constexpr std::size_t kRows = 4;
    constexpr std::size_t kMaxPadded = V * hn::MaxLanes(d);
    const std::size_t padded = V * hn::Lanes(d);
    if (s.k * padded > kPanelElements) return false;
    HWY_ALIGN T panel[kPanelElements];
    for (std::size_t p = 0; p < s.k; ++p) {
        std::copy_n(b + p * s.b_row + j, width, panel + p * padded);
        std::fill(panel + p * padded + width, panel + (p + 1) * padded, T(0));
    }
    const GemmShape part{kRows, padded, s.k, s.a_row, s.a_col, padded, 1, padded};
    HWY_ALIGN T tile[kRows * kMaxPadded];
    for (std::size_t i0 = 0; i0 < s.m; i0 += kRows) {
        const std::size_t rows = std::min(kRows, s.m - i0);
        if (rows == kRows)
            broadcast_tile<kRows, V>(d, part, 0, 0, alpha, a + i0 * s.a_row, panel, T(0), tile);
        else
            for (std::size_t r = 0; r < rows; ++r)
                broadcast_tile<1, V>(d, part, 0, 0, alpha, a + (i0 + r) * s.a_row, panel, T(0), tile + r * padded);
        for (std::size_t r = 0; r < rows; ++r) {
            T* out = c + (i0 + r) * s.ldc + j;
            for (std::size_t q = 0; q < width; ++q)
                out[q] = beta != T(0) ? tile[r * padded + q] + beta * out[q] : tile[r * padded + q];
        }
    }
    return true;
}

// Passes over A that the plain broadcast form makes for n columns: pairs of vectors, a vector, then vectors
// of four, two and one lane.
constexpr std::size_t broadcast_passes(std::size_t n, std::size_t lanes) {
    const std::size_t rest = n % lanes;
    return n / (2 * lanes) + (n % (2 * lanes)) / lanes + rest / 4 + (rest % 4) / 2 + rest % 2;
}

// Packing B pays for its copy from six rows of A, and only once B outgrows the L1 cache: a smaller B stays
// cached whatever its stride.
constexpr std::size_t kPackedMinRows = 6;
constexpr std::size_t kPackedMinBytes = 32 * 1024;

// C rows i0 .. i0 + rows of one packed strip: tiles of six rows, then four, then one.
template <std::size_t V, class D, typename T>
HWY_INLINE void packed_rows(D d, const GemmShape& part, std::size_t i0, std::size_t rows, T alpha, const T* a,
                            const T* panel, T beta, T* c) {
    std::size_t i = i0;
    for (; i + 6 <= i0 + rows; i += 6) broadcast_tile<6, V>(d, part, i, 0, alpha, a, panel, beta, c);
    for (; i + 4 <= i0 + rows; i += 4) broadcast_tile<4, V>(d, part, i, 0, alpha, a, panel, beta, c);
    for (; i < i0 + rows; ++i) broadcast_tile<1, V>(d, part, i, 0, alpha, a, panel, beta, c);
}

// Strips of two vectors of B's columns, packed a slice of k at a time into a contiguous panel. A strip read in
// place along a row stride of a power of two falls into a few L1 sets and evicts itself on every pass over A's
// rows. Tiles of six rows keep twelve accumulators in flight, enough to cover the FMA latency on two pipes. The
// first slice applies beta and the later ones add to C. A last strip narrower than two vectors is padded with
// zeros and computed into scratch rows, whose valid columns are written out.
template <typename T>
void gemm_packed(const GemmShape& s, T alpha, const T* a, const T* b, T beta, T* c) {
    const hn::ScalableTag<T> d;
    constexpr std::size_t kVectors = 2;
    constexpr std::size_t kTileRows = 6;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t width = kVectors * lanes;
    const std::size_t max_depth = kPanelElements / width;
    HWY_ALIGN T panel[kPanelElements];
    HWY_ALIGN T tile[kTileRows * kVectors * hn::MaxLanes(d)];
    for (std::size_t j = 0; j < s.n; j += width) {
        const std::size_t columns = std::min(width, s.n - j);
        for (std::size_t p0 = 0; p0 < s.k; p0 += max_depth) {
            const std::size_t depth = std::min(max_depth, s.k - p0);
            if (columns == width) {
                for (std::size_t p = 0; p < depth; ++p)
                    for (std::size_t v = 0; v < kVectors; ++v)
                        hn::Store(hn::LoadU(d, b + (p0 + p) * s.b_row + j + v * lanes), d,
                                  panel + p * width + v * lanes);
            } else {
                for (std::size_t p = 0; p < depth; ++p) {
                    T* to = panel + p * width;
                    std::copy_n(b + (p0 + p) * s.b_row + j, columns, to);
                    std::fill(to + columns, to + width, T(0));
                }
            }
            const T* a_slice = a + p0 * s.a_col;
            const T slice_beta = p0 == 0 ? beta : T(1);
            if (columns == width) {
                const GemmShape part{s.m, width, depth, s.a_row, s.a_col, width, 1, s.ldc};
                packed_rows<kVectors>(d, part, 0, s.m, alpha, a_slice, panel, slice_beta, c + j);
                continue;
            }
            const GemmShape part{kTileRows, width, depth, s.a_row, s.a_col, width, 1, width};
            for (std::size_t i0 = 0; i0 < s.m; i0 += kTileRows) {
                const std::size_t rows = std::min(kTileRows, s.m - i0);
                packed_rows<kVectors>(d, part, 0, rows, alpha, a_slice + i0 * s.a_row, panel, T(0), tile);
                for (std::size_t r = 0; r < rows; ++r) {
                    T* out = c + (i0 + r) * s.ldc + j;
                    const T* sum = tile + r * width;
                    for (std::size_t q = 0; q < columns; ++q)
                        out[q] = slice_beta != T(0) ? sum[q] + slice_beta * out[q] : sum[q];
                }
            }
        }
    }
}

// A tile of R rows of C by V vectors of columns, where column p of A starts at a_cols[p]: as in broadcast_tile,
// each A element is broadcast against a run of B's row p.
template <std::size_t R, std::size_t V, class D, typename T>
HWY_INLINE void column_tile(D d, const GemmShape& s, std::size_t i0, std::size_t j0, T alpha, const T* const* a_cols,
                            const T* b, T beta, T* c) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> acc[R][V];
    broadcast_accumulate<R, V>(
        d, s.k, [&](std::size_t r, std::size_t p) { return a_cols[p][i0 + r]; },
        [&](std::size_t p) { return b + p * s.b_row + j0; }, acc);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v)
            store_real(d, acc[r][v], alpha, beta, c + (i0 + r) * s.ldc + j0 + v * lanes);
}

// Columns j onwards in vectors of V of d's lanes while they fill them, twelve accumulators a tile; returns the
// first column left.
template <std::size_t V, class D, typename T>
HWY_INLINE std::size_t column_strips(D d, const GemmShape& s, std::size_t j, T alpha, const T* const* a_cols,
                                     const T* b, T beta, T* c) {
    constexpr std::size_t kRows = 12 / V;
    const std::size_t width = V * hn::Lanes(d);
    for (; j + width <= s.n; j += width) {
        std::size_t i = 0;
        for (; i + kRows <= s.m; i += kRows) column_tile<kRows, V>(d, s, i, j, alpha, a_cols, b, beta, c);
        for (; i < s.m; ++i) column_tile<1, V>(d, s, i, j, alpha, a_cols, b, beta, c);
    }
    return j;
}

// The product with column p of A at a_cols[p], for an A that is many short columns lying anywhere, such as runs
// of one signal at several delays, and a B of a few rows' width. No operand is copied: k runs in slices whose
// columns of A and rows of B stay in L1 together, the first slice applying beta and the later ones adding to C.
template <typename T>
void gemm_columns(const GemmShape& s, T alpha, const T* const* a_cols, const T* b, T beta, T* c) {
    const hn::ScalableTag<T> d;
    constexpr std::size_t kSlice = 128;
    for (std::size_t p0 = 0; p0 < s.k; p0 += kSlice) {
        const GemmShape part{s.m, s.n, std::min(kSlice, s.k - p0), 0, 0, s.b_row, 1, s.ldc};
        const T* const* cols = a_cols + p0;
        const T* rows = b + p0 * s.b_row;
        const T slice_beta = p0 == 0 ? beta : T(1);
        std::size_t j = column_strips<2>(d, part, 0, alpha, cols, rows, slice_beta, c);
        j = column_strips<1>(d, part, j, alpha, cols, rows, slice_beta, c);
        j = column_strips<1>(hn::CappedTag<T, 4>(), part, j, alpha, cols, rows, slice_beta, c);
        j = column_strips<1>(hn::CappedTag<T, 2>(), part, j, alpha, cols, rows, slice_beta, c);
        column_strips<1>(hn::CappedTag<T, 1>(), part, j, alpha, cols, rows, slice_beta, c);
    }
}

template <typename T>
void gemm_broadcast(const GemmShape& s, T alpha, const T* a, const T* b, T beta, T* c) {
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    // Up to three vectors of columns that end in part of one: one padded pass where the plain form would
    // take several.
    if (s.n <= 3 * lanes && s.n % lanes != 0 && broadcast_passes(s.n, lanes) > 1) {
        const std::size_t vectors = (s.n + lanes - 1) / lanes;
        const bool done = vectors == 3   ? padded_columns<3>(s, 0, s.n, alpha, a, b, beta, c)
                          : vectors == 2 ? padded_columns<2>(s, 0, s.n, alpha, a, b, beta, c)
                                         : padded_columns<1>(s, 0, s.n, alpha, a, b, beta, c);
        if (done) return;
    }
    std::size_t j = 0;
    for (; j + 2 * lanes <= s.n; j += 2 * lanes) broadcast_columns<2>(d, s, j, alpha, a, b, beta, c);
    // The last columns in ever narrower vectors, down to one lane.
    j = narrow_columns(d, s, j, alpha, a, b, beta, c);
    j = narrow_columns(hn::CappedTag<T, 4>(), s, j, alpha, a, b, beta, c);
    j = narrow_columns(hn::CappedTag<T, 2>(), s, j, alpha, a, b, beta, c);
    narrow_columns(hn::CappedTag<T, 1>(), s, j, alpha, a, b, beta, c);
}

template <std::size_t R, std::size_t C, class D, typename T>
HWY_INLINE void dot_tile(D d, const GemmShape& s, std::size_t i0, std::size_t j0, T alpha, const T* a, const T* b,
                         T beta, T* c) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> acc[R][C];
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t q = 0; q < C; ++q) acc[r][q] = hn::Zero(d);
    std::size_t p = 0;
    for (; p + lanes <= s.k; p += lanes) {
        hn::Vec<D> bv[C];
        for (std::size_t q = 0; q < C; ++q) bv[q] = hn::LoadU(d, b + (j0 + q) * s.b_col + p);
        for (std::size_t r = 0; r < R; ++r) {
            const auto av = hn::LoadU(d, a + (i0 + r) * s.a_row + p);
            for (std::size_t q = 0; q < C; ++q) acc[r][q] = hn::MulAdd(av, bv[q], acc[r][q]);
        }
    }
    for (std::size_t r = 0; r < R; ++r) {
        const T* a_row = a + (i0 + r) * s.a_row;
        for (std::size_t q = 0; q < C; ++q) {
            const T* b_col = b + (j0 + q) * s.b_col;
            T total = hn::GetLane(hn::SumOfLanes(d, acc[r][q]));
            for (std::size_t pp = p; pp < s.k; ++pp) total += a_row[pp] * b_col[pp];
            store_scalar(total, alpha, beta, c + (i0 + r) * s.ldc + j0 + q);
        }
    }
}

template <std::size_t R, class D, typename T>
HWY_INLINE void dot_rows(D d, const GemmShape& s, std::size_t i0, T alpha, const T* a, const T* b, T beta, T* c) {
    constexpr std::size_t kCols = 2;
    std::size_t j = 0;
    for (; j + kCols <= s.n; j += kCols) dot_tile<R, kCols>(d, s, i0, j, alpha, a, b, beta, c);
    for (; j < s.n; ++j) dot_tile<R, 1>(d, s, i0, j, alpha, a, b, beta, c);
}

template <typename T>
void gemm_dot(const GemmShape& s, T alpha, const T* a, const T* b, T beta, T* c) {
    const hn::ScalableTag<T> d;
    constexpr std::size_t kRows = 4;
    std::size_t i = 0;
    for (; i + kRows <= s.m; i += kRows) dot_rows<kRows>(d, s, i, alpha, a, b, beta, c);
    for (; i < s.m; ++i) dot_rows<1>(d, s, i, alpha, a, b, beta, c);
}

// Packs op(B)(p0 … p0+depth, j0 … j0+width) row-major into panel, conjugating complex values on request.
template <std::size_t kReals, typename T>
void pack_panel(const GemmShape& s, const T* b, std::size_t p0, std::size_t depth, std::size_t j0, std::size_t width,
                bool conjugate, T* panel) {
    for (std::size_t p = 0; p < depth; ++p)
        for (std::size_t j = 0; j < width; ++j) {
            const T* from = b + kReals * ((p0 + p) * s.b_row + (j0 + j) * s.b_col);
            T* to = panel + kReals * (p * width + j);
            to[0] = from[0];
            if constexpr (kReals == 2) to[1] = conjugate ? -from[1] : from[1];
        }
}

// The product as a sequence of packed-panel products: C's columns in panels, k in slices, the first slice
// applying beta and the later ones adding to C.
template <std::size_t kReals, typename T, class Product>
void for_each_panel(const GemmShape& s, const T* a, const T* b, bool conjugate_b, T* c, const Product& product) {
    const std::size_t columns = kPanelColumns / kReals;
    HWY_ALIGN T panel[kPanelElements];
    for (std::size_t j0 = 0; j0 < s.n; j0 += columns) {
        const std::size_t width = std::min(columns, s.n - j0);
        for (std::size_t p0 = 0; p0 < s.k; p0 += kPanelDepth) {
            const std::size_t depth = std::min(kPanelDepth, s.k - p0);
            pack_panel<kReals>(s, b, p0, depth, j0, width, conjugate_b, panel);
            const GemmShape part{s.m, width, depth, s.a_row, s.a_col, width, 1, s.ldc};
            product(part, a + kReals * p0 * s.a_col, panel, c + kReals * j0, p0 == 0);
        }
    }
}

template <typename T>
void gemm_scalar(const GemmShape& s, T alpha, const T* a, const T* b, T beta, T* c) {
    for (std::size_t i = 0; i < s.m; ++i)
        for (std::size_t j = 0; j < s.n; ++j)
            store_scalar(scalar_element(s, i, j, a, b), alpha, beta, c + i * s.ldc + j);
}

// The broadcast form whenever B runs along j, or a row of op(B) fills a vector (packing B first when it is
// transposed); the dot form for narrower products whose operands both run along p, such as matrix-vector
// products; element by element only for narrow products of two transposed operands.
template <typename T>
void gemm_impl(const GemmShape& s, T alpha, const T* a, const T* b, T beta, T* c) {
    const hn::ScalableTag<T> d;
    const bool wide = s.n >= hn::Lanes(d);
    const bool dot_fits = s.a_col == 1 && s.b_row == 1;
    if (s.b_col == 1 && s.m >= kPackedMinRows && s.n >= 2 * hn::Lanes(d) &&
        s.k * s.b_row * sizeof(T) > kPackedMinBytes) {
        gemm_packed(s, alpha, a, b, beta, c);
    } else if (s.b_col == 1 && (wide || !dot_fits)) {
        gemm_broadcast(s, alpha, a, b, beta, c);
    } else if (wide) {
        for_each_panel<1>(s, a, b, false, c,
                          [&](const GemmShape& part, const T* ap, const T* panel, T* cp, bool first) {
                              gemm_broadcast(part, alpha, ap, panel, first ? beta : T(1), cp);
                          });
    } else if (dot_fits) {
        gemm_dot(s, alpha, a, b, beta, c);
    } else {
        gemm_scalar(s, alpha, a, b, beta, c);
    }
}

// ---- complex ----

// c = alpha·(re, im) + beta·c for one complex element; beta = 0 does not read c.
template <typename T>
void store_complex_scalar(T re, T im, const T* alpha, const T* beta, T* c) {
    T out_re = alpha[0] * re - alpha[1] * im, out_im = alpha[0] * im + alpha[1] * re;
    if (beta[0] != T(0) || beta[1] != T(0)) {
        out_re += beta[0] * c[0] - beta[1] * c[1];
        out_im += beta[0] * c[1] + beta[1] * c[0];
    }
    c[0] = out_re;
    c[1] = out_im;
}

// One element of a complex product, for the columns that no tile covers.
template <typename T>
void complex_scalar_element(const GemmShape& s, std::size_t i, std::size_t j, const T* alpha, bool conj_a, const T* a,
                            bool conj_b, const T* b, const T* beta, T* c) {
    const T sa = conj_a ? T(-1) : T(1), sb = conj_b ? T(-1) : T(1);
    T re = 0, im = 0;
    for (std::size_t p = 0; p < s.k; ++p) {
        const T* ap = a + 2 * (i * s.a_row + p * s.a_col);
        const T* bp = b + 2 * (p * s.b_row + j * s.b_col);
        const T ar = ap[0], ai = sa * ap[1], br = bp[0], bi = sb * bp[1];
        re += ar * br - ai * bi;
        im += ar * bi + ai * br;
    }
    store_complex_scalar(re, im, alpha, beta, c + 2 * (i * s.ldc + j));
}

// Sign patterns and pair arithmetic need whole (re, im) pairs in a vector; the one-lane target takes the
// scalar form.
#if HWY_TARGET != HWY_SCALAR

template <class D, typename T>
HWY_INLINE hn::Vec<D> pair_pattern(D d, T even, T odd) {
    return hn::OddEven(hn::Set(d, odd), hn::Set(d, even));
}

template <class D, class V>
HWY_INLINE V pair_product(D d, V a, V b) {
    using T = hn::TFromD<D>;
    const V cross = hn::Mul(hn::Mul(hn::DupOdd(a), hn::Reverse2(d, b)), pair_pattern(d, T(-1), T(1)));
    return hn::MulAdd(hn::DupEven(a), b, cross);
}

// Scalars of a complex product: its alpha and beta as broadcast pairs, and the sign patterns that turn
// the two accumulators into op(A)·op(B).
template <class D>
struct ComplexEpilogue {
    hn::Vec<D> alpha, beta, keep, swap;
    bool read_c;
};

template <class D, typename T>
HWY_INLINE ComplexEpilogue<D> make_epilogue(D d, const T* alpha, bool conj_a, const T* beta, bool conj_b) {
    const T sa = conj_a ? T(-1) : T(1), sb = conj_b ? T(-1) : T(1);
    return {pair_pattern(d, alpha[0], alpha[1]), pair_pattern(d, beta[0], beta[1]), pair_pattern(d, T(1), sb),
            pair_pattern(d, -sa * sb, sa), beta[0] != T(0) || beta[1] != T(0)};
}

template <class D, class V, typename T>
HWY_INLINE void store_complex(D d, const ComplexEpilogue<D>& e, V with_re, V with_im, T* c) {
    // with_re = Σ ar·(br, bi), with_im = Σ ai·(br, bi): re = Σ ar·br − sa·sb·Σ ai·bi, im = sb·Σ ar·bi + sa·Σ ai·br.
    const V product = hn::MulAdd(hn::Reverse2(d, with_im), e.swap, hn::Mul(with_re, e.keep));
    V out = pair_product(d, e.alpha, product);
    if (e.read_c) out = hn::Add(out, pair_product(d, e.beta, hn::LoadU(d, c)));
    hn::StoreU(out, d, c);
}

template <std::size_t R, std::size_t V, class D, typename T>
HWY_INLINE void complex_broadcast_tile(D d, const GemmShape& s, const ComplexEpilogue<D>& e, std::size_t i0,
                                       std::size_t j0, const T* a, const T* b, T* c) {
    const std::size_t lanes = hn::Lanes(d);  // reals per vector: lanes / 2 complex columns
    hn::Vec<D> with_re[R][V], with_im[R][V];
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v) with_re[r][v] = with_im[r][v] = hn::Zero(d);
    for (std::size_t p = 0; p < s.k; ++p) {
        const T* b_run = b + 2 * (p * s.b_row + j0);
        hn::Vec<D> bv[V];
        for (std::size_t v = 0; v < V; ++v) bv[v] = hn::LoadU(d, b_run + v * lanes);
        for (std::size_t r = 0; r < R; ++r) {
            const T* ap = a + 2 * ((i0 + r) * s.a_row + p * s.a_col);
            const auto ar = hn::Set(d, ap[0]), ai = hn::Set(d, ap[1]);
            for (std::size_t v = 0; v < V; ++v) {
                with_re[r][v] = hn::MulAdd(ar, bv[v], with_re[r][v]);
                with_im[r][v] = hn::MulAdd(ai, bv[v], with_im[r][v]);
            }
        }
    }
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v)
            store_complex(d, e, with_re[r][v], with_im[r][v], c + 2 * ((i0 + r) * s.ldc + j0) + v * lanes);
}

template <std::size_t V, class D, typename T>
HWY_INLINE void complex_broadcast_columns(D d, const GemmShape& s, const ComplexEpilogue<D>& e, std::size_t j0,
                                          const T* a, const T* b, T* c) {
    constexpr std::size_t kRows = 2;
    std::size_t i = 0;
    for (; i + kRows <= s.m; i += kRows) complex_broadcast_tile<kRows, V>(d, s, e, i, j0, a, b, c);
    for (; i < s.m; ++i) complex_broadcast_tile<1, V>(d, s, e, i, j0, a, b, c);
}

template <class D, typename T>
HWY_INLINE std::size_t complex_narrow_columns(D d, const GemmShape& s, std::size_t j, const T* alpha, bool conj_a,
                                              const T* a, bool conj_b, const T* b, const T* beta, T* c) {
    const std::size_t pairs = hn::Lanes(d) / 2;
    if (pairs == 0 || j + pairs > s.n) return j;
    const auto e = make_epilogue(d, alpha, conj_a, beta, conj_b);
    for (; j + pairs <= s.n; j += pairs) complex_broadcast_columns<1>(d, s, e, j, a, b, c);
    return j;
}

template <std::size_t R, std::size_t C, class D, typename T>
HWY_INLINE void complex_dot_tile(D d, const GemmShape& s, std::size_t i0, std::size_t j0, const T* alpha, bool conj_a,
                                 const T* a, bool conj_b, const T* b, const T* beta, T* c) {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t pairs = lanes / 2;
    hn::Vec<D> direct[R][C], swapped[R][C];  // lanes (ar·br, ai·bi) and (ar·bi, ai·br)
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t q = 0; q < C; ++q) direct[r][q] = swapped[r][q] = hn::Zero(d);
    std::size_t p = 0;
    for (; p + pairs <= s.k; p += pairs) {
        hn::Vec<D> bv[C], bs[C];
        for (std::size_t q = 0; q < C; ++q) {
            bv[q] = hn::LoadU(d, b + 2 * ((j0 + q) * s.b_col + p));
            bs[q] = hn::Reverse2(d, bv[q]);
        }
        for (std::size_t r = 0; r < R; ++r) {
            const auto av = hn::LoadU(d, a + 2 * ((i0 + r) * s.a_row + p));
            for (std::size_t q = 0; q < C; ++q) {
                direct[r][q] = hn::MulAdd(av, bv[q], direct[r][q]);
                swapped[r][q] = hn::MulAdd(av, bs[q], swapped[r][q]);
            }
        }
    }
    const T sa = conj_a ? T(-1) : T(1), sb = conj_b ? T(-1) : T(1);
    const auto direct_signs = pair_pattern(d, T(1), -sa * sb);
    const auto swapped_signs = pair_pattern(d, sb, sa);
    for (std::size_t r = 0; r < R; ++r) {
        const T* a_row = a + 2 * (i0 + r) * s.a_row;
        for (std::size_t q = 0; q < C; ++q) {
            const T* b_col = b + 2 * (j0 + q) * s.b_col;
            T re = hn::GetLane(hn::SumOfLanes(d, hn::Mul(direct[r][q], direct_signs)));
            T im = hn::GetLane(hn::SumOfLanes(d, hn::Mul(swapped[r][q], swapped_signs)));
            for (std::size_t pp = p; pp < s.k; ++pp) {
                const T ar = a_row[2 * pp], ai = sa * a_row[2 * pp + 1];
                const T br = b_col[2 * pp], bi = sb * b_col[2 * pp + 1];
                re += ar * br - ai * bi;
                im += ar * bi + ai * br;
            }
            store_complex_scalar(re, im, alpha, beta, c + 2 * ((i0 + r) * s.ldc + j0 + q));
        }
    }
}

template <std::size_t R, class D, typename T>
HWY_INLINE void complex_dot_rows(D d, const GemmShape& s, std::size_t i0, const T* alpha, bool conj_a, const T* a,
                                 bool conj_b, const T* b, const T* beta, T* c) {
    constexpr std::size_t kCols = 2;
    std::size_t j = 0;
    for (; j + kCols <= s.n; j += kCols) complex_dot_tile<R, kCols>(d, s, i0, j, alpha, conj_a, a, conj_b, b, beta, c);
    for (; j < s.n; ++j) complex_dot_tile<R, 1>(d, s, i0, j, alpha, conj_a, a, conj_b, b, beta, c);
}

#endif  // HWY_TARGET != HWY_SCALAR

template <typename T>
void complex_gemm_impl(const GemmShape& s, const T* alpha, bool conj_a, const T* a, bool conj_b, const T* b,
                       const T* beta, T* c) {
    std::size_t j = 0;  // columns before j are done by tiles
#if HWY_TARGET != HWY_SCALAR
    const bool dot_fits = s.a_col == 1 && s.b_row == 1;
    const hn::ScalableTag<T> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    const bool wide = s.n >= pairs;
    if (s.b_col == 1 && (wide || !dot_fits)) {
        const auto e = make_epilogue(d, alpha, conj_a, beta, conj_b);
        for (; j + 2 * pairs <= s.n; j += 2 * pairs) complex_broadcast_columns<2>(d, s, e, j, a, b, c);
        // The last columns in ever narrower vectors, down to one pair.
        j = complex_narrow_columns(d, s, j, alpha, conj_a, a, conj_b, b, beta, c);
        j = complex_narrow_columns(hn::CappedTag<T, 4>(), s, j, alpha, conj_a, a, conj_b, b, beta, c);
        j = complex_narrow_columns(hn::CappedTag<T, 2>(), s, j, alpha, conj_a, a, conj_b, b, beta, c);
    } else if (wide) {
        const T one[2] = {T(1), T(0)};
        for_each_panel<2>(s, a, b, conj_b, c,
                          [&](const GemmShape& part, const T* ap, const T* panel, T* cp, bool first) {
                              complex_gemm_impl(part, alpha, conj_a, ap, false, panel, first ? beta : one, cp);
                          });
        return;
    } else if (dot_fits) {
        constexpr std::size_t kRows = 2;
        std::size_t i = 0;
        for (; i + kRows <= s.m; i += kRows) complex_dot_rows<kRows>(d, s, i, alpha, conj_a, a, conj_b, b, beta, c);
        for (; i < s.m; ++i) complex_dot_rows<1>(d, s, i, alpha, conj_a, a, conj_b, b, beta, c);
        return;
    }
#endif
    for (std::size_t i = 0; i < s.m; ++i)
        for (std::size_t jj = j; jj < s.n; ++jj) complex_scalar_element(s, i, jj, alpha, conj_a, a, conj_b, b, beta, c);
}

// ---- Gram matrices ----

// The upper triangle of C = alpha·X·Xᴴ + beta·C for one n × k matrix X: conj(X)ᵀ packed into a panel
// padded to whole tiles, and broadcast tiles only where they meet the diagonal or lie right of it. False,
// with nothing done, when the panel cannot hold the matrix.
template <typename T>
bool complex_gram_one(std::size_t n, std::size_t k, T alpha, const T* x, std::size_t ldx, T beta, T* c,
                      std::size_t ldc) {
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    if (pairs == 0) return false;
    constexpr std::size_t kVectors = 2;
    constexpr std::size_t kRows = 2;
    const std::size_t tile = kVectors * pairs;
    const std::size_t padded = (n + tile - 1) / tile * tile;
    if (2 * k * padded > kPanelElements) return false;
    HWY_ALIGN T panel[kPanelElements];
    for (std::size_t j = 0; j < n; ++j) {
        const T* row = x + 2 * j * ldx;
        for (std::size_t p = 0; p < k; ++p) {
            panel[2 * (p * padded + j)] = row[2 * p];
            panel[2 * (p * padded + j) + 1] = -row[2 * p + 1];
        }
    }
    for (std::size_t p = 0; p < k; ++p) std::fill(panel + 2 * (p * padded + n), panel + 2 * (p + 1) * padded, T(0));
    const T alpha_pair[2] = {alpha, T(0)}, beta_pair[2] = {beta, T(0)};
    const auto e = make_epilogue(d, alpha_pair, false, beta_pair, false);
    HWY_ALIGN T scratch[2 * kRows * hn::MaxLanes(d) * kVectors];
    for (std::size_t i0 = 0; i0 < n; i0 += kRows) {
        const std::size_t rows = std::min(kRows, n - i0);
        for (std::size_t j0 = i0 / tile * tile; j0 < n; j0 += tile) {
            const std::size_t width = std::min(tile, n - j0);
            const bool whole = rows == kRows && width == tile;
            // The tile computes into C where it fits and into scratch rows at the edges.
            T* out = whole ? c + 2 * (i0 * ldc + j0) : scratch;
            const std::size_t out_ld = whole ? ldc : tile;
            if (!whole && e.read_c)
                for (std::size_t r = 0; r < rows; ++r)
                    std::copy_n(c + 2 * ((i0 + r) * ldc + j0), 2 * width, scratch + 2 * r * tile);
            const GemmShape s{rows, tile, k, ldx, 1, padded, 1, out_ld};
            const T* a = x + 2 * i0 * ldx;
            if (rows == kRows)
                complex_broadcast_tile<kRows, kVectors>(d, s, e, 0, 0, a, panel + 2 * j0, out);
            else
                complex_broadcast_tile<1, kVectors>(d, s, e, 0, 0, a, panel + 2 * j0, out);
            if (!whole)
                for (std::size_t r = 0; r < rows; ++r)
                    std::copy_n(scratch + 2 * r * tile, 2 * width, c + 2 * ((i0 + r) * ldc + j0));
        }
    }
    for (std::size_t i = 0; i < n; ++i) c[2 * (i * ldc + i) + 1] = T(0);
    return true;
#else
    (void)n, (void)k, (void)alpha, (void)x, (void)ldx, (void)beta, (void)c, (void)ldc;
    return false;
#endif
}

// The same element by element, for the one-lane target and matrices beyond the panel.
template <typename T>
void complex_gram_scalar(std::size_t n, std::size_t k, T alpha, const T* x, std::size_t ldx, T beta, T* c,
                         std::size_t ldc) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            T re = 0, im = 0;
            for (std::size_t p = 0; p < k; ++p) {
                const T* xi = x + 2 * (i * ldx + p);
                const T* xj = x + 2 * (j * ldx + p);
                re += xi[0] * xj[0] + xi[1] * xj[1];
                im += xi[1] * xj[0] - xi[0] * xj[1];
            }
            T* out = c + 2 * (i * ldc + j);
            const bool read = beta != T(0);
            out[0] = alpha * re + (read ? beta * out[0] : T(0));
            out[1] = i == j ? T(0) : alpha * im + (read ? beta * out[1] : T(0));
        }
}

template <typename T>
void complex_gram_batch_impl(const GramBatch& g, T alpha, const T* x, T beta, T* c) {
    for (std::size_t b = 0; b < g.count; ++b) {
        const T* xb = x + 2 * b * g.x_stride;
        T* cb = c + 2 * b * g.c_stride;
        if (!complex_gram_one(g.n, g.k, alpha, xb, g.ldx, beta, cb, g.ldc))
            complex_gram_scalar(g.n, g.k, alpha, xb, g.ldx, beta, cb, g.ldc);
    }
}

void GemmF32(const GemmShape& s, float alpha, const float* a, const float* b, float beta, float* c) {
    gemm_impl(s, alpha, a, b, beta, c);
}
void GemmColumnsF32(const GemmShape& s, float alpha, const float* const* a_cols, const float* b, float beta, float* c) {
    gemm_columns(s, alpha, a_cols, b, beta, c);
}
void GemmF64(const GemmShape& s, double alpha, const double* a, const double* b, double beta, double* c) {
    gemm_impl(s, alpha, a, b, beta, c);
}
void ComplexGemmF32(const GemmShape& s, const float* alpha, bool conj_a, const float* a, bool conj_b, const float* b,
                    const float* beta, float* c) {
    complex_gemm_impl(s, alpha, conj_a, a, conj_b, b, beta, c);
}
void ComplexGemmF64(const GemmShape& s, const double* alpha, bool conj_a, const double* a, bool conj_b, const double* b,
                    const double* beta, double* c) {
    complex_gemm_impl(s, alpha, conj_a, a, conj_b, b, beta, c);
}
void ComplexGramBatchF32(const GramBatch& g, float alpha, const float* x, float beta, float* c) {
    complex_gram_batch_impl(g, alpha, x, beta, c);
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(GemmF32);
HWY_EXPORT(GemmColumnsF32);
HWY_EXPORT(GemmF64);
HWY_EXPORT(ComplexGemmF32);
HWY_EXPORT(ComplexGemmF64);
HWY_EXPORT(ComplexGramBatchF32);

template <>
void gemm<float>(const GemmShape& shape, float alpha, const float* a, const float* b, float beta, float* c) {
    HWY_DYNAMIC_DISPATCH(GemmF32)(shape, alpha, a, b, beta, c);
}
void gemm_columns_f32(const GemmShape& shape, float alpha, const float* const* a_cols, const float* b, float beta,
                      float* c) {
    HWY_DYNAMIC_DISPATCH(GemmColumnsF32)(shape, alpha, a_cols, b, beta, c);
}
template <>
void gemm<double>(const GemmShape& shape, double alpha, const double* a, const double* b, double beta, double* c) {
    HWY_DYNAMIC_DISPATCH(GemmF64)(shape, alpha, a, b, beta, c);
}
template <>
void complex_gemm<float>(const GemmShape& shape, const float* alpha, bool conj_a, const float* a, bool conj_b,
                         const float* b, const float* beta, float* c) {
    HWY_DYNAMIC_DISPATCH(ComplexGemmF32)(shape, alpha, conj_a, a, conj_b, b, beta, c);
}
template <>
void complex_gemm<double>(const GemmShape& shape, const double* alpha, bool conj_a, const double* a, bool conj_b,
                          const double* b, const double* beta, double* c) {
    HWY_DYNAMIC_DISPATCH(ComplexGemmF64)(shape, alpha, conj_a, a, conj_b, b, beta, c);
}

template <>
void complex_gram_batch<float>(const GramBatch& batch, float alpha, const float* x, float beta, float* c) {
    HWY_DYNAMIC_DISPATCH(ComplexGramBatchF32)(batch, alpha, x, beta, c);
}

}  // namespace simd
#endif  // HWY_ONCE
