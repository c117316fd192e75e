/*
 * Runs the filter bank through its handle API and its one-hop core API, and checks that analysis
 * followed by synthesis returns the input at a stated delay. Several tests send a Signal through
 * round_trip in blocks, then measure the error with residual_db or compare two banks sample by
 * sample. Banks keep history between calls, so banks that are compared must have been fed the same
 * samples in the same order. The core tests take a core without the hybrid stage as their
 * reference. The last tests cover band centre frequencies and the conversion of impulse responses
 * into gains per band.
 */
#include "core/tfbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/tfbank_core.h"
#include "platform/random.h"
#include "support/band_array.h"
#include "support/counting_malloc.h"

namespace {

// Samples per time slot. A bank of this hop has kHop + 1 = 129 bands without the hybrid stage and
// kHop + 5 = 133 with it.
constexpr int kHop = 128;
constexpr int kBlock = 1024;  // eight slots per call
constexpr float kPi = std::numbers::pi_v<float>;

// How round_trip hands over the bands: a table over an array of exactly the used size, a table
// over a larger array whose capacities are passed along, or one contiguous buffer.
enum class Form { kExact, kStrided, kFlat };

// One bank setting with the results it must reach. The delay is a whole number of hops: 9 normally
// or 4 with low_delay, plus 3 with hybrid, so the first entry gives (9 + 3) * 128 = 1536 samples.
struct Config {
    int low_delay;
    int hybrid;
    int delay;
    // Upper limit for residual_db; -55 dB is an error energy of about 3.2e-6 of the input's, -45
    // dB about 3.2e-5.
    double max_residual_db;
};

// Later tests take entry 0 by index and count on its 133 bands, so the first entry must keep the
// hybrid stage on.
const Config kConfigs[] = {
    {0, 1, 1536, -55.0},
    {0, 0, 1152, -55.0},
    {1, 1, 896, -45.0},
    {1, 0, 512, -45.0},
};

using Signal = std::vector<std::vector<float>>;  // [channel][sample]

/// Analysis then synthesis of every channel, kBlock samples per call, through one array form.
Signal round_trip(tfbank* bank, const Signal& in, int layout, Form form) {
    const int channels = static_cast<int>(in.size());
    const int length = static_cast<int>(in[0].size());
    const int bands = tfbank_num_bands(bank);
    const int slots = kBlock / kHop;
    // The spare room makes the strides differ from those of the exact array. With 3 channels and 8
    // slots in band-major layout, band 1 starts at element 6 * 10 = 60 here and at 3 * 8 = 24
    // there.
    const int chCap = channels + 3;
    const int slotCap = slots + 2;
    Signal out(channels, std::vector<float>(length, 0.0f));
    // The flat form borrows this array's storage, since it needs the same number of elements in
    // either layout.
    BandArray exact =
        layout == TFBANK_LAYOUT_BAND_CH_TIME ? BandArray(bands, channels, slots) : BandArray(slots, channels, bands);
    BandArray strided =
        layout == TFBANK_LAYOUT_BAND_CH_TIME ? BandArray(bands, chCap, slotCap) : BandArray(slotCap, chCap, bands);
    // Flat audio holds one channel after the other, so channel c starts at c * kBlock.
    std::vector<float> flat_in(static_cast<std::size_t>(channels) * kBlock), flat_out(flat_in.size());
    std::vector<const float*> ip(channels);
    std::vector<float*> op(channels);
    // Only full blocks are processed. A shorter remainder would stay zero in the output, so
    // callers pass lengths that are multiples of kBlock.
    for (int start = 0; start + kBlock <= length; start += kBlock) {
        for (int c = 0; c < channels; ++c) {
            ip[c] = in[c].data() + start;
            op[c] = out[c].data() + start;
        }
        switch (form) {
            case Form::kExact:
                tfbank_forward(bank, ip.data(), kBlock, exact.table());
                tfbank_inverse(bank, exact.table(), kBlock, op.data());
                break;
            case Form::kStrided:
                // The channel capacity comes before the slot capacity in both layouts, whatever
                // the order of the dimensions in the array.
                tfbank_forward_strided(bank, ip.data(), kBlock, chCap, slotCap, strided.table());
                tfbank_inverse_strided(bank, strided.table(), kBlock, chCap, slotCap, op.data());
                break;
            case Form::kFlat:
                for (int c = 0; c < channels; ++c) std::copy_n(ip[c], kBlock, flat_in.begin() + c * kBlock);
                tfbank_forward_flat(bank, flat_in.data(), kBlock, exact.data.data());
                tfbank_inverse_flat(bank, exact.data.data(), kBlock, flat_out.data());
                for (int c = 0; c < channels; ++c) std::copy_n(flat_out.begin() + c * kBlock, kBlock, op[c]);
                break;
        }
    }
    return out;
}

tfbank* make_bank(int channels, const Config& cfg, int layout) {
    // Starts null, so that callers can detect a refused creation.
    tfbank* bank = nullptr;
    tfbank_create(&bank, channels, channels, kHop, cfg.low_delay, cfg.hybrid, layout);
    return bank;
}

/// Energy of out - (input delayed by `delay`), relative to the input's, in dB.
double residual_db(const Signal& in, const Signal& out, int delay) {
    // The error is summed over the whole output, so the first `delay` samples count too and must
    // be close to silence.
    double err = 0.0, ref = 0.0;
    for (std::size_t c = 0; c < in.size(); ++c) {
        const int n = static_cast<int>(in[c].size());
        for (int i = 0; i < n; ++i) {
            const float expected = i >= delay ? in[c][i - delay] : 0.0f;
            err += std::pow(out[c][i] - expected, 2);
            // Only input samples whose delayed copy still fits in the output count as reference:
            // with n = 12288 and a delay of 1536, those are samples 0 to 10751. The input needs
            // energy in that range, or the ratio below has a zero divisor.
            if (i + delay < n) ref += std::pow(in[c][i], 2);
        }
    }
    return 10.0 * std::log10(err / ref);
}

}  // namespace

