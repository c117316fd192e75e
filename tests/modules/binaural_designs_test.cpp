/*
 * Designs spherical-harmonic to binaural decoders from HRTFs and checks them by what they
 * reproduce. Most tests take the shared equalised built-in set, design a decoder for one method
 * and order, and either compare its coefficients directly or decode plane waves from the HRTF
 * directions and compare the responses with the HRTFs. Other tests make their own HRTFs, for which
 * the right decoder or filter is known beforehand. The last two leave HRTFs aside and check the
 * order-truncation equaliser against its expected gains.
 */
#include "modules/binaural/binaural_designs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/tfbank.h"
#include "data/builtin_hrirs.h"
#include "data/direction_grids.h"
#include "modules/binaural/binaural_corrections.h"
#include "modules/common/hrtf_bands.h"
#include "modules/decoding/hrtf_processing.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kBands = 133;
constexpr int kN = builtin_hrir_count;

/// The built-in HRTFs as the module designs from them by default: diffuse-field equalised, 48 kHz centres.
struct BuiltinSet {
    // Laid out [bands][2][kN], ear rows inside bands, the same layout that Decoded returns, so
    // both can be walked with one index.
    std::vector<c32> H;
    std::vector<float> freqs = std::vector<float>(kBands);
    const HrtfBands& bands = builtin_hrtf_bands();
    const float* dirs = &builtin_hrir_dirs[0][0];
    // H is a copy because the preprocessing rewrites it in place, while the shared bands must stay
    // as they are. The centre frequencies have to be filled first, since the preprocessing takes
    // them as input.
    BuiltinSet() : H(builtin_hrtf_bands().hrtfs) {
        tfbank_band_centre_freqs(nullptr, 48000.0f, kBands, freqs.data());
        hrtf_preprocess(kN, bands.itds.data(), freqs.data(), kBands, bands.weights.data(), 1, 0, H.data());
    }
};

const BuiltinSet& builtin() {
    // Built on first use and then shared by the tests as a const object, so the preprocessing runs
    // once and no test can change what another sees.
    static const BuiltinSet set;
    return set;
}

std::vector<c32> Design(int method, int order, int diffuse = 0, int maxRe = 0) {
    const BuiltinSet& s = builtin();
    // Laid out [bands][2][harmonics]: ear e of band b starts at (2 * b + e) * sh_count(order).
    std::vector<c32> D(static_cast<std::size_t>(kBands) * 2 * sh_count(order));
    design_binaural_decoder(s.H.data(), s.dirs, kN, kBands, method, order, s.freqs.data(), s.bands.itds.data(),
                            s.bands.weights.data(), diffuse, maxRe, D.data());
    return D;
}

/// The decoder's plane-wave responses at the HRTF directions, [bands][2][N].
std::vector<c32> Decoded(const std::vector<c32>& D, int order) {
    const int nSH = sh_count(order);
    // Stored harmonic by harmonic, [nSH][kN], so harmonic q towards direction i is at q * kN + i.
    // The decoder sum below runs over q with i fixed.
    std::vector<float> Y(static_cast<std::size_t>(nSH) * kN);
    sh_real_n3d(order, builtin().dirs, kN, Y.data());
    std::vector<c32> L(static_cast<std::size_t>(kBands) * 2 * kN);
    for (int b = 0; b < kBands; ++b)
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < kN; ++i) {
                c32 s{};
                for (int q = 0; q < nSH; ++q) s += D[(2 * b + e) * nSH + q] * Y[q * kN + i];
                L[(2 * b + e) * kN + i] = s;
            }
    return L;
}

