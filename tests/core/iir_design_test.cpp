/*
 * Checks filter design and filtering: Butterworth and biquad sections, polynomial expansion,
 * windows, FIR designs and a crossover filterbank. Expected values come from closed forms,
 * tabulated results and plain reference code, which evaluates a transfer function, runs the
 * recursion in double or transforms an impulse response. Coefficients run in ascending powers of
 * z^-1 with a[0] = 1. Filter state lives in the caller's array or in the filterbank, so that
 * successive blocks continue one signal.
 */
#include "core/iir_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "core/crossover.h"
#include "core/dft_plan.h"
#include "core/fir_design.h"
#include "core/numeric.h"
#include "platform/random.h"

namespace {

constexpr float kFs = 48000.0f;

/// |B(e^iw) / A(e^iw)| in dB, summed in double without a floor: narrow band filters of high order have
/// denominators on the unit circle far below the floor of iir_response_f64.
double response_db(const std::vector<double>& b, const std::vector<double>& a, float f) {
    const double w = 2.0 * std::numbers::pi * f / kFs;
    std::complex<double> num, den;
    // One loop indexes both polynomials, so a must have at least as many coefficients as b, and
    // any beyond that are not counted.
    for (std::size_t k = 0; k < b.size(); ++k) {
        num += b[k] * std::polar(1.0, -w * static_cast<double>(k));
        den += a[k] * std::polar(1.0, -w * static_cast<double>(k));
    }
    return 20.0 * std::log10(std::abs(num / den));
}

/// y[n] = sum b_k x[n - k] - sum a_k y[n - k], in double: the obvious form of the recursion.
std::vector<double> direct_form_one(const std::vector<float>& b, const std::vector<float>& a,
                                    const std::vector<float>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = 0.0;
        // Samples before the start count as zero, hence the bound k <= n. The feedback sum below
        // starts at 1 and nothing divides by a[0], so the coefficients must already be normalised
        // to a[0] = 1.
        for (std::size_t k = 0; k < b.size() && k <= n; ++k) v += b[k] * static_cast<double>(x[n - k]);
        for (std::size_t k = 1; k < a.size() && k <= n; ++k) v -= a[k] * y[n - k];
        y[n] = v;
    }
    return y;
}

std::vector<float> noise(int n) {
    std::vector<float> x(n);
    for (float& v : x) v = platform::random_unit() - 0.5f;
    return x;
}

/// Magnitudes of the real transform of x zero-padded to n points.
std::vector<float> magnitudes(std::vector<float> x, int n) {
    // x is a copy, so the padding leaves the caller's vector alone. A vector longer than n would
    // be cut to n.
    x.resize(n, 0.0f);
    real_dft_plan* plan = nullptr;
    real_dft_create(&plan, n);
    std::vector<c32> X(n / 2 + 1);
    real_dft_forward(plan, x.data(), X.data());
    real_dft_destroy(&plan);
    std::vector<float> m(X.size());
    for (std::size_t k = 0; k < X.size(); ++k) m[k] = std::abs(X[k]);
    return m;
}

}  // namespace