TEST(Tfbank, ImpulsesComeBackAtTheStatedDelaysInEveryLayoutAndForm) {
    // One impulse per channel, at different phases of the hop.
    const int length = 12 * kBlock;
    Signal in(3, std::vector<float>(length, 0.0f));
    // The hop phases are 0, 37, 104 (1000 = 7 * 128 + 104) and 5 (3333 = 26 * 128 + 5). The
    // negative impulse in channel 2 also checks that sign and level survive.
    in[0][0] = 1.0f;
    in[1][37] = 1.0f;
    in[2][1000] = 1.0f;
    in[2][3333] = -0.5f;
    for (const Config& cfg : kConfigs)
        for (int layout : {TFBANK_LAYOUT_BAND_CH_TIME, TFBANK_LAYOUT_TIME_CH_BAND})
            for (Form form : {Form::kExact, Form::kStrided, Form::kFlat}) {
                // A fresh bank for each combination, so no history from one form can hide an error
                // in the next.
                tfbank* bank = make_bank(3, cfg, layout);
                ASSERT_NE(bank, nullptr);
                EXPECT_EQ(tfbank_processing_delay(bank), cfg.delay);
                const Signal out = round_trip(bank, in, layout, form);
                // The impulse of channel 0 sits at sample 0, so its peak must appear at the index
                // equal to the delay.
                EXPECT_NEAR(out[0][cfg.delay], 1.0f, 0.01f);
                EXPECT_LT(residual_db(in, out, cfg.delay), cfg.max_residual_db)
                    << "low delay " << cfg.low_delay << " hybrid " << cfg.hybrid << " layout " << layout << " form "
                    << static_cast<int>(form);
                tfbank_destroy(&bank);
                // Destruction takes the address of the handle and has to reset it to null.
                EXPECT_EQ(bank, nullptr);
            }
}

// Channel counts whose lanes fill vectors of eight, and two and eleven, whose inverse runs in halves.
TEST(Tfbank, NoiseReconstructs) {
    const int length = 16 * kBlock;
    for (int channels : {2, 11, 16}) {
        // One noise signal per channel count is shared by all configurations, each run in a new
        // bank.
        Signal in(channels, std::vector<float>(length));
        for (auto& ch : in)
            for (float& v : ch) v = platform::random_unit() - 0.5f;
        for (const Config& cfg : kConfigs) {
            tfbank* bank = make_bank(channels, cfg, TFBANK_LAYOUT_BAND_CH_TIME);
            EXPECT_LT(residual_db(in, round_trip(bank, in, TFBANK_LAYOUT_BAND_CH_TIME, Form::kExact), cfg.delay),
                      cfg.max_residual_db)
                << channels << " channels, delay " << cfg.delay;
            tfbank_destroy(&bank);
        }
    }
}