/// Weighted error energy over HRTF energy, over the bands whose centre lies in [lo, hi) Hz; complex or on
/// the magnitudes alone.
double RelativeError(const std::vector<c32>& D, int order, float lo, float hi, bool magnitude) {
    const BuiltinSet& s = builtin();
    const std::vector<c32> L = Decoded(D, order);
    double err = 0.0, ref = 0.0;
    for (int b = 0; b < kBands; ++b) {
        // The upper end is excluded, so a band centred exactly at hi does not count and ranges
        // that meet share no band.
        if (s.freqs[b] < lo || s.freqs[b] >= hi) continue;
        // One run covers both ear rows of band b; each row holds kN directions, so k % kN finds
        // the direction's weight for either ear.
        for (int k = 2 * b * kN; k < 2 * (b + 1) * kN; ++k) {
            const double w = s.bands.weights[k % kN];
            const c32 h = s.H[k], l = L[k];
            err += w * (magnitude ? std::pow(std::abs(h) - std::abs(l), 2.0f) : std::norm(h - l));
            ref += w * std::norm(h);
        }
    }
    // A decoder of zeros scores 1 in both modes, because its error energy then equals the HRTF
    // energy.
    return err / ref;
}

std::vector<c32> Band(const std::vector<c32>& D, int order, int b) {
    const int n = 2 * sh_count(order);
    return {D.begin() + b * n, D.begin() + (b + 1) * n};
}

TEST(BinauralDesigns, UnknownMethodsAreLeastSquares) {
    const std::vector<c32> ls = Design(BINAURAL_METHOD_LS, 2);
    // Exact equality, not a tolerance: an unknown method must give the very same coefficients as
    // the least-squares one.
    for (int method : {0, 6, -1}) EXPECT_EQ(Design(method, 2), ls) << "method " << method;
}

TEST(BinauralDesigns, LeastSquaresErrorFallsWithOrder) {
    // Starts above the 1 that a silent decoder would score; from order 3 on, each error must be
    // strictly below that of the order before.
    double previous = 2.0;
    for (int order : {1, 3, 5, 7}) {
        const double e = RelativeError(Design(BINAURAL_METHOD_LS, order), order, 0.0f, 24000.0f, false);
        EXPECT_LT(e, previous) << "order " << order;
        previous = e;
    }
}

TEST(BinauralDesigns, MagnitudeAndTimeAlignmentFitMagnitudesBetterAboveThreeKilohertz) {
    // Errors are taken on magnitudes, so phase differences do not count against any of the three
    // methods.
    const double ls = RelativeError(Design(BINAURAL_METHOD_LS, 3), 3, 3000.0f, 24000.0f, true);
    const double magls = RelativeError(Design(BINAURAL_METHOD_MAGLS, 3), 3, 3000.0f, 24000.0f, true);
    const double ta = RelativeError(Design(BINAURAL_METHOD_TA, 3), 3, 3000.0f, 24000.0f, true);
    EXPECT_LT(magls, ls);
    EXPECT_LT(ta, ls);
}

TEST(BinauralDesigns, MagnitudeLeastSquaresIsLeastSquaresUpToTheCutoff) {
    const std::vector<c32> ls = Design(BINAURAL_METHOD_LS, 3), magls = Design(BINAURAL_METHOD_MAGLS, 3);
    const int cutoff = binaural_cutoff_band(builtin().freqs.data(), kBands);
    EXPECT_NEAR(builtin().freqs[cutoff], 1500.0f, 200.0f);
    // The cut-off band itself is still plain least squares, bit for bit, and the band after it
    // must already differ. Together the two checks fix the switch to exactly one band.
    for (int b = 0; b <= cutoff; ++b) EXPECT_EQ(Band(magls, 3, b), Band(ls, 3, b)) << "band " << b;
    EXPECT_NE(Band(magls, 3, cutoff + 1), Band(ls, 3, cutoff + 1));
}