TEST(Butterworth, EveryTypeIsThreeDecibelsDownAtItsEdgesAndUnityWhereNormalised) {
    struct Case {
        int type;
        float fc1, fc2, unity_at;
    };
    const Case cases[] = {{IIR_LOWPASS, 1000, 0, 0},
                          {IIR_HIGHPASS, 1000, 0, kFs / 2},
                          {IIR_BANDPASS, 500, 4000, 0},
                          {IIR_BANDSTOP, 500, 4000, 0}};
    for (const Case& tc : cases)
        // Band filters above order 6 (2N = 12) lose their lower edge to rounding of the polynomial form
        // itself: the exact coefficients, rounded to double, do no better.
        for (int order : {1, 2, 3, 4, 6}) {
            // A band filter has twice as many poles as its order, so order 6 needs 13 coefficients
            // in each array. The comparison relies on both band types being numbered from
            // IIR_BANDPASS upwards.
            const int m = (tc.type >= IIR_BANDPASS ? 2 : 1) * order;
            std::vector<double> b(m + 1), a(m + 1);
            iir_butterworth_design(tc.type, order, tc.fc1, tc.fc2, kFs, b.data(), a.data());
            EXPECT_NEAR(a[0], 1.0, 1e-12);
            // -3.0103 dB is 20 log10(1 / sqrt(2)), the half-power point, which a Butterworth
            // response passes at its cut-off whatever the order.
            EXPECT_NEAR(response_db(b, a, tc.fc1), -3.0103, 0.01) << tc.type << " order " << order;
            if (tc.fc2 > 0) {
                EXPECT_NEAR(response_db(b, a, tc.fc2), -3.0103, 0.01) << tc.type << " order " << order;
            }
            // A band-pass reaches unity at the geometric mean of its edges after the bilinear
            // transform's warping, mapped back to hertz by the arctangent. For 500 and 4000 Hz
            // that is about 1427 Hz, against 1414 Hz for the plain geometric mean.
            float unity = tc.unity_at;
            if (tc.type == IIR_BANDPASS)
                unity = kFs / std::numbers::pi_v<float> *
                        std::atan(std::sqrt(std::tan(std::numbers::pi_v<float> * tc.fc1 / kFs) *
                                            std::tan(std::numbers::pi_v<float> * tc.fc2 / kFs)));
            EXPECT_NEAR(response_db(b, a, unity), 0.0, 1e-3) << tc.type << " order " << order;
        }
}

TEST(Butterworth, LowOrdersMatchTheirClosedForms) {
    // t is the cut-off warped for the bilinear transform, about 0.0327, and p is the single pole
    // it leads to, about 0.9366. The gain (1 - p) / 2 makes the response one at 0 Hz: (b[0] +
    // b[1]) / (1 - p) = 1.
    const double t = std::tan(std::numbers::pi * 500.0 / 48000.0);
    const double p = (1 - t) / (1 + t);
    double b[4], a[4];
    iir_butterworth_design(IIR_LOWPASS, 1, 500, 0, kFs, b, a);
    EXPECT_NEAR(b[0], (1 - p) / 2, 1e-12);
    EXPECT_NEAR(b[1], (1 - p) / 2, 1e-12);
    EXPECT_NEAR(a[1], -p, 1e-12);
    iir_butterworth_design(IIR_LOWPASS, 3, 500, 0, kFs, b, a);
    const double expected_a[] = {1, -2.869, 2.747, -0.877};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], expected_a[k], 1e-3) << k;
    // All three zeros of the low-pass lie at z = -1, so b is a gain times (1 + z^-1)^3. Dividing
    // by that gain leaves the binomial coefficients.
    const double binomial[] = {1, 3, 3, 1};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k] / 3.286e-5, binomial[k], 2e-3) << k;
    const std::vector<double> bv(b, b + 4), av(a, a + 4);
    for (float f : {100.0f, 500.0f, 2000.0f}) {
        float db = 0.0f;
        // The 1 before the outputs asks for decibels, and the null pointer leaves out the phase.
        iir_response_f64(b, a, 4, &f, 1, kFs, 1, &db, nullptr);
        EXPECT_NEAR(db, response_db(bv, av, f), 1e-4) << f << " Hz";
    }
    double hb[4], ha[4];
    iir_butterworth_design(IIR_HIGHPASS, 3, 500, 0, kFs, hb, ha);
    // A low-pass and a high-pass of the same order and cut-off share their poles, so the
    // denominators must agree.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ha[k], a[k], 1e-12);
    double untouched[2] = {7, 7};
    // Type 4 selects no design, and the sentinel shows that the output is left as it was.
    iir_butterworth_design(4, 1, 500, 0, kFs, untouched, untouched);
    EXPECT_EQ(untouched[0], 7.0);
}

TEST(Butterworth, DesignsUpToJustBelowHalfTheRateMatchTheBilinearTransform) {
    // Generated by: python3 -c "import scipy.signal as s; print(s.butter(3, 23000, t, fs=48000))"
    // for t = 'low', 'high'.
    const double low_b[] = {0.8772234638, 2.631670391, 2.631670391, 0.8772234638};
    const double high_b[] = {0.0002470008154, -0.0007410024462, 0.0007410024462, -0.0002470008154};
    const double expected_a[] = {1, 2.738384908, 2.509881858, 0.7695209444};
    double b[4], a[4];
    iir_butterworth_design(IIR_LOWPASS, 3, 23000, 0, kFs, b, a);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(b[k], low_b[k], 1e-8) << k;
        EXPECT_NEAR(a[k], expected_a[k], 1e-8) << k;
    }
    iir_butterworth_design(IIR_HIGHPASS, 3, 23000, 0, kFs, b, a);
    for (int k = 0; k < 4; ++k) {
        // The high-pass coefficients are only about 2e-4 to 7e-4 in size, so they need a much
        // tighter absolute tolerance than the low-pass ones.
        EXPECT_NEAR(b[k], high_b[k], 1e-11) << k;
        EXPECT_NEAR(a[k], expected_a[k], 1e-8) << k;
    }
}