// The hybrid stage splits each bin k from 1 to 4 into band 2k - 1 for its lower half and band 2k
// for its upper half. A tone a quarter bin off the centre must land in the matching half.
TEST(Tfbank, SinusoidsLandInTheirHalfBands) {
    struct Case {
        float bins;  // frequency in bin spacings, fs / 256
        int band;
        int partner;
    };
    // For example, 3.75 bins lies just below bin 4, so band 2 * 4 - 1 = 7 must win over its
    // partner 8, and 4.25 bins must do the reverse.
    for (const Case& tc : {Case{0.75f, 1, 2}, Case{1.25f, 2, 1}, Case{3.75f, 7, 8}, Case{4.25f, 8, 7}}) {
        tfbank* bank = nullptr;
        // Zero output channels: this bank is used for analysis only.
        tfbank_create(&bank, 1, 0, kHop, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
        const int slots = 64;
        std::vector<float> x(slots * kHop);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * kPi * tc.bins * static_cast<float>(i) / 256.0f);
        // Band-major with a single channel, so band b in slot s is element b * slots + s.
        std::vector<c32> bands(133 * slots);
        tfbank_forward_flat(bank, x.data(), static_cast<int>(x.size()), bands.data());
        std::vector<double> energy(133, 0.0);
        // The first 24 slots are left out, so that the onset of the tone does not blur the
        // steady-state energies.
        for (int b = 0; b < 133; ++b)
            for (int s = 24; s < slots; ++s) energy[b] += std::norm(bands[b * slots + s]);
        for (int b = 0; b < 133; ++b) {
            if (b == tc.band) continue;
            EXPECT_GT(energy[tc.band], energy[b]) << tc.bins << " band " << b;
        }
        // The limits below are energy ratios of about 63 (18 dB) and 1585 (32 dB). The halves must
        // separate clearly, but a partner band with next to no energy would fail as well.
        const double ratio_db = 10 * std::log10(energy[tc.band] / energy[tc.partner]);
        EXPECT_GT(ratio_db, 18.0) << tc.bins;
        EXPECT_LT(ratio_db, 32.0) << tc.bins;
        tfbank_destroy(&bank);
    }
}

// Feeds two cores the same hops and compares the hybrid bands of hop t with the plain bins of hop
// t - 3. Bins that are not split must come through bit for bit, only later.
TEST(TfbankCore, HybridBandsCopyTheBinsThreeHopsLate) {
    tfbank_core* plain = nullptr;
    tfbank_core* hybrid = nullptr;
    tfbank_core_create(&plain, kHop, 1, 0, 0, 0);
    tfbank_core_create(&hybrid, kHop, 1, 0, 0, 1);
    std::vector<std::vector<float>> bins_re, bins_im;
    // The hybrid core fills 133 values per part, the plain one 129.
    std::vector<float> x(kHop), re(133), im(133), pre(129), pim(129);
    tfbank_band_pair hp{re.data(), im.data()}, pp{pre.data(), pim.data()};
    for (int t = 0; t < 20; ++t) {
        for (float& v : x) v = platform::random_unit() - 0.5f;
        const float* in = x.data();
        tfbank_core_forward(plain, &in, &pp);
        tfbank_core_forward(hybrid, &in, &hp);
        // Stored as copies, because the plain core overwrites pre and pim on the next hop.
        bins_re.push_back(pre);
        bins_im.push_back(pim);
        // Hops 0 to 2 have no plain bins from three hops earlier to compare with.
        if (t < 3) continue;
        EXPECT_EQ(re[0], bins_re[t - 3][0]);
        EXPECT_EQ(im[0], bins_im[t - 3][0]);
        // Bins 1 to 4 take up bands 1 to 8, which shifts the rest by four: bin 5 is band 9 and bin
        // 128 is band 132.
        for (int k = 5; k <= kHop; ++k) {
            ASSERT_EQ(re[k + 4], bins_re[t - 3][k]) << t << " " << k;
            ASSERT_EQ(im[k + 4], bins_im[t - 3][k]) << t << " " << k;
        }
        // The two halves of a split bin add up to it.
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(re[2 * k - 1] + re[2 * k], bins_re[t - 3][k], 1e-4f);
    }
    tfbank_core_destroy(plain);
    tfbank_core_destroy(hybrid);
}