TEST(BinauralDesigns, DiffuseEqualisationScalesEachBandByOneRealFactor) {
    const std::vector<c32> ls = Design(BINAURAL_METHOD_LS, 3), eq = Design(BINAURAL_METHOD_LS_DIFFUSE_EQ, 3);
    const std::vector<c32> Lls = Decoded(ls, 3);
    const BuiltinSet& s = builtin();
    // Every eleventh band, 0, 11 and so on up to 132, which includes the last one.
    for (int b = 0; b < kBands; b += 11) {
        const std::vector<c32> a = Band(ls, 3, b), c = Band(eq, 3, b);
        // The factor is read from the first coefficient of the left-hand row alone, then must map
        // all coefficients of both rows. A separate factor for each ear, a negative one or a phase
        // shift would fail.
        const float g = std::abs(c[0]) / std::abs(a[0]);
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_LT(std::abs(c[k] - g * a[k]), 1e-4f * (1 + std::abs(c[k])));
        // The factor: the mean over the ears of sqrt(HRTF diffuse power / decoded diffuse power).
        double expected = 0.0;
        for (int e = 0; e < 2; ++e) {
            double ph = 0.0, pl = 0.0;
            for (int i = 0; i < kN; ++i) {
                ph += s.bands.weights[i] * std::norm(s.H[(2 * b + e) * kN + i]);
                pl += s.bands.weights[i] * std::norm(Lls[(2 * b + e) * kN + i]);
            }
            expected += 0.5 * std::sqrt(ph / pl);
        }
        EXPECT_NEAR(g, expected, 1e-3 * expected) << "band " << b;
    }
}

TEST(BinauralDesigns, MaxReScalesEachDegreeByItsWeight) {
    constexpr int order = 3;
    const std::vector<c32> plain = Design(BINAURAL_METHOD_LS, order),
                           weighted = Design(BINAURAL_METHOD_LS, order, 0, 1);
    std::vector<float> w(sh_count(order));
    // Gives one weight per harmonic. The harmonic is the last index of the decoder, so k %
    // w.size() picks the right weight in every band and ear.
    design_max_re_weights_3d(order, 0, w.data());
    for (std::size_t k = 0; k < plain.size(); ++k)
        EXPECT_LT(std::abs(weighted[k] - plain[k] * w[k % w.size()]), 1e-6f * (1 + std::abs(plain[k])));
}

TEST(BinauralDesigns, CovarianceMatchingGivesTheHrtfDiffuseCovariance) {
    constexpr int order = 3;
    const std::vector<c32> before = Design(BINAURAL_METHOD_LS, order), D = Design(BINAURAL_METHOD_LS, order, 1);
    const std::vector<c32> L = Decoded(D, order), L0 = Decoded(before, order);
    const BuiltinSet& s = builtin();
    double before_err = 0.0, after_err = 0.0;
    // The last band is left out of the covariance check; the end of the test requires it to be
    // identical to the decoder without matching.
    for (int b = 0; b + 1 < kBands; ++b) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                // Entry (r, c) of the 2 x 2 covariance between the ears, for the HRTFs, the
                // matched decoder and the plain one. All three sums use the same weights, so they
                // can be compared directly.
                c32 target{}, got{}, was{};
                for (int i = 0; i < kN; ++i) {
                    const float w = s.bands.weights[i] / kN;
                    target += w * s.H[(2 * b + r) * kN + i] * std::conj(s.H[(2 * b + c) * kN + i]);
                    got += w * L[(2 * b + r) * kN + i] * std::conj(L[(2 * b + c) * kN + i]);
                    was += w * L0[(2 * b + r) * kN + i] * std::conj(L0[(2 * b + c) * kN + i]);
                }
                // The small addend keeps the divisions below finite where a covariance entry is
                // close to zero.
                const float scale = std::abs(target) + 1e-6f;
                EXPECT_LT(std::abs(got - target), 2e-3f * scale + 1e-6f) << "band " << b << " entry " << r << c;
                after_err += std::norm(got - target) / (scale * scale);
                before_err += std::norm(was - target) / (scale * scale);
            }
    }
    // The sums hold squared relative errors, so this asks for a millionfold drop. It would also
    // fail if the plain decoder had no error, which shows that the matching had something to
    // correct.
    EXPECT_LT(after_err, 1e-6 * before_err) << "the least-squares decoder alone misses the covariance";
    EXPECT_EQ(Band(D, order, kBands - 1), Band(before, order, kBands - 1));
}

