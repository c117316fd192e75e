/*
 * Tests the filterbank decoder on whole signals cut into 128-sample frames. The main check redoes
 * the frame arithmetic with plain loops from the matrices, orders and factors held in the handle,
 * and compares the two sample by sample. Others check single properties: left/right symmetry,
 * normalisation factors with a closed-form answer, HRTF interpolation, and which settings ask for
 * a rebuild. Settings go in first, a rebuild then makes the decoder ready, and the filterbank
 * carries state from frame to frame, so tests that compare two signals use a fresh decoder for
 * each.
 */
#include "modules/decoding/ambi_dec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/tfbank.h"
#include "modules/decoding/ambi_dec_internal.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/ambi_format_conversion.h"
#include "spatial/direction_presets.h"
#include "support/closed_form_harmonics.h"
#include "support/test_noise.h"

namespace {

constexpr int kFrame = 128;

/// A spectral decoder with its rebuild done, fed whole signals frame by frame.
struct Spectral {
    ambi_dec_state* h = nullptr;
    int order;
    Spectral(int order_, int preset, int binaural = 0, int rate = 48000) : order(order_) {
        ambi_dec_alloc(&h);
        ambi_dec_set_sample_rate(h, rate);
        ambi_dec_set_master_order(h, order);
        ambi_dec_set_order_all_bands(h, order);
        ambi_dec_load_preset(h, preset);
        ambi_dec_set_binauralise(h, binaural);
        // Last, because the settings above change what a rebuild designs; before it the decoder
        // puts out silence.
        ambi_dec_rebuild(h);
    }
    ~Spectral() { ambi_dec_release(&h); }

    int Outputs() const { return ambi_dec_get_binauralise(h) ? 2 : ambi_dec_get_num_loudspeakers(h); }

