// Element-wise vector kernels, compiled once per instruction set and dispatched at run time.

#include <cmath>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target it builds, so it must name
// this very file relative to the include root. The undef before it drops a value that another
// header may have left behind.
#define HWY_TARGET_INCLUDE "core/simd/elementwise.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/kernels.h"

// From here to HWY_AFTER_NAMESPACE the code is compiled again for each target, in a namespace
// whose name changes with the target, and may use that target's instructions. Real element-wise
// kernels pass a small functor to map1 or map2; reductions and complex kernels have loops of their
// own. Macros then turn the templates into float and double functions, and the HWY_ONCE part picks
// among the targets at run time.
HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// z_i = op(x_i, y_i): whole vectors first, then the tail one lane at a time through the same op.
template <typename T, class Op>
HWY_INLINE void map2(const T* x, const T* y, T* z, std::size_t n, const Op& op) {
    // The tag stands for a full vector of the current target, so the lane count is asked for below
    // rather than written as a number.
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    // With n = 11 and 8 lanes this runs once and leaves three elements. Both inputs are loaded
    // before the store, so z may be the same array as x or y. An array shifted by a few elements
    // would not do, as a store would change inputs still to be read.
    for (; i + lanes <= n; i += lanes) hn::StoreU(op(d, hn::LoadU(d, x + i), hn::LoadU(d, y + i)), d, z + i);
    // A one-lane tag sends the tail through the same vector op, so a fused multiply-add in the
    // body is also fused here and an element's rounding does not depend on its position.
    const hn::CappedTag<T, 1> d1;
    for (; i < n; ++i) hn::StoreU(op(d1, hn::LoadU(d1, x + i), hn::LoadU(d1, y + i)), d1, z + i);
}

// y_i = op(x_i) by the same scheme as map2: y may be x itself, and n = 0 writes nothing. The tag
// goes to op as its first argument because an op with a constant must broadcast it at either
// width.
template <typename T, class Op>
HWY_INLINE void map1(const T* x, T* y, std::size_t n, const Op& op) {
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    // Needs no alignment of x or y, since both the load and the store are the unaligned forms.
    for (; i + lanes <= n; i += lanes) hn::StoreU(op(d, hn::LoadU(d, x + i)), d, y + i);
    const hn::CappedTag<T, 1> d1;
    for (; i < n; ++i) hn::StoreU(op(d1, hn::LoadU(d1, x + i)), d1, y + i);
}

// The functors have a templated call operator, so that one object works on full vectors and on the
// one-lane vectors of the tail. Those that need no constant leave the tag unnamed.
struct AddOp {
    template <class D, class V>
    HWY_INLINE V operator()(D, V a, V b) const {
        return hn::Add(a, b);
    }
};
struct SubOp {
    template <class D, class V>
    HWY_INLINE V operator()(D, V a, V b) const {
        return hn::Sub(a, b);
    }
};
struct MulOp {
    template <class D, class V>
    HWY_INLINE V operator()(D, V a, V b) const {
        return hn::Mul(a, b);
    }
};
// Holds alpha as a scalar and broadcasts it in the call: a stored vector would fit only one of the
// two widths that map1 uses.
template <typename T>
struct ScaleOp {
    T alpha;
    template <class D, class V>
    HWY_INLINE V operator()(D d, V a) const {
        return hn::Mul(a, hn::Set(d, alpha));
    }
};
template <typename T>
struct AddScalarOp {
    T c;
    template <class D, class V>
    HWY_INLINE V operator()(D d, V a) const {
        return hn::Add(a, hn::Set(d, c));
    }
};
// Divides by c instead of multiplying by 1/c, which would round twice: in double, 49 / 49 is 1,
// while 49 · (1 / 49) falls just short of it.
template <typename T>
struct DivScalarOp {
    T c;
    template <class D, class V>
    HWY_INLINE V operator()(D d, V a) const {
        return hn::Div(a, hn::Set(d, c));
    }
};
// 1 / x through a division, not through Highway's approximate reciprocal, which has far fewer
// correct bits.
struct ReciprocalOp {
    template <class D, class V>
    HWY_INLINE V operator()(D d, V a) const {
        // TFromD gives the lane type of the tag, so the same functor makes a float or a double 1.
        return hn::Div(hn::Set(d, hn::TFromD<D>{1}), a);
    }
};
// Clears the sign bit: −0 becomes +0, and NaN stays NaN.
struct AbsOp {
    template <class D, class V>
    HWY_INLINE V operator()(D, V a) const {
        return hn::Abs(a);
    }
};
// (x, y) -> y + x·x
struct AddSquareOp {
    // The order of the operands matters here, unlike in AddOp: x is squared and y is the running
    // sum. AddSquares passes y to map2 both as second input and as destination, which works
    // because map2 loads before it stores.
    template <class D, class V>
    HWY_INLINE V operator()(D, V x, V y) const {
        // x = 3 and y = 1 give 10. Where the target has a fused multiply-add, x·x is not rounded
        // before the addition.
        return hn::MulAdd(x, x, y);
    }
};