TEST(Butterworth, CutoffsOutsideTheOpenBandUpToHalfTheRateWriteNothing) {
    // A cut-off at or above fs / 2 puts the bilinear transform's poles outside the unit circle (a 30 kHz
    // low-pass at 48 kHz has poles of radius 2.41), and band edges that do not rise give a negative bandwidth.
    struct Case {
        int type;
        float fc1, fc2;
    };
    // Every ordered comparison with NaN is false, so a test such as fc <= 0 does not catch it. Its
    // entry below makes sure that the range check does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{IIR_LOWPASS, 30000, 0},   {IIR_LOWPASS, 24000, 0},    {IIR_HIGHPASS, 24000, 0},
                          {IIR_HIGHPASS, 40000, 0},  {IIR_LOWPASS, 0, 0},        {IIR_LOWPASS, -100, 0},
                          {IIR_LOWPASS, nan, 0},     {IIR_BANDPASS, 500, 24000}, {IIR_BANDSTOP, 500, 30000},
                          {IIR_BANDPASS, 4000, 500}, {IIR_BANDSTOP, 1000, 1000}, {IIR_BANDPASS, 0, 1000}};
    for (const Case& tc : cases) {
        // Seven is the most that order 3 can write, 2 * 3 + 1 for a band filter, so the sentinels
        // cover the whole output of every case.
        double b[7], a[7];
        std::fill_n(b, 7, 7.0);
        std::fill_n(a, 7, 7.0);
        iir_butterworth_design(tc.type, 3, tc.fc1, tc.fc2, kFs, b, a);
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(b[k], 7.0) << tc.type << " " << tc.fc1 << " " << tc.fc2;
            EXPECT_EQ(a[k], 7.0) << tc.type << " " << tc.fc1 << " " << tc.fc2;
        }
    }
}

TEST(Polynomials, FromRootsAndFromAMatrix) {
    const double roots[] = {1, 2};
    double p[3];
    poly_from_real_roots(roots, p, 2);
    // (z - 1)(z - 2) = z^2 - 3z + 2, highest power first. Small integers are exact in double, so
    // strict equality is fair here.
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{1, -3, 2}));
    // The conjugate pair gives z^2 + 1, so the middle coefficient has to cancel.
    const c64 croots[] = {{0, 1}, {0, -1}};
    c64 cp[3];
    poly_from_complex_roots(croots, cp, 2);
    EXPECT_NEAR(std::abs(cp[0] - c64(1, 0)), 0, 1e-15);
    EXPECT_NEAR(std::abs(cp[1]), 0, 1e-15);
    EXPECT_NEAR(std::abs(cp[2] - c64(1, 0)), 0, 1e-15);
    // The characteristic polynomial is z^2 + 3z + 2. Reading the array by rows or by columns makes
    // no difference, as a matrix and its transpose have the same eigenvalues.
    const double A[] = {0, 1, -2, -3};  // eigenvalues -1 and -2
    c64 mp[3];
    poly_from_matrix(A, mp, 2);
    EXPECT_NEAR(mp[1].real(), 3, 1e-12);
    EXPECT_NEAR(mp[2].real(), 2, 1e-12);
}