    std::vector<std::vector<float>> Run(const std::vector<std::vector<float>>& in) {
        const int len = static_cast<int>(in[0].size());
        std::vector<std::vector<float>> out(Outputs(), std::vector<float>(len));
        for (int t = 0; t + kFrame <= len; t += kFrame) {
            std::vector<const float*> pi;
            std::vector<float*> po;
            for (auto& c : in) pi.push_back(c.data() + t);
            for (auto& c : out) po.push_back(c.data() + t);
            ambi_dec_process_frame(h, pi.data(), po.data(), static_cast<int>(pi.size()), static_cast<int>(po.size()),
                                   kFrame);
        }
        return out;
    }
};

/// A plane wave from (azimuth, elevation), SN3D, carrying noise.
std::vector<std::vector<float>> PlaneWave(int order, double az, double el, int len) {
    const auto y = closed_form::acn(order, az, el, closed_form::sn3d);
    std::vector<std::vector<float>> bus(y.size(), std::vector<float>(len));
    // The fixed seed gives waves from different directions the same noise, which the mirrored
    // comparison relies on.
    TestNoise noise(11);
    for (int i = 0; i < len; ++i) {
        const float s = noise();
        for (std::size_t q = 0; q < y.size(); ++q) bus[q][i] = static_cast<float>(y[q]) * s;
    }
    return bus;
}

/// Independent noise on n channels.
std::vector<std::vector<float>> Noise(int n, int len) {
    return TestNoise(3).Channels(n, len);
}

/// The frames in their plain form: the input converted to ACN/N3D as a whole, a filterbank of its own, and
/// in every band the designed decoder of the band's order and range, scaled by its factor, applied with
/// plain loops.
std::vector<std::vector<float>> SlowRun(const ambi_dec_state& h, const std::vector<std::vector<float>>& in, int len,
                                        int channelOrder, int normalisation) {
    // Matrices, orders and factors come from the handle, so a comparison with this checks how
    // frames apply the design and says nothing about the design itself. The handle must have been
    // rebuilt.
    const int N = h.orderInUse, nSH = (N + 1) * (N + 1), L = h.countInUse;
    std::vector<float> flat(static_cast<std::size_t>(nSH) * len);
    for (int q = 0; q < nSH; ++q) std::copy(in[q].begin(), in[q].end(), flat.begin() + std::size_t(q) * len);
    // Channel order goes first so that the normalisation step meets ACN channels in either format.
    if (channelOrder == 2) hoa_convert_channel_order(flat.data(), N, len, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    // The converter's normalisation codes lie one below the decoder's, hence the - 1; code 1 is
    // already N3D and needs no step.
    if (normalisation != 1) hoa_convert_normalisation(flat.data(), N, len, normalisation - 1, SHCONV_NORM_N3D);
    tfbank* bank = nullptr;
    tfbank_create(&bank, nSH, L, 128, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    const TfbankPtr own(bank);
    const int bands = spectral::kBands;
    std::vector<float> frame(static_cast<std::size_t>(nSH) * kFrame), feeds(static_cast<std::size_t>(L) * kFrame);
    std::vector<c32> x(static_cast<std::size_t>(bands) * nSH), y(static_cast<std::size_t>(bands) * L);
    std::vector<std::vector<float>> out(L, std::vector<float>(len));
    for (int t = 0; t + kFrame <= len; t += kFrame) {
        for (int q = 0; q < nSH; ++q)
            std::copy_n(flat.begin() + std::size_t(q) * len + t, kFrame, frame.begin() + std::size_t(q) * kFrame);
        tfbank_forward_flat(bank, frame.data(), kFrame, x.data());
        for (int b = 0; b < bands; ++b) {
            // A band's order is held between 1 and N. Range 1 starts at the transition frequency
            // itself, so a band centred on it uses the upper range's decoder.
            const int o = std::max(1, std::min(h.bandOrders[b], N)), r = h.bandFreqs[b] >= h.transitionHz ? 1 : 0;
            const spectral::RangeDecoders& rd = h.decoders[r];
            // Stored channel by channel, L values each, so order o reads just the first (o + 1)^2
            // rows.
            const std::vector<float>& D = h.maxRe[r] ? rd.maxRe[o] : rd.plain[o];  // [q][L]
            // The four factors are amplitude, energy, amplitude with max-rE and energy with
            // max-rE. Max-rE on with energy normalisation gives 2 * 1 + 1 = 3.
            const float g = rd.factors[o][2 * (h.maxRe[r] != 0) + (h.normType[r] != DECODER_NORM_AMPLITUDE)];
            for (int l = 0; l < L; ++l) {
                c32 sum = 0.0f;
                for (int q = 0; q < (o + 1) * (o + 1); ++q)
                    sum += D[std::size_t(q) * L + l] * x[std::size_t(b) * nSH + q];
                y[std::size_t(b) * L + l] = g * sum;
            }
        }
        tfbank_inverse_flat(bank, y.data(), kFrame, feeds.data());
        for (int l = 0; l < L; ++l) std::copy_n(feeds.begin() + std::size_t(l) * kFrame, kFrame, out[l].begin() + t);
    }
    return out;
}

double Energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

TEST(AmbiDec, FramesEqualThePlainFormInEveryInputFormat) {
    struct Case {
        int order, channelOrder, normalisation;
    };
    // Each case is order, channel order, normalisation. FuMa appears at order 1 alone, since the
    // setters refuse it above.
    for (const Case& c : {Case{3, 1, 2}, Case{3, 1, 1}, Case{1, 2, 3}, Case{1, 1, 3}, Case{5, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << ", format " << c.channelOrder << "/"
                                        << c.normalisation);
        Spectral s(c.order, PRESET_5_0_6);
        // Orders that rise and fall along the bands, both ranges with their own max-rE and normalisation,
        // and a format set after the rebuild: the frames take it without one.
        ambi_dec_set_band_order_preset(s.h, 2);
        ambi_dec_set_max_re(s.h, 1, 0);
        ambi_dec_set_dec_norm_type(s.h, 1, DECODER_NORM_AMPLITUDE);
        ambi_dec_set_ch_order(s.h, c.channelOrder);
        ambi_dec_set_norm(s.h, c.normalisation);
        const int len = 24 * kFrame;
        const auto in = Noise((c.order + 1) * (c.order + 1), len);
        const auto fast = s.Run(in);
        const auto slow = SlowRun(*s.h, in, len, c.channelOrder, c.normalisation);
        ASSERT_EQ(fast.size(), slow.size());
        float peak = 0.0f, err = 0.0f;
        for (std::size_t l = 0; l < slow.size(); ++l)
            for (int i = 0; i < len; ++i) {
                peak = std::max(peak, std::abs(slow[l][i]));
                err = std::max(err, std::abs(fast[l][i] - slow[l][i]));
            }
        // Without this floor, two silent outputs would agree and pass.
        EXPECT_GT(peak, 1e-3f);
        EXPECT_LE(err, 2e-6f * peak);
    }
}

TEST(AmbiDec, SilentUntilRebuiltAndForOtherFrameLengths) {
    ambi_dec_state* h = nullptr;
    ambi_dec_alloc(&h);
    EXPECT_EQ(ambi_dec_get_init_status(h), INIT_STATUS_NEEDS_INIT);
    // The 5 in the output tells written zeros from samples left alone.
    std::vector<float> in(kFrame, 1.0f), out(kFrame, 5.0f);
    const float* pi[1] = {in.data()};
    float* po[1] = {out.data()};
    ambi_dec_process_frame(h, pi, po, 1, 1, kFrame);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    ambi_dec_rebuild(h);
    EXPECT_EQ(ambi_dec_get_init_status(h), INIT_STATUS_READY);
    char text[256];
    ambi_dec_get_progress_text(h, text);
    EXPECT_STREQ(text, "Done!");
    std::fill(out.begin(), out.end(), 5.0f);
    // The decoder is ready now, so the silence comes from the frame length of 64 alone.
    ambi_dec_process_frame(h, pi, po, 1, 1, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0.0f);
    EXPECT_EQ(out[64], 5.0f) << "only nSamples are touched";
    ambi_dec_release(&h);
}

TEST(AmbiDec, SettersClampAndAskForRebuildsOnlyWhereTheDesignChanges) {
    Spectral s(3, PRESET_5_0);
    ambi_dec_state* h = s.h;
    ambi_dec_set_transition_freq(h, 100.0f);
    EXPECT_EQ(ambi_dec_get_transition_freq(h), 500.0f);
    // The order comes before the band index: order 9 for band 5 is cut to the master order 3.
    ambi_dec_set_band_order(h, 9, 5);
    EXPECT_EQ(ambi_dec_get_band_order(h, 5), 3);
    ambi_dec_set_max_re(h, 1, 0);
    ambi_dec_set_dec_norm_type(h, 0, 7);
    EXPECT_EQ(ambi_dec_get_init_status(h), INIT_STATUS_READY) << "per-frame settings need no rebuild";
    ambi_dec_set_loudspeaker_azi(h, 0, ambi_dec_get_loudspeaker_azi(h, 0));
    EXPECT_EQ(ambi_dec_get_init_status(h), INIT_STATUS_READY) << "an unchanged direction is no change";
    // 390 - 360 = 30, which is where this loudspeaker already stands in the 5.0 layout.
    ambi_dec_set_loudspeaker_azi(h, 0, 390.0f);
    EXPECT_EQ(ambi_dec_get_loudspeaker_azi(h, 0), 30.0f);
    ambi_dec_set_loudspeaker_elev(h, 0, NAN);
    EXPECT_EQ(ambi_dec_get_loudspeaker_elev(h, 0), 0.0f);
    ambi_dec_set_loudspeaker_azi(h, 0, 31.0f);
    EXPECT_EQ(ambi_dec_get_init_status(h), INIT_STATUS_NEEDS_INIT);
    ambi_dec_set_norm(h, 3);
    EXPECT_EQ(ambi_dec_get_norm(h), 2) << "FuMa only at first order";
    // Setting a path turns the built-in set off at once, even for a file that does not exist; the
    // rebuild turns it back on.
    ambi_dec_set_hrir_path(h, "/nowhere.sofa");
    EXPECT_STREQ(ambi_dec_get_hrir_path(h), "/nowhere.sofa");
    EXPECT_EQ(ambi_dec_get_use_builtin_hrirs(h), 0);
    ambi_dec_rebuild(h);
    EXPECT_EQ(ambi_dec_get_use_builtin_hrirs(h), 1) << "every load takes the built-in set";
    EXPECT_EQ(ambi_dec_get_hrir_fs(h), 48000);
}

TEST(AmbiDec, MirroredSourcesGiveMirroredOutputs) {
    // 5.0: 30, -30, 0, 110, -110 degrees; the decoder is made left/right symmetric.
    Spectral left(3, PRESET_5_0), right(3, PRESET_5_0);
    const auto a = left.Run(PlaneWave(3, 40.0, 0.0, 48 * kFrame));
    const auto b = right.Run(PlaneWave(3, -40.0, 0.0, 48 * kFrame));
    // Index of the loudspeaker on the other side: 30 and -30 swap, 110 and -110 swap, and the
    // centre maps to itself.
    const int mirror[] = {1, 0, 2, 4, 3};
    // A step of 7 shares no factor with 128, so over the run each position within a frame gets
    // checked.
    for (int l = 0; l < 5; ++l)
        for (std::size_t i = 0; i < a[l].size(); i += 7) ASSERT_NEAR(a[l][i], b[mirror[l]][i], 1e-5f) << l << " @" << i;
    EXPECT_GT(Energy(a[0]), 4.0 * Energy(a[1])) << "the source lands on its side";
}

TEST(AmbiDec, SymmetrisationMirrorsPairsAndClearsTheMedianPlane) {
    // Azimuth and elevation per loudspeaker: 0 (front) and 3 (back) lie on the median plane, 1 and
    // 2 mirror each other.
    const float dirs[] = {0, 0, 30, 10, -30, 10, 180, 0};
    const int order = 2, nSH = 9, L = 4;
    std::vector<float> D(L * nSH);
    // Sines of successive integers have no left/right symmetry of their own, so the checks below
    // hold only if the function makes it.
    for (std::size_t i = 0; i < D.size(); ++i) D[i] = std::sin(1.0f + static_cast<float>(i));
    ambi_dec_symmetrise_decoder(dirs, L, order, D.data());
    const int negative[] = {1, 4, 5};  // m < 0 channels of degrees 1 and 2
    // ACN index q = n(n+1) + m puts (1,-1), (2,-2) and (2,-1) at 1, 4 and 5. These harmonics go
    // with the sine of the azimuth, so mirroring flips their sign, and on the median plane they
    // vanish.
    for (int q : negative) {
        EXPECT_EQ(D[0 * nSH + q], 0.0f);
        EXPECT_EQ(D[3 * nSH + q], 0.0f);
        EXPECT_EQ(D[1 * nSH + q], -D[2 * nSH + q]);
    }
    for (int q : {0, 2, 3, 6, 7, 8}) EXPECT_EQ(D[1 * nSH + q], D[2 * nSH + q]);
}

// The sampling decoder (4 pi / L) Y^T of a t-design of degree 7 integrates exactly up to order 3: at order o it
// gives every direction the omnidirectional amplitude 1 and the energy (o+1)^2 / L, with max-rE weights
// w_q the energy sum_q w_q^2 / L. The factors bring both to 1 / sqrt(4 pi).
TEST(AmbiDec, NormalisationFactorsOfASamplingDecoderOnATdesign) {
    constexpr int kOrder = 3;
    constexpr double kFourPi = 4.0 * 3.14159265358979323846;
    ambi_dec_state* h = nullptr;
    ambi_dec_alloc(&h);
    ambi_dec_set_sample_rate(h, 48000);
    ambi_dec_set_master_order(h, kOrder);
    ambi_dec_load_preset(h, PRESET_TDESIGN_24);
    const int L = ambi_dec_get_num_loudspeakers(h);
    const int nSH = (kOrder + 1) * (kOrder + 1);
    std::vector<float> sad(static_cast<std::size_t>(L) * nSH);
    for (int l = 0; l < L; ++l) {
        const auto y = closed_form::acn(kOrder, ambi_dec_get_loudspeaker_azi(h, l), ambi_dec_get_loudspeaker_elev(h, l),
                                        closed_form::n3d);
        // The closed form has 1 for the omnidirectional channel; dividing by sqrt(4 pi) makes the
        // harmonics orthonormal. The matrix runs loudspeaker by loudspeaker, unlike the decoders
        // stored in the handle.
        for (int q = 0; q < nSH; ++q) sad[l * nSH + q] = static_cast<float>(kFourPi / L * y[q] / std::sqrt(kFourPi));
    }
    // Both ranges get the matrix, and before the rebuild, which works out the factors from it.
    ambi_dec_set_custom_decoder(h, 0, sad.data());
    ambi_dec_set_custom_decoder(h, 1, sad.data());
    ambi_dec_rebuild(h);

    const double c = 1.0 / std::sqrt(kFourPi);
    for (int r = 0; r < 2; ++r)
        for (int o = 1; o <= kOrder; ++o) {
            // For order 1 and 24 loudspeakers the energy is 4 / 24 = 1/6, so the energy factor is
            // c * sqrt(24) / 2, about 2.45 c.
            const int n = (o + 1) * (o + 1);
            std::vector<float> w(n);
            // One weight per channel. They leave the amplitude factor at c, because the
            // loudspeaker sum over a t-design keeps just the omnidirectional channel, whose weight
            // is 1.
            design_max_re_weights_3d(o, 0, w.data());
            double w2 = 0.0;
            for (float x : w) w2 += static_cast<double>(x) * x;
            const auto& f = h->decoders[r].factors[o];
            EXPECT_NEAR(f[0], c, 1e-4 * c) << "amplitude, range " << r << " order " << o;
            EXPECT_NEAR(f[1], c * std::sqrt(L) / (o + 1), 1e-4 * c) << "energy, range " << r << " order " << o;
            EXPECT_NEAR(f[2], c, 1e-4 * c) << "amplitude max-rE, range " << r << " order " << o;
            EXPECT_NEAR(f[3], c * std::sqrt(L / w2), 1e-4 * c) << "energy max-rE, range " << r << " order " << o;
        }
    ambi_dec_release(&h);
}

TEST(AmbiDec, BinauralOutputPutsALeftSourceInTheLeftEar) {
    Spectral s(3, PRESET_TDESIGN_24, 1);
    // Positive azimuths are to the left, and output 0 is the left ear.
    const auto ears = s.Run(PlaneWave(3, 90.0, 0.0, 64 * kFrame));
    ASSERT_EQ(ears.size(), 2u);
    EXPECT_GT(Energy(ears[0]), 2.0 * Energy(ears[1]));
    Spectral r(3, PRESET_TDESIGN_24, 1);
    const auto mirrored = r.Run(PlaneWave(3, -90.0, 0.0, 64 * kFrame));
    EXPECT_GT(Energy(mirrored[1]), 2.0 * Energy(mirrored[0]));
}

TEST(AmbiDec, BinauralHrtfsKeepTheirFrequenciesAtEveryRate) {
    // At 96 kHz a band lies twice as high as the same band at 48 kHz, also when the rate was set before the
    // filterbank existed. The HRTFs must follow the band's frequency, not its index: band b at 96 kHz
    // matches the 48 kHz band at the same centre.
    Spectral at48(1, PRESET_STEREO, 1, 48000), at96(1, PRESET_STEREO, 1, 96000);
    EXPECT_EQ(ambi_dec_get_hrir_fs(at48.h), 48000);
    EXPECT_EQ(ambi_dec_get_hrir_fs(at96.h), 96000);
    // 133 bands with two ears each, stored as [2 * band + ear].
    std::vector<c32> h48(133 * 2), h96(133 * 2);
    ambi_dec_interpolate_hrtf(at48.h, 60.0f, 10.0f, h48.data());
    ambi_dec_interpolate_hrtf(at96.h, 60.0f, 10.0f, h96.data());
    const auto centres = [](const Spectral& s) {
        float* freqs = nullptr;
        int* orders = nullptr;
        int count = 0;
        ambi_dec_get_band_freqs_and_orders(s.h, &freqs, &orders, &count);
        return std::vector<float>(freqs, freqs + count);
    };
    const std::vector<float> c48 = centres(at48), c96 = centres(at96);
    for (std::size_t b = 0; b < c96.size(); ++b)
        EXPECT_NEAR(c96[b], 2.0f * c48[b], 1e-3f * c48[b]) << "band " << b << ": set before the first rebuild";
    const float *f48 = c48.data(), *f96 = c96.data();
    const int n = static_cast<int>(c96.size());
    int matched = 0;
    double sumSq = 0.0, sumSqIndex = 0.0;
    for (int b = 0; b < n; ++b) {
        if (f96[b] < 1000.0f || f96[b] > 20000.0f) continue;
        // Centres at 96 kHz are twice those at 48 kHz, so where bands are evenly spaced, band b
        // here pairs with about band 2b there. Bands without a partner within 1 Hz are skipped.
        const float* same = std::find_if(f48, f48 + n, [&](float f) { return std::abs(f - f96[b]) < 1.0f; });
        if (same == f48 + n) continue;
        const auto b48 = same - f48;
        for (int e = 0; e < 2; ++e) {
            const double db = 20.0 * std::log10(std::abs(h96[2 * b + e]) / std::abs(h48[2 * b48 + e]));
            // The control: the same band index in both sets, which compares HRTFs an octave apart.
            // It has to differ clearly, or the first measure could not tell the two mappings
            // apart.
            const double dbIndex = 20.0 * std::log10(std::abs(h96[2 * b + e]) / std::abs(h48[2 * b + e]));
            sumSq += db * db;
            sumSqIndex += dbIndex * dbIndex;
        }
        // Counts ears, not bands, to match the two terms added to each sum; more than 80 means
        // more than 40 bands.
        matched += 2;
    }
    ASSERT_GT(matched, 80);
    EXPECT_LT(std::sqrt(sumSq / matched), 1.0) << "dB rms, band by frequency";
    EXPECT_GT(std::sqrt(sumSqIndex / matched), 3.0) << "dB rms, band by index: the test would not see the fault";

    // A later change of rate loads the set of the new rate at the next rebuild.
    ambi_dec_set_sample_rate(at48.h, 96000);
    EXPECT_EQ(ambi_dec_get_init_status(at48.h), INIT_STATUS_NEEDS_INIT);
    ambi_dec_rebuild(at48.h);
    EXPECT_EQ(ambi_dec_get_hrir_fs(at48.h), 96000);
    std::vector<c32> again(133 * 2);
    ambi_dec_interpolate_hrtf(at48.h, 60.0f, 10.0f, again.data());
    // This is the magnitude of the complex difference, so phases must agree too, not just levels.
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(std::abs(again[i] - h96[i]), 0.0, 1e-3) << i;
}

TEST(AmbiDec, InterpolatedHrtfsFollowTheGridRules) {
    Spectral s(1, PRESET_STEREO, 1);
    std::vector<c32> a(133 * 2), b(133 * 2);
    ambi_dec_interpolate_hrtf(s.h, -180.0f, 0.0f, a.data());
    ambi_dec_interpolate_hrtf(s.h, 180.0f, 0.0f, b.data());
    EXPECT_EQ(a, b) << "both ends of the azimuth range are column 0";
    // -200 + 360 = 160, so both calls must land on the same grid points.
    ambi_dec_interpolate_hrtf(s.h, -200.0f, 0.0f, a.data());
    ambi_dec_interpolate_hrtf(s.h, 160.0f, 0.0f, b.data());
    EXPECT_EQ(a, b) << "an azimuth below -180 wraps round within its row";
    ambi_dec_interpolate_hrtf(s.h, 60.0f, 0.0f, a.data());
    float* freqs = nullptr;
    int* orders = nullptr;
    int n = 0;
    ambi_dec_get_band_freqs_and_orders(s.h, &freqs, &orders, &n);
    ASSERT_EQ(n, 133);
    for (int band = 0; band < n; ++band) {
        // From 1500 Hz up the interpolated HRTF is a bare magnitude, real and not negative. Below,
        // the phase between the ears is split evenly, so the two arguments are opposite.
        if (freqs[band] >= 1500.0f) {
            EXPECT_EQ(a[2 * band].imag(), 0.0f);
            EXPECT_GE(a[2 * band].real(), 0.0f);
        } else if (std::abs(a[2 * band]) > 0.0f && std::abs(a[2 * band + 1]) > 0.0f) {
            EXPECT_NEAR(std::arg(a[2 * band]), -std::arg(a[2 * band + 1]), 1e-5f) << "opposite phases at the ears";
        }
    }
}

}  // namespace