// Σ x_i·y_i, and 0 for n = 0. The terms are added per lane and per accumulator, not from left to
// right, so the last bits can differ from a plain loop's and from one vector width to another.
template <typename T>
T dot_impl(const T* x, const T* y, std::size_t n) {
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    // Two accumulators form two independent chains, so a multiply-add need not wait for the one
    // just before it.
    auto acc0 = hn::Zero(d), acc1 = hn::Zero(d);
    std::size_t i = 0;
    // With n = 29 and 8 lanes, this loop takes 16 elements, the next one takes 8 and the scalar
    // tail the last 5.
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        acc0 = hn::MulAdd(hn::LoadU(d, x + i), hn::LoadU(d, y + i), acc0);
        acc1 = hn::MulAdd(hn::LoadU(d, x + i + lanes), hn::LoadU(d, y + i + lanes), acc1);
    }
    // Runs at most once, since fewer than two vectors are left; acc0 alone can take it.
    for (; i + lanes <= n; i += lanes) acc0 = hn::MulAdd(hn::LoadU(d, x + i), hn::LoadU(d, y + i), acc0);
    // SumOfLanes returns a vector with the total in it, from which GetLane reads the lowest lane.
    // Both accumulators must be merged first.
    T total = hn::GetLane(hn::SumOfLanes(d, hn::Add(acc0, acc1)));
    for (; i < n; ++i) total += x[i] * y[i];
    return total;
}

// The scheme of dot_impl with plain additions, and so with the same dependence of the rounding on
// the vector width. An empty input gives 0.
template <typename T>
T sum_impl(const T* x, std::size_t n) {
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    auto acc0 = hn::Zero(d), acc1 = hn::Zero(d);
    std::size_t i = 0;
    // Each round feeds a different vector to each chain; i moves by two vectors, so no element is
    // counted twice.
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        acc0 = hn::Add(acc0, hn::LoadU(d, x + i));
        acc1 = hn::Add(acc1, hn::LoadU(d, x + i + lanes));
    }
    for (; i + lanes <= n; i += lanes) acc0 = hn::Add(acc0, hn::LoadU(d, x + i));
    // The tail is added to this total one element at a time, after the lanes have been joined.
    T total = hn::GetLane(hn::SumOfLanes(d, hn::Add(acc0, acc1)));
    for (; i < n; ++i) total += x[i];
    return total;
}