TEST(IirApply, MatchesTheDirectRecursionForEveryOrderAndAcrossBlocks) {
    const std::vector<float> x = noise(300);
    // Orders 1 to 10 mean 2 to 11 coefficients, the range whose outer neighbours, 1 and 12, the
    // next test expects to be refused.
    for (int order = 1; order <= 10; ++order) {
        std::vector<double> bd(order + 1), ad(order + 1);
        iir_butterworth_design(IIR_LOWPASS, order, 6000, 0, kFs, bd.data(), ad.data());
        const std::vector<float> b(bd.begin(), bd.end()), a(ad.begin(), ad.end());
        // The reference gets the same float coefficients as iir_apply, so the comparison measures
        // the filtering and not the rounding of the design.
        const std::vector<double> expected = direct_form_one(b, a, x);
        std::vector<float> state(order, 0.0f), y(x.size());
        iir_apply(x.data(), 100, order + 1, b.data(), a.data(), state.data(), y.data());
        // The state, one value per order, carries the recursion over from the first 100 samples.
        // If it were lost between the calls, the output would leave the reference from sample 100
        // on.
        iir_apply(x.data() + 100, 200, order + 1, b.data(), a.data(), state.data(), y.data() + 100);
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR(y[n], expected[n], 1e-4) << "order " << order << " n " << n;
    }
}

TEST(IirApply, PassesThroughAndRefusesCountsOutsideItsRange) {
    // The leading 1 in each array with zeros after it makes the output equal the input exactly.
    // The arrays are sized for the refused count of 12, with 11 state values to go with it.
    const float b[12] = {1, 0}, a[12] = {1, 0};
    float state[11] = {};
    const std::vector<float> x = noise(16);
    std::vector<float> y(16, 5.0f);
    iir_apply(x.data(), 16, 2, b, a, state, y.data());
    EXPECT_EQ(y, x);
    std::vector<float> untouched(16, 5.0f);
    for (int count : {1, 12}) {
        iir_apply(x.data(), 16, count, b, a, state, untouched.data());
        for (float v : untouched) EXPECT_EQ(v, 5.0f);
    }
}

TEST(Biquads, DesignsHitTheirGainsAtTheirReferenceFrequencies) {
    struct Case {
        int type;
        float gain_db, at_hz, expected_db;
    };
    const float fc = 2000.0f, q = 0.70710678f;
    // With q = 1 / sqrt(2), types 0 to 3 are 3.01 dB down at fc. Types 4 and 5 have their full
    // gain at fc, while 6 to 9 reach theirs towards one end of the band and are read at 5 or 23990
    // Hz.
    const Case cases[] = {
        {0, 0, fc, -3.0103f}, {1, 0, fc, -3.0103f}, {2, 0, fc, -3.0103f}, {3, 0, fc, -3.0103f},
        {0, 0, 20, 0},        {2, 0, 23990, 0},     {4, 6, fc, 6},        {4, -6, fc, -6},
        {5, 6, fc, 6},        {5, -9, fc, -9},      {6, 6, 5, 6},         {6, -6, 5, -6},
        {7, 6, 5, 6},         {8, 6, 23990, 6},     {8, -6, 23990, -6},   {9, -6, 23990, -6},
    };
    for (const Case& tc : cases) {
        float b[3], a[3];
        iir_biquad_design(tc.type, fc, kFs, q, tc.gain_db, b, a);
        EXPECT_EQ(a[0], 1.0f);
        float db = 0.0f;
        iir_response_f32(b, a, 3, &tc.at_hz, 1, kFs, 1, &db, nullptr);
        EXPECT_NEAR(db, tc.expected_db, 0.05f) << "type " << tc.type << " gain " << tc.gain_db;
        float biquad_db = 0.0f;
        iir_biquad_response(b, a, &tc.at_hz, 1, kFs, 1, &biquad_db, nullptr);
        EXPECT_NEAR(biquad_db, db, 1e-3f);
        // The biquad routine filters as the general one.
        const std::vector<float> x = noise(64);
        // iir_biquad_apply filters in place, so y starts as a copy of x, while iir_apply writes to
        // a separate buffer. Each routine has its own zeroed state.
        std::vector<float> y = x, z(64);
        float s1[2] = {}, s2[2] = {};
        iir_biquad_apply(b, a, s1, y.data(), 64);
        iir_apply(x.data(), 64, 3, b, a, s2, z.data());
        // The outputs must be equal and not just close, so changing the order of the arithmetic in
        // only one of the routines can fail here.
        EXPECT_EQ(y, z);
    }
    // A bandwidth of N octaves corresponds to Q = sqrt(2^N) / (2^N - 1), which is sqrt(2) for one
    // octave. The next two lines check that the conversions undo each other.
    EXPECT_NEAR(filt_q_from_octaves(1.0f), std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(filt_octaves_from_q(filt_q_from_octaves(1.0f)), 1.0f, 1e-4f);
    EXPECT_NEAR(filt_octaves_from_q(filt_q_from_octaves(2.0f)), 2.0f, 1e-4f);
}

TEST(Biquads, ResponseIsTheTransferFunctionOnTheUnitCircle) {
    // Generated by: python3 -c "import scipy.signal as s, numpy as np; w, h = s.freqz(b, a, worN=f, fs=48000);
    // print(np.abs(h), np.angle(h))" for each b, a below and f = (0, 1000, 5000, 12000, 20000, 23000).
    struct Case {
        float b[3], a[3];
        float magnitude[6], phase[6];
    };
    const float freqs[6] = {0, 1000, 5000, 12000, 20000, 23000};
    // At 0 Hz the response is the sum of b over the sum of a, in the first case 0.65 / 0.65 = 1.
    // The second case has b equal to a reversed, which makes the magnitude one at every frequency.
    const Case cases[] = {
        {{0.2f, 0.3f, 0.15f},
         {1.0f, -0.6f, 0.25f},
         {1.0f, 1.000434f, 0.9616181f, 0.316656f, 0.01461442f, 0.02576489f},
         {0.0f, -0.1418595f, -0.8090925f, -2.080389f, -1.227782f, -0.08478534f}},
        // An allpass whose phase passes -pi: the result is wrapped as the quotient's argument is.
        {{0.05f, -0.4f, 1.0f},
         {1.0f, -0.4f, 0.05f},
         {1, 1, 1, 1, 1, 1},
         {0.0f, -0.3821646f, -1.856188f, 2.344548f, 0.6960322f, 0.1716776f}},
    };
    for (const Case& tc : cases) {
        float magnitude[6], phase[6], general_phase[6];
        // Here the 0 asks for linear magnitudes, in place of the decibels used above.
        iir_biquad_response(tc.b, tc.a, freqs, 6, kFs, 0, magnitude, phase);
        iir_response_f32(tc.b, tc.a, 3, freqs, 6, kFs, 0, nullptr, general_phase);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(magnitude[i], tc.magnitude[i], 2e-5f) << freqs[i] << " Hz";
            EXPECT_NEAR(phase[i], tc.phase[i], 2e-5f) << freqs[i] << " Hz";
            // The phases are compared without unwrapping, so both routines must return the same
            // branch: 2.34 at 12 kHz in the second case, not 2.34 - 2 pi.
            EXPECT_NEAR(phase[i], general_phase[i], 2e-5f) << freqs[i] << " Hz";
        }
    }
}