// The core runs its hybrid stage on all channels at once; the stand-alone per-channel stage on the bins of a
// plain core is the reference, for analysis and synthesis, with a channel count that leaves lanes over.
TEST(TfbankCore, LaneHybridStageMatchesThePerChannelStage) {
    // Eleven is one group of eight lanes with three channels left over.
    constexpr int kChannels = 11;
    constexpr int kBands = kHop + 5;
    tfbank_core *plain = nullptr, *lanes = nullptr;
    tfbank_core_hybrid* stage = nullptr;
    tfbank_core_create(&plain, kHop, kChannels, kChannels, 0, 0);
    tfbank_core_create(&lanes, kHop, kChannels, kChannels, 0, 1);
    tfbank_core_hybrid_create(&stage, kHop, kChannels, kChannels);
    std::vector<std::vector<float>> x(kChannels, std::vector<float>(kHop));
    // Two rows per channel, the real part at 2 * c and the imaginary part at 2 * c + 1. Rows hold
    // all 133 bands although the plain core yields 129 bins, because the stage expands them in
    // place.
    std::vector<std::vector<float>> ref(2 * kChannels, std::vector<float>(kBands));
    std::vector<std::vector<float>> got(2 * kChannels, std::vector<float>(kBands));
    std::vector<std::vector<float>> ref_out(kChannels, std::vector<float>(kHop));
    std::vector<std::vector<float>> got_out(kChannels, std::vector<float>(kHop));
    std::vector<tfbank_band_pair> ref_pairs, got_pairs;
    std::vector<const float*> in;
    std::vector<float*> ref_ptrs, got_ptrs;
    for (int c = 0; c < kChannels; ++c) {
        // The pairs point into the rows above, so those vectors must not be resized from here on.
        ref_pairs.push_back({ref[2 * c].data(), ref[2 * c + 1].data()});
        got_pairs.push_back({got[2 * c].data(), got[2 * c + 1].data()});
        in.push_back(x[c].data());
        ref_ptrs.push_back(ref_out[c].data());
        got_ptrs.push_back(got_out[c].data());
    }
    for (int t = 0; t < 16; ++t) {
        for (auto& ch : x)
            for (float& v : ch) v = platform::random_unit() - 0.5f;
        tfbank_core_forward(plain, in.data(), ref_pairs.data());
        // Turns the plain bins into hybrid bands in the same buffers, which makes ref_pairs
        // comparable with got_pairs.
        tfbank_core_hybrid_analyse(stage, ref_pairs.data());
        tfbank_core_forward(lanes, in.data(), got_pairs.data());
        for (int c = 0; c < kChannels; ++c)
            for (int b = 0; b < kBands; ++b) {
                // This comparison has to come before the synthesis below, which rewrites
                // ref_pairs.
                ASSERT_NEAR(got_pairs[c].re[b], ref_pairs[c].re[b], 1e-6f) << t << " " << c << " " << b;
                ASSERT_NEAR(got_pairs[c].im[b], ref_pairs[c].im[b], 1e-6f) << t << " " << c << " " << b;
            }
        // Synthesis of the same bands: merged per channel and through the plain core, or in the lanes.
        tfbank_core_hybrid_synthesise(stage, ref_pairs.data());
        // The merge has turned ref_pairs back into plain bins, so a core without the hybrid stage
        // can invert them. The other core receives hybrid bands and merges them itself.
        tfbank_core_inverse(plain, ref_pairs.data(), ref_ptrs.data());
        tfbank_core_inverse(lanes, got_pairs.data(), got_ptrs.data());
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kHop; ++i) ASSERT_NEAR(got_out[c][i], ref_out[c][i], 1e-6f) << t << " " << c;
    }
    tfbank_core_destroy(plain);
    tfbank_core_destroy(lanes);
    tfbank_core_hybrid_destroy(stage);
}