// The first index of the largest (or smallest) |x_i|, as a scalar scan from |x_0| finds it: a lane takes a
// value only when it is strictly larger (smaller), so NaN never wins, and the second pass finds the first
// place of the extreme. n >= 1.
template <bool kLargest, typename T>
std::size_t extreme_abs_index_impl(const T* x, std::size_t n) {
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    // The comparison is strict in both directions and false when either side is NaN; the vector
    // loop relies on the latter to skip NaN.
    const auto wins = [](auto candidate, auto best) {
        if constexpr (kLargest)
            return hn::Gt(candidate, best);
        else
            return hn::Lt(candidate, best);
    };
    // Read without a check of n, hence the precondition n >= 1.
    T best = std::abs(x[0]);
    // A NaN start would never be beaten, so a scalar scan would stay at index 0. Returning here
    // also keeps NaN out of the accumulators and out of the equality search, where it would match
    // nothing.
    if (std::isnan(best)) return 0;
    std::size_t i = 1;
    // The scan starts at 1 because x_0 is already in best. With n exactly two vectors the loop
    // below does not run, the reduction gives back the starting value, and the scalar loop covers
    // the rest.
    if (n >= 2 * lanes) {
        // Every lane starts from |x_0|, a real candidate, so neither direction needs an artificial
        // start such as 0 or infinity.
        auto acc0 = hn::Set(d, best), acc1 = acc0;
        for (; i + 2 * lanes <= n; i += 2 * lanes) {
            const auto a = hn::Abs(hn::LoadU(d, x + i)), b = hn::Abs(hn::LoadU(d, x + i + lanes));
            // A compare and select instead of Max or Min, whose result with a NaN operand depends
            // on the target. Here a NaN candidate loses the comparison and the lane keeps its old
            // value.
            acc0 = hn::IfThenElse(wins(a, acc0), a, acc0);
            acc1 = hn::IfThenElse(wins(b, acc1), b, acc1);
        }
        // No lane holds NaN.
        if constexpr (kLargest)
            best = hn::GetLane(hn::MaxOfLanes(d, hn::Max(acc0, acc1)));
        else
            best = hn::GetLane(hn::MinOfLanes(d, hn::Min(acc0, acc1)));
    }
    // Continues from the reduced best with the same strict test, so NaN is passed over here too.
    for (; i < n; ++i)
        if (kLargest ? std::abs(x[i]) > best : std::abs(x[i]) < best) best = std::abs(x[i]);

    // The first pass kept only the value, not its place. best is an unchanged copy of some |x_i|,
    // so exact equality finds it again.
    const auto wanted = hn::Set(d, best);
    // Starts at 0, not 1, since x_0 may itself be the extreme. For 1, −3, 3 the largest magnitude
    // is 3 and the result is 1, the earlier of the two places.
    std::size_t j = 0;
    for (; j + lanes <= n; j += lanes) {
        // FindFirstTrue gives the lowest matching lane, or −1 when none matches. Vectors are
        // visited in order, so the first hit is the first index overall.
        const intptr_t first = hn::FindFirstTrue(d, hn::Eq(hn::Abs(hn::LoadU(d, x + j)), wanted));
        if (first >= 0) return j + static_cast<std::size_t>(first);
    }
    for (; j < n; ++j)
        if (std::abs(x[j]) == best) return j;
    // best comes from an element of x, so one of the two searches has already returned; this only
    // closes the function.
    return 0;
}

// Interleaved complex arithmetic needs at least one whole (re, im) pair per vector; the one-lane target
// takes the scalar loops.
#if HWY_TARGET != HWY_SCALAR

// Sign bit in the real (even) lanes: xor with it negates the real parts.
template <class D>
HWY_INLINE hn::Vec<D> real_sign(D d) {
    // OddEven takes the odd lanes from its first argument and the even lanes from its second. −0.0
    // has only its sign bit set, so xor with it changes nothing but the sign, and +0.0 leaves a
    // lane as it is.
    return hn::OddEven(hn::Zero(d), hn::Set(d, hn::TFromD<D>(-0.0)));
}
// The counterpart of real_sign: the sign bit stands in the imaginary (odd) lanes, so xor with it
// conjugates each pair.
template <class D>
HWY_INLINE hn::Vec<D> imag_sign(D d) {
    return hn::OddEven(hn::Set(d, hn::TFromD<D>(-0.0)), hn::Zero(d));
}

// (a.re·b.re − a.im·b.im, a.re·b.im + a.im·b.re) for every pair.
template <class D, class V>
HWY_INLINE V complex_product(D d, V a, V b) {
    // The terms with a.im, the real one negated. For a = 1 + 2i and b = 3 + 4i, (2, 2) times (4,
    // 3) is (8, 6), and the xor makes it (−8, 6).
    const V cross = hn::Xor(hn::Mul(hn::DupOdd(a), hn::Reverse2(d, b)), real_sign(d));
    // Adds the terms with a.re: (1, 1) times (3, 4) plus (−8, 6) is (−5, 10), the product −5 +
    // 10i.
    return hn::MulAdd(hn::DupEven(a), b, cross);
}
#endif