/// HRTFs that an order-2 decoder reproduces exactly, different in every band, sampled on a design of
/// degree 30 with equal weights and without interaural delay: every design that fits the HRTFs must give
/// that decoder back in every band (the time alignment too, above its cut-off, from each band's own HRTFs).
TEST(BinauralDesigns, ExactlyRepresentableHrtfsAreRecovered) {
    constexpr int order = 2, nSH = 9, nT = 480, nB = 12;
    const float* dirs = &tdesign480_dirs_deg[0][0];
    std::vector<float> Y(nSH * nT);
    sh_real_n3d(order, dirs, nT, Y.data());
    // Dtrue is [bands][2][nSH], so k % nSH == 0 marks the first harmonic of a row and k / nSH is
    // the row number. That coefficient grows from 5.0 in row 0 to 7.3 in row 23, and no two rows
    // are alike.
    std::vector<c32> Dtrue(nB * 2 * nSH), H(nB * 2 * nT);
    // A strong omnidirectional part keeps both ears' sum in phase, which the time alignment relies on.
    for (std::size_t k = 0; k < Dtrue.size(); ++k)
        Dtrue[k] = k % nSH == 0
                       ? c32(5.0f + 0.1f * static_cast<float>(k / nSH), 0.0f)
                       : 0.2f * c32(std::cos(0.7f * static_cast<float>(k)), std::sin(1.3f * static_cast<float>(k)));
    // Builds each HRTF row as the decoder's own plane-wave response, the sum that Decoded
    // computes, so a perfect fit exists by construction.
    for (int r = 0; r < 2 * nB; ++r)
        for (int i = 0; i < nT; ++i)
            for (int q = 0; q < nSH; ++q) H[r * nT + i] += Dtrue[r * nSH + q] * Y[q * nT + i];
    std::vector<float> freqs(nB), itds(nT, 0.0f);
    // Centres run from 0 to 5500 Hz in steps of 500, which puts bands on both sides of a cut-off
    // near 1500 Hz.
    for (int b = 0; b < nB; ++b) freqs[b] = 500.0f * static_cast<float>(b);
    for (int method : {BINAURAL_METHOD_LS, BINAURAL_METHOD_SPR, BINAURAL_METHOD_TA}) {
        std::vector<c32> D(Dtrue.size());
        design_binaural_decoder(H.data(), dirs, nT, nB, method, order, freqs.data(), itds.data(), nullptr, 0, 0,
                                D.data());
        for (std::size_t k = 0; k < D.size(); ++k)
            ASSERT_LT(std::abs(D[k] - Dtrue[k]), 2e-4f) << "method " << method << " element " << k;
    }
}

TEST(BinauralDesigns, AbsentWeightsAreEqualWeights) {
    // Quadrature weights sum to 4 pi; equal ones are 4 pi / N each (the least-squares fits ignore the scale).
    const BuiltinSet& s = builtin();
    const std::vector<float> equal(kN, 4.0f * std::numbers::pi_v<float> / kN);
    for (int method : {BINAURAL_METHOD_LS, BINAURAL_METHOD_LS_DIFFUSE_EQ, BINAURAL_METHOD_SPR, BINAURAL_METHOD_TA,
                       BINAURAL_METHOD_MAGLS}) {
        // Order 1 has four harmonics, hence 4 coefficients for each ear and band.
        std::vector<c32> a(kBands * 2 * 4), b(a.size());
        design_binaural_decoder(s.H.data(), s.dirs, kN, kBands, method, 1, s.freqs.data(), s.bands.itds.data(), nullptr,
                                0, 0, a.data());
        design_binaural_decoder(s.H.data(), s.dirs, kN, kBands, method, 1, s.freqs.data(), s.bands.itds.data(),
                                equal.data(), 0, 0, b.data());
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_LT(std::abs(a[k] - b[k]), 1e-4f * (1 + std::abs(a[k]))) << "method " << method;
    }
}