TEST(Windows, ShapesAndCutoffs) {
    float w5[5], w4[4];
    filt_make_window(2, 5, w5);
    filt_make_window(2, 4, w4);
    // An odd length gives a symmetric window with zeros at both ends. An even length gives one
    // period without its closing zero, so the peak sits at index N / 2, which is 2 for length 4.
    const float hann5[] = {0, 0.5f, 1, 0.5f, 0}, hann4[] = {0, 0.5f, 1, 0.5f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(w5[i], hann5[i], 1e-7f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w4[i], hann4[i], 1e-7f);
    for (int type = 1; type <= 7; ++type) {
        float w[9];
        filt_make_window(type, 9, w);
        EXPECT_NEAR(w[4], 1.0f, 1e-4f) << type;  // the centre
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w[i], w[8 - i]) << type;
    }
    float plain[3] = {2, 2, 2};
    // Type 0 has to leave the samples unchanged, which is why the loop over the shaped windows
    // starts at 1.
    filt_apply_window(0, 3, plain);
    EXPECT_EQ(plain[1], 2.0f);
    const float centres[] = {125, 250, 500};
    float cut[2];
    filt_octave_cutoffs(centres, 3, cut);
    // Each cut-off is the geometric mean of two neighbouring centres, sqrt(125 * 250) = 176.78 and
    // sqrt(250 * 500) = 353.55, so three centres give two cut-offs.
    EXPECT_NEAR(cut[0], 176.78f, 0.01f);
    EXPECT_NEAR(cut[1], 353.55f, 0.01f);
}