// n counts complex values, so each array holds 2n reals. z may be x or y, as both loops read a
// whole value before writing it.
template <typename T>
void complex_mul_impl(const T* x, const T* y, T* z, std::size_t n) {
    std::size_t i = 0;  // complex index
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    // 8 lanes hold 4 pairs. With a single lane this would be 0 and the loop would never advance,
    // which is why the block is left out on that target.
    const std::size_t pairs = hn::Lanes(d) / 2;
    for (; i + pairs <= n; i += pairs)
        hn::StoreU(complex_product(d, hn::LoadU(d, x + 2 * i), hn::LoadU(d, y + 2 * i)), d, z + 2 * i);
#endif
    for (; i < n; ++i) {
        // Both parts are computed before either is stored: when z is x, writing z[2i] first would
        // change the real part that im still needs.
        const T re = x[2 * i] * y[2 * i] - x[2 * i + 1] * y[2 * i + 1];
        const T im = x[2 * i] * y[2 * i + 1] + x[2 * i + 1] * y[2 * i];
        z[2 * i] = re;
        z[2 * i + 1] = im;
    }
}

// y_i = alpha · x_i with a complex alpha; n counts complex values, and y may be x.
template <typename T>
void complex_scale_impl(const T* x, T alpha_re, T alpha_im, T* y, std::size_t n) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    // Lays alpha out like the data, the real part in even lanes and the imaginary part in odd
    // ones, so that complex_product can take it as an operand.
    const auto alpha = hn::OddEven(hn::Set(d, alpha_im), hn::Set(d, alpha_re));
    // alpha is the first operand because complex_product duplicates that one's parts; for a
    // constant these shuffles are the same in every round.
    for (; i + pairs <= n; i += pairs) hn::StoreU(complex_product(d, alpha, hn::LoadU(d, x + 2 * i)), d, y + 2 * i);
#endif
    for (; i < n; ++i) {
        // Temporaries for the same reason as in complex_mul_impl: y may be x.
        const T re = alpha_re * x[2 * i] - alpha_im * x[2 * i + 1];
        const T im = alpha_re * x[2 * i + 1] + alpha_im * x[2 * i];
        y[2 * i] = re;
        y[2 * i + 1] = im;
    }
}

// Negates the imaginary parts and copies the real ones bit for bit; y may be x, as each output
// depends only on the input at its own place.
template <typename T>
void complex_conj_impl(const T* x, T* y, std::size_t n) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    // A sign flip, not a subtraction from zero: an imaginary part of +0 becomes −0, as the
    // negation in the tail also makes it.
    for (; i + pairs <= n; i += pairs) hn::StoreU(hn::Xor(hn::LoadU(d, x + 2 * i), imag_sign(d)), d, y + 2 * i);
#endif
    for (; i < n; ++i) {
        y[2 * i] = x[2 * i];
        y[2 * i + 1] = -x[2 * i + 1];
    }
}

// y_i = sqrt(re² + im²): each pair's squares summed into its even lane, and the even lanes of two
// vectors gathered into one.
template <typename T>
void complex_magnitude_impl(const T* x, T* y, std::size_t n) {
    // Counts complex inputs and real outputs alike, so x is read at 2i and y written at i. Writes
    // never overtake reads, and y may start at the same address as x.
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const std::size_t lanes = hn::Lanes(d);
    // `at` is a complex index. Adding the squares to their swapped copy leaves the sum in both
    // lanes of a pair: (3, 4) gives (9, 16) + (16, 9) = (25, 25).
    const auto pair_power = [&](std::size_t at) {
        const auto v = hn::LoadU(d, x + 2 * at);
        const auto power = hn::Mul(v, v);
        return hn::Add(power, hn::Reverse2(d, power));
    };
    // One full output vector needs two input vectors, each holding lanes / 2 complex values, so
    // the second begins at i + lanes / 2.
    for (; i + lanes <= n; i += lanes) {
        const auto low = pair_power(i), high = pair_power(i + lanes / 2);
        // ConcatEven takes the upper half first: the even lanes of low fill the lower half of the
        // result and those of high the upper, which keeps the outputs in input order.
        hn::StoreU(hn::Sqrt(hn::ConcatEven(d, high, low)), d, y + i);
    }
#endif
    // The squares are formed without scaling, as in the vector loop, so float parts beyond about
    // 1.8e19 give infinity.
    for (; i < n; ++i) y[i] = std::sqrt(x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1]);
}

