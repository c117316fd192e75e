/*
 * Measures the alternative filter bank from the outside: how closely analysis followed by
 * synthesis returns the delayed input, where the band centres lie, and whether sinusoids and
 * impulses give the expected band responses. A bank carries signal history from one call to the
 * next, so blocks must be passed in time order and independent measurements each need a new bank.
 * Band data travels through a table of pointers whose axis order has to match the layout given at
 * creation.
 */
#include "core/tfbank_alt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/tfbank.h"
#include "platform/random.h"
#include "support/band_array.h"
#include "support/counting_malloc.h"

namespace {

/// Output minus the delayed input, relative to the input, in dB, for noise through analysis and synthesis.
double residual_db(int hop, int hybrid, int layout, int delay) {
    tfbank_alt* bank = nullptr;
    tfbank_alt_create(&bank, 2, 2, hop, hybrid, layout);
    EXPECT_NE(bank, nullptr);
    const int slots_per_call = 4;
    const int block = hop * slots_per_call;
    // Leaves 40 hops of output to compare after the delay. For hop 128 and delay 1153 this is 6273
    // samples, rounded up to 13 blocks of 512, since the signals are processed in whole blocks.
    const int length = delay + 40 * hop;
    const int blocks = (length + block - 1) / block;
    std::vector<std::vector<float>> x(2, std::vector<float>(blocks * block, 0.0f)), y = x;
    // The noise stops a delay before the end; the zeros after it push the last noise samples out
    // of the bank.
    for (auto& ch : x)
        for (int i = 0; i < length - delay; ++i) ch[i] = platform::random_unit() - 0.5f;
    const int bands = tfbank_alt_num_bands(bank);
    // The channels are the middle axis in both layouts; bands and time slots change places around
    // them.
    BandArray tf = layout == TFBANK_LAYOUT_BAND_CH_TIME ? BandArray(bands, 2, slots_per_call)
                                                        : BandArray(slots_per_call, 2, bands);
    for (int b = 0; b < blocks; ++b) {
        const float* in[] = {x[0].data() + b * block, x[1].data() + b * block};
        float* out[] = {y[0].data() + b * block, y[1].data() + b * block};
        tfbank_alt_forward(bank, in, block, tf.table());
        tfbank_alt_inverse(bank, tf.table(), block, out);
    }
    tfbank_alt_destroy(&bank);
    double err = 0.0, ref = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = delay; i < length; ++i) {
            err += std::pow(y[c][i] - x[c][i - delay], 2);
            ref += std::pow(x[c][i - delay], 2);
        }
    return 10.0 * std::log10(err / ref);
}

}  // namespace

TEST(TfbankAlt, ReconstructsAtItsDelays) {
    struct Case {
        int hop, hybrid, delay;
    };
    // The delay is 9 hops plus one sample without the hybrid stage and 15 hops plus one with it: 9
    // * 128 + 1 = 1153 and 15 * 128 + 1 = 1921.
    for (const Case& tc :
         {Case{128, 0, 1153}, Case{128, 1, 1921}, Case{64, 1, 961}, Case{32, 0, 289}, Case{256, 0, 2305}})
        for (int layout : {TFBANK_LAYOUT_BAND_CH_TIME, TFBANK_LAYOUT_TIME_CH_BAND}) {
            const double db = residual_db(tc.hop, tc.hybrid, layout, tc.delay);
            // A residual of -55 dB is an error of about 1/560 of the input's amplitude.
            EXPECT_LT(db, -55.0) << "hop " << tc.hop << " hybrid " << tc.hybrid << " layout " << layout;
        }
}