TEST(BinauralDesigns, FiltersAreTheBinDesignBroughtToTime) {
    // Two directions' flat HRTFs on 8 bins: every filter is the inverse transform of the bins' decoder.
    constexpr int nFFT = 16, nBins = 9, order = 1, nSH = 4;
    // Pairs of azimuth and elevation in degrees, one at either end of each axis. Opposite
    // directions cancel in the first-degree harmonics, so a flat response leaves only channel 0.
    const float dirs[] = {90.0f, 0.0f, -90.0f, 0.0f, 0.0f, 90.0f, 0.0f, -90.0f, 0.0f, 0.0f, 180.0f, 0.0f};
    // Nine bins are nFFT / 2 + 1, the non-redundant half of a real 16-point transform; all ones in
    // them is the spectrum of an impulse at tap 0.
    std::vector<c32> H(nBins * 2 * 6, c32(1.0f, 0.0f));
    std::vector<float> itds(6, 0.0f), out(2 * nSH * nFFT);
    design_binaural_filters(H.data(), dirs, 6, nFFT, 48000.0f, BINAURAL_METHOD_LS, order, itds.data(), nullptr, 0, 0,
                            out.data());
    // Flat HRTFs from everywhere are the omnidirectional channel alone: an impulse at tap 0 of channel 0.
    for (int e = 0; e < 2; ++e)
        for (int q = 0; q < nSH; ++q)
            for (int t = 0; t < nFFT; ++t)
                EXPECT_NEAR(out[(e * nSH + q) * nFFT + t], q == 0 && t == 0 ? 1.0f : 0.0f, 1e-5f) << e << q << t;
}

TEST(TruncationEq, EqualOrdersGiveUnitGains) {
    std::vector<double> kr(40);
    for (int k = 0; k < 40; ++k) kr[k] = 0.05 + 0.5 * k;
    // One weight per degree, 0 to 4. With both orders at 4 nothing is truncated, so the gain has
    // nothing to make up at any kr.
    const std::vector<float> w(5, 1.0f);
    std::vector<float> g(40);
    design_truncation_eq(w.data(), 4, 4, kr.data(), 40, 9.0f, g.data());
    for (float x : g) EXPECT_NEAR(x, 1.0f, 1e-6f);
}

TEST(TruncationEq, SoftLimitBendsGainsAboveTheLimitTowardsTwice) {
    std::vector<double> kr(60);
    for (int k = 0; k < 60; ++k) kr[k] = 0.1 + 0.4 * k;
    const std::vector<float> w(2, 1.0f);
    std::vector<float> raw(60), limited(60);
    // A limit of 300 dB is a factor of 1e15, so this call gives the gains as good as unlimited, as
    // the reference for the 9 dB call.
    design_truncation_eq(w.data(), 1, 42, kr.data(), 60, 300.0f, raw.data());
    design_truncation_eq(w.data(), 1, 42, kr.data(), 60, 9.0f, limited.data());
    const float L = std::pow(10.0f, 9.0f / 20.0f);
    bool bent = false;
    for (int k = 0; k < 60; ++k) {
        ASSERT_GE(raw[k], 0.99f) << k;  // a lower order loses energy: the gain makes up for it
        // Up to L, about 2.82, the gain passes unchanged. Above it the curve leaves L with the
        // same slope and flattens towards 2 L: a raw gain of 2 L gives L * (1 + tanh(1)), about
        // 1.76 L or 4.96.
        const float expected = raw[k] <= L ? raw[k] : L * (1.0f + std::tanh(raw[k] / L - 1.0f));
        EXPECT_NEAR(limited[k], expected, 1e-4f * expected) << k;
        EXPECT_LE(limited[k], 2.0f * L);
        // Makes sure the sweep reaches the strongly bent part of the curve; otherwise the
        // comparisons above could pass on nearly unlimited gains.
        bent |= raw[k] > 2.0f * L;
    }
    EXPECT_TRUE(bent) << "no raw gain reached twice the limit";
}

}  // namespace