TEST(FirDesign, EdgesAtHalfTheGivenFrequenciesAndScaling) {
    float h3[3];
    // The design puts its edge at half the frequency it is given, so kFs / 2 acts as 12 kHz. The
    // centre tap of an ideal low-pass is then 2 * 12000 / 48000 = 0.5.
    fir_design(FIR_LOWPASS, 2, kFs / 2, 0, kFs, 0, 0, h3);
    EXPECT_FLOAT_EQ(h3[1], 0.5f);
    float odd[4] = {9, 9, 9, 9};
    // Order 3 is odd and must write nothing, so the 9 stays in place.
    fir_design(FIR_LOWPASS, 3, 1000, 0, kFs, 1, 1, odd);
    EXPECT_EQ(odd[0], 9.0f);

    // A long Hamming low-pass given 4 kHz has its half-amplitude point at 2 kHz.
    const int order = 512;
    std::vector<float> h(order + 1);
    fir_design(FIR_LOWPASS, order, 4000, 0, kFs, 1, 1, h.data());
    const std::vector<float> m = magnitudes(h, 48000);  // 1 Hz per bin
    EXPECT_NEAR(m[0], 1.0f, 1e-4f);
    // A windowed design passes its edge at half amplitude, about -6 dB, because the window smooths
    // the ideal step evenly to both sides. The Butterworth designs above are at 0.707 there.
    EXPECT_NEAR(m[2000], 0.5f, 0.01f);
    EXPECT_LT(m[4000], 1e-3f);
    fir_design(FIR_HIGHPASS, order, 4000, 0, kFs, 1, 1, h.data());
    EXPECT_NEAR(magnitudes(h, 48000)[24000], 1.0f, 1e-4f);
    // The edges act as 2 and 6 kHz, which makes bin 4000 the middle of the pass band.
    fir_design(FIR_BANDPASS, order, 4000, 12000, kFs, 1, 1, h.data());
    EXPECT_NEAR(magnitudes(h, 48000)[4000], 1.0f, 1e-3f);
}

TEST(FirDesign, FilterbankBandsAddUpToAnImpulse) {
    const int order = 64;
    const float fc[] = {1000, 4000, 10000};
    // Three cut-offs make four bands of order + 1 taps each, stored one band after another.
    std::vector<float> bands(4 * (order + 1));
    fir_filterbank_design(order, fc, 3, kFs, 2, 0, bands.data());
    for (int n = 0; n <= order; ++n) {
        float sum = 0.0f;
        for (int b = 0; b < 4; ++b) sum += bands[b * (order + 1) + n];
        // The bands must add up to a single one at tap 32, the delay they share, so that their sum
        // gives back the input 32 samples late.
        EXPECT_NEAR(sum, n == order / 2 ? 1.0f : 0.0f, 1e-6f) << n;
    }
}

TEST(FirDesign, FlattenedFiltersHaveUnitMagnitude) {
    std::vector<float> h = noise(64);
    fir_flatten_magnitude(h.data(), 64);
    // The magnitude is tested at the 33 bins of a transform as long as the filter. This says
    // nothing of the response between those bins.
    for (float m : magnitudes(h, 64)) EXPECT_NEAR(m, 1.0f, 1e-3f);
}

namespace {

/// Impulse responses of every band of a crossover.
std::vector<std::vector<float>> crossover_responses(iir_filterbank* fb, int bands, int length, int block) {
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    std::vector<std::vector<float>> out(bands, std::vector<float>(length));
    std::vector<float*> ptrs(bands);
    // Feeds the impulse in blocks and moves each band's output pointer along with it, relying on
    // the filterbank to keep its state between calls. The last block is cut to what is left: 1000
    // samples in blocks of 37 make 27 full blocks and one of a single sample.
    for (int start = 0; start < length; start += block) {
        for (int b = 0; b < bands; ++b) ptrs[b] = out[b].data() + start;
        iir_filterbank_apply(fb, x.data() + start, ptrs.data(), std::min(block, length - start));
    }
    return out;
}

}  // namespace