// Gathers four real sums that do not depend on conjugate_x and applies the sign once at the end,
// so one loop serves both forms. Writes the real part to out[0] and the imaginary part to out[1];
// n = 0 gives two zeros.
template <typename T>
void complex_dot_impl(const T* x, const T* y, std::size_t n, bool conjugate_x, T* out) {
    T same = 0, cross_re = 0, cross_im = 0, opposite = 0;  // Σ xr·yr, Σ xr·yi, Σ xi·yr, Σ xi·yi
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    auto direct = hn::Zero(d);   // lanes (xr·yr, xi·yi)
    auto swapped = hn::Zero(d);  // lanes (xr·yi, xi·yr)
    for (; i + pairs <= n; i += pairs) {
        const auto a = hn::LoadU(d, x + 2 * i), b = hn::LoadU(d, y + 2 * i);
        // For x = 1 + 2i and y = 3 + 4i this adds (3, 8), and the next line, with y swapped to (4,
        // 3), adds (4, 6).
        direct = hn::MulAdd(a, b, direct);
        swapped = hn::MulAdd(a, hn::Reverse2(d, b), swapped);
    }
    // MaxLanes is a compile-time upper bound, as an array size must be; only the first Lanes(d)
    // entries are filled and read. Store, unlike StoreU, needs the alignment.
    HWY_ALIGN T lanes_direct[hn::MaxLanes(d)];
    HWY_ALIGN T lanes_swapped[hn::MaxLanes(d)];
    hn::Store(direct, d, lanes_direct);
    hn::Store(swapped, d, lanes_swapped);
    // Splits the lanes by parity: even ones hold the terms with the real part of x, odd ones those
    // with its imaginary part.
    for (std::size_t k = 0; k < 2 * pairs; k += 2) {
        same += lanes_direct[k];
        opposite += lanes_direct[k + 1];
        cross_re += lanes_swapped[k];
        cross_im += lanes_swapped[k + 1];
    }
#endif
    for (; i < n; ++i) {
        same += x[2 * i] * y[2 * i];
        opposite += x[2 * i + 1] * y[2 * i + 1];
        cross_re += x[2 * i] * y[2 * i + 1];
        cross_im += x[2 * i + 1] * y[2 * i];
    }
    // Conjugating x changes the sign of exactly the two sums that contain xi.
    const T sign = conjugate_x ? T(-1) : T(1);
    // With the sums 3, 4, 6 and 8 of the example, the plain product is (3 − 8, 4 + 6) = (−5, 10)
    // and the conjugated one (3 + 8, 4 − 6) = (11, −2).
    out[0] = same - sign * opposite;
    out[1] = cross_re + sign * cross_im;
}

// NOLINTBEGIN(bugprone-macro-parentheses): T is a type, which cannot stand in parentheses.
#define ORBELANE_REAL_KERNELS(T, S)                                                       \
    void Add##S(const T* x, const T* y, T* z, std::size_t n) {                            \
        map2(x, y, z, n, AddOp{});                                                        \
    }                                                                                     \
    void Sub##S(const T* x, const T* y, T* z, std::size_t n) {                            \
        map2(x, y, z, n, SubOp{});                                                        \
    }                                                                                     \
    void Mul##S(const T* x, const T* y, T* z, std::size_t n) {                            \
        map2(x, y, z, n, MulOp{});                                                        \
    }                                                                                     \
    void Scale##S(const T* x, T alpha, T* y, std::size_t n) {                             \
        map1(x, y, n, ScaleOp<T>{alpha});                                                 \
    }                                                                                     \
    void AddScalar##S(const T* x, T c, T* y, std::size_t n) {                             \
        map1(x, y, n, AddScalarOp<T>{c});                                                 \
    }                                                                                     \
    void DivScalar##S(const T* x, T c, T* y, std::size_t n) {                             \
        map1(x, y, n, DivScalarOp<T>{c});                                                 \
    }                                                                                     \
    void Reciprocal##S(const T* x, T* y, std::size_t n) {                                 \
        map1(x, y, n, ReciprocalOp{});                                                    \
    }                                                                                     \
    void Abs##S(const T* x, T* y, std::size_t n) {                                        \
        map1(x, y, n, AbsOp{});                                                           \
    }                                                                                     \
    void AddSquares##S(const T* x, T* y, std::size_t n) {                                 \
        map2(x, y, y, n, AddSquareOp{});                                                  \
    }                                                                                     \
    T Dot##S(const T* x, const T* y, std::size_t n) {                                     \
        return dot_impl(x, y, n);                                                         \
    }                                                                                     \
    T Sum##S(const T* x, std::size_t n) {                                                 \
        return sum_impl(x, n);                                                            \
    }                                                                                     \
    std::size_t MaxAbsIndex##S(const T* x, std::size_t n) {                               \
        return extreme_abs_index_impl<true>(x, n);                                        \
    }                                                                                     \
    std::size_t MinAbsIndex##S(const T* x, std::size_t n) {                               \
        return extreme_abs_index_impl<false>(x, n);                                       \
    }                                                                                     \
    void ComplexMul##S(const T* x, const T* y, T* z, std::size_t n) {                     \
        complex_mul_impl(x, y, z, n);                                                     \
    }                                                                                     \
    void ComplexScale##S(const T* x, T re, T im, T* y, std::size_t n) {                   \
        complex_scale_impl(x, re, im, y, n);                                              \
    }                                                                                     \
    void ComplexConj##S(const T* x, T* y, std::size_t n) {                                \
        complex_conj_impl(x, y, n);                                                       \
    }                                                                                     \
    void ComplexMagnitude##S(const T* x, T* y, std::size_t n) {                           \
        complex_magnitude_impl(x, y, n);                                                  \
    }                                                                                     \
    void ComplexDot##S(const T* x, const T* y, std::size_t n, bool conjugate_x, T* out) { \
        complex_dot_impl(x, y, n, conjugate_x, out);                                      \
    }