TEST(TfbankAlt, CountsCentresAndRefusals) {
    tfbank_alt* bank = nullptr;
    tfbank_alt_create(&bank, 1, 1, 128, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(tfbank_alt_num_bands(bank), 135);
    EXPECT_EQ(tfbank_alt_processing_delay(bank), 15 * 128 + 1);
    std::vector<float> f(135);
    tfbank_alt_band_centre_freqs(bank, 48000.0f, f.data());
    const float spacing = 48000.0f / 256.0f;
    // In units of the band spacing of 187.5 Hz. The first ten bands replace the three lowest
    // uniform ones, so 128 - 3 + 10 = 135 bands result, and band 10 continues at 3.5 spacings, or
    // 656.25 Hz. Bands 0 and 1 have the same centres as bands 3 and 2.
    const float expected_low[10] = {0.375f, 0.125f, 0.125f, 0.375f, 0.625f, 0.875f, 1.25f, 1.75f, 2.25f, 2.75f};
    for (int b = 0; b < 10; ++b) EXPECT_NEAR(f[b], expected_low[b] * spacing, 1e-2f) << b;
    for (int b = 10; b < 135; ++b) EXPECT_FLOAT_EQ(f[b], (b - 7 + 0.5f) * spacing) << b;
    tfbank_alt_destroy(&bank);
    // A refused size, hybrid setting or layout leaves the handle null.
    for (int hop : {0, 3, 100, 2048}) {
        tfbank_alt_create(&bank, 1, 1, hop, 0, 0);
        EXPECT_EQ(bank, nullptr) << hop;
    }
    tfbank_alt_create(&bank, 1, 1, 2, 1, 0);
    EXPECT_EQ(bank, nullptr);
    tfbank_alt_create(&bank, 1, 1, 128, 0, 3);
    EXPECT_EQ(bank, nullptr);
}

TEST(TfbankAlt, SinusoidsLandInTheBandOfTheirCentre) {
    tfbank_alt* bank = nullptr;
    tfbank_alt_create(&bank, 1, 0, 128, 1, TFBANK_LAYOUT_TIME_CH_BAND);
    std::vector<float> centre(135);
    tfbank_alt_band_centre_freqs(bank, 48000.0f, centre.data());
    tfbank_alt_destroy(&bank);
    // The list starts at 2 because bands 0 and 1 share their centres with 3 and 2, so a sinusoid
    // there would have no band of its own.
    for (int band : {2, 3, 4, 5, 6, 7, 8, 9, 10, 60}) {
        // A new bank for each tone keeps the end of the previous one out of the measurement. With
        // no output channels it is used for analysis alone.
        tfbank_alt_create(&bank, 1, 0, 128, 1, TFBANK_LAYOUT_TIME_CH_BAND);
        const int slots = 64;
        std::vector<float> x(slots * 128);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2 * std::numbers::pi_v<float> * centre[band] * static_cast<float>(i) / 48000.0f);
        BandArray tf(slots, 1, 135);
        const float* in[] = {x.data()};
        tfbank_alt_forward(bank, in, static_cast<int>(x.size()), tf.table());
        std::vector<double> energy(135, 0.0);
        // The first 24 slots are left out so that the onset of the tone does not spread energy
        // into other bands; 40 slots remain.
        for (int s = 24; s < slots; ++s)
            for (int b = 0; b < 135; ++b) energy[b] += std::norm(tf.data[s * 135 + b]);
        int strongest = 0;
        for (int b = 1; b < 135; ++b)
            if (energy[b] > energy[strongest]) strongest = b;
        EXPECT_EQ(strongest, band) << centre[band] << " Hz";
        tfbank_alt_destroy(&bank);
    }
}

TEST(TfbankAlt, FirGainsOfImpulsesHaveUnitMagnitude) {
    // Late impulses too: the bands above the hybrid splits come six slots late, and their responses must
    // still fit in the analysis.
    for (int at : {0, 30, 128, 255}) {
        // Two channels of 256 taps stand one after the other. An impulse has magnitude 1 at every
        // frequency wherever it sits, so a band gain below 1 would mean that part of its response
        // was cut off.
        std::vector<float> fir(2 * 256, 0.0f);
        fir[at] = 1.0f;
        fir[256 + at] = 1.0f;
        std::vector<c32> gains(135 * 2);
        tfbank_alt_fir_to_band_gains(fir.data(), 1, 2, 256, 128, 1, gains.data());
        for (int b = 0; b < 135; ++b)
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(std::abs(gains[b * 2 + c]), 1.0f, 2e-3f) << "band " << b << " at " << at;
        // Gains are stored by band, then by channel. Both channels hold the same impulse, so even
        // the rounding must agree.
        EXPECT_EQ(gains[40 * 2], gains[40 * 2 + 1]);
    }
}

TEST(TfbankAlt, BlocksAllocateNothing) {
    if (!MallocCounter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    tfbank_alt* bank = nullptr;
    tfbank_alt_create(&bank, 2, 2, 128, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    std::vector<float> a(512, 0.1f), b(512, -0.1f);
    const float* in[] = {a.data(), b.data()};
    // The output pointers are the input buffers, so synthesis overwrites the samples that analysis
    // has already consumed.
    float* out[] = {a.data(), b.data()};
    BandArray tf(135, 2, 4);
    // The counter comes after the bank and the arrays, so their own allocations are not counted.
    MallocCounter counter;
    tfbank_alt_forward(bank, in, 512, tf.table());
    tfbank_alt_inverse(bank, tf.table(), 512, out);
    EXPECT_EQ(counter.count(), 0u);
    tfbank_alt_destroy(&bank);
}