TEST(Crossover, BandsSumToAnAllpass) {
    // 16384 samples give the slowest band, with its edge at 125 Hz, time to die away. A response
    // cut off early would show up as ripple in the magnitudes.
    const int length = 1 << 14;
    struct Case {
        int order;
        std::vector<float> cutoffs;
    };
    for (const Case& tc :
         {Case{1, {500}}, Case{3, {500}}, Case{3, {250, 500, 1000}}, Case{1, {125, 250, 500, 1000, 2000}}}) {
        iir_filterbank* fb = nullptr;
        const int K = static_cast<int>(tc.cutoffs.size());
        iir_filterbank_create(&fb, tc.order, tc.cutoffs.data(), K, kFs, 512);
        ASSERT_NE(fb, nullptr);
        const auto bands = crossover_responses(fb, K + 1, length, 512);
        std::vector<float> sum(length, 0.0f);
        for (const auto& b : bands)
            for (int i = 0; i < length; ++i) sum[i] += b[i];
        const std::vector<float> m = magnitudes(sum, length);
        // Bins are 48000 / 16384 = 2.93 Hz apart, so every seventh one tests the sum about every
        // 20.5 Hz. Only the magnitude is tested, as an allpass is free to turn the phase.
        for (std::size_t k = 0; k < m.size(); k += 7) ASSERT_NEAR(m[k], 1.0f, 2e-3f) << "bin " << k;  // 0.02 dB
        iir_filterbank_destroy(&fb);
        EXPECT_EQ(fb, nullptr);
    }
}

TEST(Crossover, TwoBandsAreTheButterworthPairAndBlocksJoinSeamlessly) {
    const float fc = 500.0f;
    iir_filterbank* fb = nullptr;
    iir_filterbank_create(&fb, 3, &fc, 1, kFs, 100);
    const int length = 1000;
    const auto bands = crossover_responses(fb, 2, length, 1000);  // longer than max_samples: taken in pieces
    double b[4], a[4];
    iir_butterworth_design(IIR_LOWPASS, 3, fc, 0, kFs, b, a);
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    const auto lp = direct_form_one(std::vector<float>(b, b + 4), std::vector<float>(a, a + 4), x);
    iir_butterworth_design(IIR_HIGHPASS, 3, fc, 0, kFs, b, a);
    const auto hp = direct_form_one(std::vector<float>(b, b + 4), std::vector<float>(a, a + 4), x);
    for (int i = 0; i < length; ++i) {
        ASSERT_NEAR(bands[0][i], lp[i], 5e-5) << i;
        // The high band comes out negated. With that sign the third-order pair sums to (1 - s^3) /
        // ((1 + s)(1 + s + s^2)), which reduces to (1 - s) / (1 + s), an allpass of first order.
        ASSERT_NEAR(bands[1][i], -hp[i], 5e-5) << i;
    }
    // The first run leaves its state in the filterbank, so it must be cleared or the old tail
    // would be added to the new response.
    iir_filterbank_clear(fb);
    const auto again = crossover_responses(fb, 2, length, 37);
    for (int i = 0; i < length; ++i) ASSERT_NEAR(again[0][i], bands[0][i], 1e-6f) << i;
    iir_filterbank_destroy(&fb);
}

TEST(Crossover, UnsupportedOrdersMakeNoFilterbank) {
    const float fc = 1000.0f;
    for (int order : {0, 2, 4}) {
        // The pointer starts out non-null, so finding null afterwards shows that create writes it
        // even when it refuses the order.
        iir_filterbank* fb = reinterpret_cast<iir_filterbank*>(&order);
        iir_filterbank_create(&fb, order, &fc, 1, kFs, 64);
        EXPECT_EQ(fb, nullptr);
    }
    // Destroy has to accept a null address as well as the address of a null pointer.
    iir_filterbank_destroy(nullptr);
}

TEST(Crossover, CutoffsAtOrAboveHalfTheRateMakeNoFilterbank) {
    // One cut-off out of range is enough to refuse the whole set: 24000 is exactly half the rate,
    // and the 0 in the last set is refused although the 1000 beside it is valid.
    for (const std::vector<float>& cutoffs :
         {std::vector<float>{30000}, std::vector<float>{500, 24000}, std::vector<float>{0, 1000}}) {
        int sentinel = 0;
        iir_filterbank* fb = reinterpret_cast<iir_filterbank*>(&sentinel);
        iir_filterbank_create(&fb, 3, cutoffs.data(), static_cast<int>(cutoffs.size()), kFs, 64);
        EXPECT_EQ(fb, nullptr) << cutoffs.back();
    }
}