// Makes plain functions such as AddF32 and AddF64 from the templates, since HWY_EXPORT takes a
// function name. A new kernel needs an entry here, in the export list and in the dispatch list,
// under the same name.
ORBELANE_REAL_KERNELS(float, F32)
ORBELANE_REAL_KERNELS(double, F64)
// NOLINTEND(bugprone-macro-parentheses)
#undef ORBELANE_REAL_KERNELS

}  // namespace simd::HWY_NAMESPACE
// Ends the target-specific code generation begun by HWY_BEFORE_NAMESPACE; the two must stay paired
// around the kernels.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

// HWY_ONCE holds in just one of the passes, so these tables are defined once. Each HWY_EXPORT
// makes a table of pointers to one function in the namespaces of the compiled targets, and so must
// stand in simd, which encloses them.
#define ORBELANE_EXPORT_KERNELS(S)   \
    HWY_EXPORT(Add##S);              \
    HWY_EXPORT(Sub##S);              \
    HWY_EXPORT(Mul##S);              \
    HWY_EXPORT(Scale##S);            \
    HWY_EXPORT(AddScalar##S);        \
    HWY_EXPORT(DivScalar##S);        \
    HWY_EXPORT(Reciprocal##S);       \
    HWY_EXPORT(Abs##S);              \
    HWY_EXPORT(AddSquares##S);       \
    HWY_EXPORT(Dot##S);              \
    HWY_EXPORT(Sum##S);              \
    HWY_EXPORT(MaxAbsIndex##S);      \
    HWY_EXPORT(MinAbsIndex##S);      \
    HWY_EXPORT(ComplexMul##S);       \
    HWY_EXPORT(ComplexScale##S);     \
    HWY_EXPORT(ComplexConj##S);      \
    HWY_EXPORT(ComplexMagnitude##S); \
    HWY_EXPORT(ComplexDot##S);

// Must come before the dispatch list, because HWY_DYNAMIC_DISPATCH looks up the tables defined
// here.
ORBELANE_EXPORT_KERNELS(F32)
ORBELANE_EXPORT_KERNELS(F64)
#undef ORBELANE_EXPORT_KERNELS

// NOLINTBEGIN(bugprone-macro-parentheses): T is a type, which cannot stand in parentheses.
#define ORBELANE_DISPATCH_KERNELS(T, S)                                                    \
    template <>                                                                            \
    void add<T>(const T* x, const T* y, T* z, std::size_t n) {                             \
        HWY_DYNAMIC_DISPATCH(Add##S)(x, y, z, n);                                          \
    }                                                                                      \
    template <>                                                                            \
    void sub<T>(const T* x, const T* y, T* z, std::size_t n) {                             \
        HWY_DYNAMIC_DISPATCH(Sub##S)(x, y, z, n);                                          \
    }                                                                                      \
    template <>                                                                            \
    void mul<T>(const T* x, const T* y, T* z, std::size_t n) {                             \
        HWY_DYNAMIC_DISPATCH(Mul##S)(x, y, z, n);                                          \
    }                                                                                      \
    template <>                                                                            \
    void scale<T>(const T* x, T alpha, T* y, std::size_t n) {                              \
        HWY_DYNAMIC_DISPATCH(Scale##S)(x, alpha, y, n);                                    \
    }                                                                                      \
    template <>                                                                            \
    void add_scalar<T>(const T* x, T c, T* y, std::size_t n) {                             \
        HWY_DYNAMIC_DISPATCH(AddScalar##S)(x, c, y, n);                                    \
    }                                                                                      \
    template <>                                                                            \
    void div_scalar<T>(const T* x, T c, T* y, std::size_t n) {                             \
        HWY_DYNAMIC_DISPATCH(DivScalar##S)(x, c, y, n);                                    \
    }                                                                                      \
    template <>                                                                            \
    void reciprocal<T>(const T* x, T* y, std::size_t n) {                                  \
        HWY_DYNAMIC_DISPATCH(Reciprocal##S)(x, y, n);                                      \
    }                                                                                      \
    template <>                                                                            \
    void abs<T>(const T* x, T* y, std::size_t n) {                                         \
        HWY_DYNAMIC_DISPATCH(Abs##S)(x, y, n);                                             \
    }                                                                                      \
    template <>                                                                            \
    void add_squares<T>(const T* x, T* y, std::size_t n) {                                 \
        HWY_DYNAMIC_DISPATCH(AddSquares##S)(x, y, n);                                      \
    }                                                                                      \
    template <>                                                                            \
    T dot<T>(const T* x, const T* y, std::size_t n) {                                      \
        return HWY_DYNAMIC_DISPATCH(Dot##S)(x, y, n);                                      \
    }                                                                                      \
    template <>                                                                            \
    T sum<T>(const T* x, std::size_t n) {                                                  \
        return HWY_DYNAMIC_DISPATCH(Sum##S)(x, n);                                         \
    }                                                                                      \
    template <>                                                                            \
    std::size_t max_abs_index<T>(const T* x, std::size_t n) {                              \
        return HWY_DYNAMIC_DISPATCH(MaxAbsIndex##S)(x, n);                                 \
    }                                                                                      \
    template <>                                                                            \
    std::size_t min_abs_index<T>(const T* x, std::size_t n) {                              \
        return HWY_DYNAMIC_DISPATCH(MinAbsIndex##S)(x, n);                                 \
    }                                                                                      \
    template <>                                                                            \
    void complex_mul<T>(const T* x, const T* y, T* z, std::size_t n) {                     \
        HWY_DYNAMIC_DISPATCH(ComplexMul##S)(x, y, z, n);                                   \
    }                                                                                      \
    template <>                                                                            \
    void complex_scale<T>(const T* x, T re, T im, T* y, std::size_t n) {                   \
        HWY_DYNAMIC_DISPATCH(ComplexScale##S)(x, re, im, y, n);                            \
    }                                                                                      \
    template <>                                                                            \
    void complex_conj<T>(const T* x, T* y, std::size_t n) {                                \
        HWY_DYNAMIC_DISPATCH(ComplexConj##S)(x, y, n);                                     \
    }                                                                                      \
    template <>                                                                            \
    void complex_magnitude<T>(const T* x, T* y, std::size_t n) {                           \
        HWY_DYNAMIC_DISPATCH(ComplexMagnitude##S)(x, y, n);                                \
    }                                                                                      \
    template <>                                                                            \
    void complex_dot<T>(const T* x, const T* y, std::size_t n, bool conjugate_x, T* out) { \
        HWY_DYNAMIC_DISPATCH(ComplexDot##S)(x, y, n, conjugate_x, out);                    \
    }

ORBELANE_DISPATCH_KERNELS(float, F32)
ORBELANE_DISPATCH_KERNELS(double, F64)
// NOLINTEND(bugprone-macro-parentheses)
#undef ORBELANE_DISPATCH_KERNELS

}  // namespace simd
#endif  // HWY_ONCE