// From one channel to two, which keep the lanes and so every rounding, and to five and nine, which change
// them and with them the order of the synthesis frames' rows, kept in the ring from before.
TEST(Tfbank, AddedChannelsLeaveTheOthersUntouchedAndStartSilent) {
    const Config& cfg = kConfigs[0];
    // A tolerance of 0 makes ASSERT_NEAR demand equal values, which holds only while the lane
    // arrangement stays the same.
    for (auto [channels, tolerance] : {std::pair{2, 0.0f}, {5, 1e-5f}, {9, 1e-5f}}) {
        tfbank* changed = make_bank(1, cfg, TFBANK_LAYOUT_BAND_CH_TIME);
        tfbank* steady = make_bank(1, cfg, TFBANK_LAYOUT_BAND_CH_TIME);
        Signal noise(1, std::vector<float>(4 * kBlock));
        for (float& v : noise[0]) v = platform::random_unit() - 0.5f;
        // Fills both banks with the same history, so that the channel count changes in mid-stream.
        // In the flat form the layout argument only shapes the scratch array, whose total size
        // does not depend on it.
        const Signal a = round_trip(changed, noise, 0, Form::kFlat);
        const Signal b = round_trip(steady, noise, 0, Form::kFlat);
        ASSERT_EQ(a, b);
        tfbank_set_channels(changed, channels, channels);
        EXPECT_EQ(tfbank_num_bands(changed), 133);
        Signal more = noise;
        // The added channels get zeros as input, so whatever they put out would have to come from
        // leftover state.
        more.resize(channels, std::vector<float>(noise[0].size(), 0.0f));
        // With a delay of 1536 samples, the start of this output stems from noise fed before the
        // change. History lost or reordered by tfbank_set_channels would show up there.
        const Signal after = round_trip(changed, more, 0, Form::kFlat);
        const Signal reference = round_trip(steady, noise, 0, Form::kFlat);
        for (std::size_t i = 0; i < reference[0].size(); ++i)
            ASSERT_NEAR(after[0][i], reference[0][i], tolerance) << channels << " channels, sample " << i;
        for (int c = 1; c < channels; ++c)
            for (float v : after[c]) ASSERT_EQ(v, 0.0f) << channels << " channels, channel " << c;
        tfbank_destroy(&changed);
        tfbank_destroy(&steady);
    }
}

TEST(Tfbank, ClearedBankGivesSilenceAtOnce) {
    tfbank* bank = make_bank(2, kConfigs[0], TFBANK_LAYOUT_TIME_CH_BAND);
    Signal noise(2, std::vector<float>(2 * kBlock));
    for (auto& ch : noise)
        for (float& v : ch) v = platform::random_unit() - 0.5f;
    round_trip(bank, noise, TFBANK_LAYOUT_TIME_CH_BAND, Form::kExact);
    // Without this call the last 1536 samples of noise would still emerge during the next round
    // trip.
    tfbank_clear(bank);
    const Signal silence(2, std::vector<float>(2 * kBlock, 0.0f));
    // Compares whole signals for equality, so even a tiny residue in the history fails.
    EXPECT_EQ(round_trip(bank, silence, TFBANK_LAYOUT_TIME_CH_BAND, Form::kExact), silence);
    tfbank_destroy(&bank);
}

TEST(Tfbank, CreationCountsAndRefusals) {
    struct Case {
        int hop, low_delay, hybrid, layout;
        int bands, delay;  // bands 0: no handle
    };
    // Delays follow the hop: 64 * (9 + 3) = 768, 1024 * (4 + 3) = 7168 and 2 * 9 = 18. Refused are
    // the hops 0, 100 and 2048, a layout of 2, and hop 2 with the hybrid stage, although hop 2
    // without it is accepted.
    const Case cases[] = {
        {128, 0, 1, 0, 133, 1536}, {128, 1, 0, 1, 129, 512}, {64, 0, 1, 0, 69, 768}, {1024, 1, 1, 0, 1029, 7168},
        {100, 0, 1, 0, 0, 0},      {0, 0, 0, 0, 0, 0},       {2048, 0, 0, 0, 0, 0},  {2, 0, 1, 0, 0, 0},
        {2, 0, 0, 0, 3, 18},       {128, 0, 1, 2, 0, 0},
    };
    for (const Case& tc : cases) {
        tfbank* bank = nullptr;
        tfbank_create(&bank, 2, 1, tc.hop, tc.low_delay, tc.hybrid, tc.layout);
        if (tc.bands == 0) {
            EXPECT_EQ(bank, nullptr) << tc.hop;
            continue;
        }
        ASSERT_NE(bank, nullptr) << tc.hop;
        EXPECT_EQ(tfbank_num_bands(bank), tc.bands);
        EXPECT_EQ(tfbank_processing_delay(bank), tc.delay);
        tfbank_destroy(&bank);
    }
    // A null address must be tolerated, and not only a null handle behind a valid address.
    tfbank_destroy(nullptr);
}

TEST(Tfbank, CallsFillWholeSlotsOnlyAndStridedArraysUseTheirCapacities) {
    tfbank* bank = make_bank(2, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    tfbank* twin = make_bank(2, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    Signal x(2, std::vector<float>(kBlock));
    for (auto& ch : x)
        for (float& v : ch) v = platform::random_unit() - 0.5f;
    const float* ip[] = {x[0].data(), x[1].data()};
    // A value that analysis is not expected to produce, so that a written element stands out.
    const c32 sentinel(7.0f, 7.0f);

    BandArray small(133, 2, 1);
    std::fill(small.data.begin(), small.data.end(), sentinel);
    // 100 samples are less than one hop of 128, so no slot is due and nothing may be written. The
    // twin does not get this call, so the equality checks below also show that it leaves the state
    // of bank unchanged.
    tfbank_forward(bank, ip, 100, small.table());
    for (const c32& v : small.data) ASSERT_EQ(v, sentinel);

    // One slot per call: the strided array [133][64][1] puts band b of channel c at b * 64 + c.
    BandArray strided(133, 64, 1);
    for (int s = 0; s < 8; ++s) {
        const float* sp[] = {ip[0] + s * kHop, ip[1] + s * kHop};
        // Capacities of 64 channels and 1 slot, though only two channels are in use.
        tfbank_forward_strided(bank, sp, kHop, 64, 1, strided.table());
        tfbank_forward(twin, sp, kHop, small.table());
        for (int b = 0; b < 133; ++b)
            for (int c = 0; c < 2; ++c) ASSERT_EQ(strided.data[b * 64 + c], small.data[b * 2 + c]);
    }
    tfbank_destroy(&bank);
    tfbank_destroy(&twin);
}

// Calls of one slot give channels that lie next to each other and take the vector copy; a block of eight
// slots gives strided channels and the element-wise copy. Both must carry the same values either way.
TEST(Tfbank, OneSlotCallsMatchBlockCallsForManyChannels) {
    constexpr int kChannels = 11;
    constexpr int kSlots = kBlock / kHop;
    tfbank* hops = make_bank(kChannels, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    tfbank* block = make_bank(kChannels, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    Signal x(kChannels, std::vector<float>(kBlock));
    for (auto& ch : x)
        for (float& v : ch) v = platform::random_unit() - 0.5f;
    std::vector<const float*> ip;
    for (auto& ch : x) ip.push_back(ch.data());
    // The banks are kept over the passes. Their delay of 1536 samples is longer than one block of
    // 1024, so the first pass mainly compares the start-up, while later ones compare real signal.
    for (int pass = 0; pass < 3; ++pass) {
        BandArray whole(133, kChannels, kSlots);
        tfbank_forward(block, ip.data(), kBlock, whole.table());
        // Both outputs start as zeros of equal size, so the final comparison covers each sample of
        // each channel.
        Signal y_block(kChannels, std::vector<float>(kBlock)), y_hops = y_block;
        std::vector<float*> ob, oh;
        for (int c = 0; c < kChannels; ++c) {
            ob.push_back(y_block[c].data());
            oh.push_back(y_hops[c].data());
        }
        tfbank_inverse(block, whole.table(), kBlock, ob.data());
        for (int s = 0; s < kSlots; ++s) {
            BandArray one(133, kChannels, 1);
            std::vector<const float*> sp;
            std::vector<float*> so;
            for (int c = 0; c < kChannels; ++c) {
                sp.push_back(ip[c] + s * kHop);
                so.push_back(oh[c] + s * kHop);
            }
            // Analysis and synthesis alternate hop by hop here, whereas the other bank analyses
            // all eight slots before it synthesises them. The two directions must therefore not
            // depend on how their calls interleave.
            tfbank_forward(hops, sp.data(), kHop, one.table());
            // In the block array slot s is the innermost index: band 2, channel 3, slot 5 lies at
            // (2 * 11 + 3) * 8 + 5 = 205, and at 2 * 11 + 3 = 25 in the one-slot array.
            for (int b = 0; b < 133; ++b)
                for (int c = 0; c < kChannels; ++c)
                    ASSERT_EQ(one.data[b * kChannels + c], whole.data[(b * kChannels + c) * kSlots + s])
                        << pass << " " << s << " " << b << " " << c;
            tfbank_inverse(hops, one.table(), kHop, so.data());
        }
        ASSERT_EQ(y_hops, y_block) << pass;
    }
    tfbank_destroy(&hops);
    tfbank_destroy(&block);
}

// Channel-major slots (bands of a channel side by side) take a transposing copy, band-major ones with one
// slot an interleaving copy; both must carry the same values, for a count with a block and a remainder.
TEST(Tfbank, ChannelMajorSlotsCarryTheBandMajorValues) {
    constexpr int kChannels = 11;
    constexpr int kBands = kHop + 5;
    tfbank* by_band = make_bank(kChannels, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    tfbank* by_channel = make_bank(kChannels, kConfigs[0], TFBANK_LAYOUT_TIME_CH_BAND);
    std::vector<float> x(kChannels * kHop);
    std::vector<c32> band_major(kBands * kChannels), channel_major(band_major.size());
    // Several hops, so that the comparison also covers bands computed from carried-over history.
    for (int hop = 0; hop < 6; ++hop) {
        for (float& v : x) v = platform::random_unit() - 0.5f;
        tfbank_forward_flat(by_band, x.data(), kHop, band_major.data());
        tfbank_forward_flat(by_channel, x.data(), kHop, channel_major.data());
        // Band 2 of channel 3 is element 3 * 133 + 2 = 401 in channel-major order and 2 * 11 + 3 =
        // 25 in band-major order.
        for (int b = 0; b < kBands; ++b)
            for (int c = 0; c < kChannels; ++c)
                ASSERT_EQ(channel_major[c * kBands + b], band_major[b * kChannels + c]) << hop << " " << b << " " << c;
    }
    tfbank_destroy(&by_band);
    tfbank_destroy(&by_channel);
}

TEST(Tfbank, BlocksAllocateNothing) {
    if (!MallocCounter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    for (const Config& cfg : kConfigs) {
        tfbank* bank = make_bank(4, cfg, TFBANK_LAYOUT_BAND_CH_TIME);
        // The buffers are allocated before the counter exists, so that only the two processing
        // calls fall under it.
        std::vector<float> in(4 * kBlock, 0.1f), out(in.size());
        std::vector<c32> bands(static_cast<std::size_t>(tfbank_num_bands(bank)) * 4 * 8);
        MallocCounter counter;
        tfbank_forward_flat(bank, in.data(), kBlock, bands.data());
        tfbank_inverse_flat(bank, bands.data(), kBlock, out.data());
        EXPECT_EQ(counter.count(), 0u);
        tfbank_destroy(&bank);
    }
}

TEST(Tfbank, BandCentres) {
    tfbank* bank = make_bank(1, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    std::vector<float> f(133);
    tfbank_band_centre_freqs(bank, 48000.0f, 133, f.data());
    // Centres in units of the bin spacing, 48000 / 256 = 187.5 Hz. Bin k is split into k * (1 -
    // 1/(4k)) and k * (1 + 1/(4k)), so bin 2 gives about 1.75 and 2.25.
    const float factors[9] = {0,           0.7501f,     1.2499f,     2 * 0.8751f, 2 * 1.1249f,
                              3 * 0.9167f, 3 * 1.0833f, 4 * 0.9375f, 4 * 1.0625f};
    for (int b = 0; b < 9; ++b) EXPECT_NEAR(f[b], 187.5f * factors[b], 1e-3f) << b;
    // From band 9 on a band is the unsplit bin b - 4: band 9 lies at 5 * 187.5 = 937.5 Hz and band
    // 132 at 24000 Hz.
    for (int b = 9; b < 133; ++b) EXPECT_FLOAT_EQ(f[b], 187.5f * (b - 4)) << b;
    std::vector<float> few(5, -1.0f);
    tfbank_band_centre_freqs(bank, 48000.0f, 3, few.data());  // a short array is not overrun
    EXPECT_EQ(few[2], f[2]);
    EXPECT_EQ(few[3], -1.0f);
    tfbank_destroy(&bank);

    // Without a handle: the stored tables, which follow the rule with the factors 1 -+ 1/(4k).
    std::vector<float> stored(133);
    // The table for 96000 ends at 24000 Hz and has to agree with the centres of the bank at 48000,
    // which the loop below checks to within 0.03 Hz.
    tfbank_band_centre_freqs(nullptr, 96000.0f, 133, stored.data());
    EXPECT_FLOAT_EQ(stored[1], 140.644316361f);
    EXPECT_FLOAT_EQ(stored[68], 12000.0f);
    EXPECT_FLOAT_EQ(stored[132], 24000.0f);
    for (int b = 0; b < 133; ++b) EXPECT_NEAR(stored[b], f[b], 0.03f) << b;
    // This table ends at half the rate, with a bin spacing of 44100 / 256, about 172.27 Hz.
    tfbank_band_centre_freqs(nullptr, 44100.0f, 133, stored.data());
    EXPECT_FLOAT_EQ(stored[1], 129.216965656f);
    EXPECT_FLOAT_EQ(stored[132], 22050.0f);
}

namespace {

// Brings a phase difference into the range from -pi to pi, so that angles a full turn apart
// compare as equal: 6.2 becomes about -0.083.
float wrapped(float phase) {
    return std::remainder(phase, 2 * kPi);
}

}  // namespace

// Gains carry the phase of each impulse relative to a common reference position, which lies one
// sample after the mean of the channels' peaks in these cases.
TEST(FirToBandGains, ImpulsesGiveUnitMagnitudeAndTheirOffsetFromTheReferenceAsPhase) {
    tfbank* bank = make_bank(1, kConfigs[0], TFBANK_LAYOUT_BAND_CH_TIME);
    std::vector<float> centre(133);
    tfbank_band_centre_freqs(bank, 48000.0f, 133, centre.data());
    tfbank_destroy(&bank);

    struct Case {
        std::vector<int> peaks;    // one unit impulse per channel
        std::vector<int> offsets;  // reference position minus impulse position, per channel
    };
    // The last case has its peaks at 20 and 30, so the reference is 25 + 1 = 26 and the offsets
    // are 26 - 20 = 6 and 26 - 30 = -4.
    for (const Case& tc : {Case{{0}, {1}}, Case{{77}, {1}}, Case{{20, 30}, {6, -4}}}) {
        const int nCh = static_cast<int>(tc.peaks.size());
        const int len = 256;
        std::vector<float> fir(nCh * len, 0.0f);
        for (int c = 0; c < nCh; ++c) fir[c * len + tc.peaks[c]] = 1.0f;
        std::vector<c32> gains(133 * nCh);
        tfbank_fir_to_band_gains(fir.data(), 1, nCh, len, kHop, 0, 1, gains.data());
        for (int b = 0; b < 133; ++b)
            for (int c = 0; c < nCh; ++c) {
                // One filter only, so the gains are indexed by band and then by channel.
                const c32 g = gains[b * nCh + c];
                EXPECT_NEAR(std::abs(g), 1.0f, 2e-3f) << b;
                // An impulse ahead of the reference gives a positive phase. At 24000 Hz an offset
                // of 6 samples is 6 * pi, which is why the difference is wrapped before the check.
                const float expected = 2 * kPi * centre[b] * tc.offsets[c] / 48000.0f;
                // Bands 0 to 8, which include the split ones, get a wider phase tolerance than the
                // rest.
                EXPECT_NEAR(wrapped(std::arg(g) - expected), 0.0f, b < 9 ? 0.05f : 2e-3f)
                    << "band " << b << " ch " << c;
            }
    }
}

TEST(FirToBandGains, ReferenceFollowsTheLargestPositiveSample) {
    // Filter 1 is a unit impulse where the reference should lie, so it must come out as exactly 1.
    struct Case {
        std::vector<float> first;  // (index, value) pairs of filter 0
        int reference;
    };
    // In the first case -1 at index 10 is larger in size, but 0.5 at index 30 is the largest
    // positive sample, hence 30 + 1 = 31. In the second, 1e-14 is too small to count as a peak, so
    // the reference falls back to 0 + 1 = 1 and not to 6.
    for (const Case& tc : {Case{{10, -1.0f, 30, 0.5f}, 31}, Case{{5, 1e-14f}, 1}}) {
        const int len = 64;
        std::vector<float> fir(2 * len, 0.0f);
        for (std::size_t i = 0; i < tc.first.size(); i += 2) fir[static_cast<int>(tc.first[i])] = tc.first[i + 1];
        // This impulse is larger than anything in filter 0, yet it must not move the reference.
        fir[len + tc.reference] = 1.0f;
        std::vector<c32> gains(133 * 2);
        tfbank_fir_to_band_gains(fir.data(), 2, 1, len, kHop, 0, 1, gains.data());
        // The filter index is innermost, so b * 2 + 1 picks filter 1.
        for (int b = 0; b < 133; ++b) {
            EXPECT_NEAR(std::abs(gains[b * 2 + 1]), 1.0f, 1e-4f) << b;
            EXPECT_NEAR(std::arg(gains[b * 2 + 1]), 0.0f, 1e-4f) << b;
        }
    }
}
