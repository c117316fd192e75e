#include "modules/decoding/ambi_dec_basic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spatial/direction_presets.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kFrame = 64;

/// Runs one frame of a constant input (one value per channel) and returns the first sample and the last of
/// every loudspeaker.
struct Basic {
    ambi_dec_basic_state* h = nullptr;
    int nSH;
    explicit Basic(int order) : nSH((order + 1) * (order + 1)) {
        ambi_dec_basic_alloc(&h);
        ambi_dec_basic_set_order(h, order);
        ambi_dec_basic_set_norm(h, 1);
        ambi_dec_basic_set_input_scaling(h, 0);
        ambi_dec_basic_load_preset(h, PRESET_TDESIGN_24);
        ambi_dec_basic_set_sample_rate(h, 48000);
    }
    ~Basic() { ambi_dec_basic_release(&h); }

    std::vector<std::vector<float>> Run(const std::vector<double>& input) {
        std::vector<std::vector<float>> in(nSH, std::vector<float>(kFrame)), out(24, std::vector<float>(kFrame));
        for (int q = 0; q < nSH; ++q) std::fill(in[q].begin(), in[q].end(), static_cast<float>(input[q]));
        std::vector<const float*> pi;
        std::vector<float*> po;
        for (auto& c : in) pi.push_back(c.data());
        for (auto& c : out) po.push_back(c.data());
        ambi_dec_basic_process_frame(h, pi.data(), po.data(), nSH, 24);
        return out;
    }
};

TEST(AmbiDecBasic, ModeMatchingReproducesTheHarmonicsOfEachLoudspeaker) {
    // Without max-rE, decoding then re-encoding every loudspeaker gives the input back: Y D = I.
    const int order = 2;
    Basic b(order);
    ambi_dec_basic_set_max_re(b.h, 0);
    ambi_dec_basic_set_order(b.h, 3);  // max-rE only changes at a rebuild: an order change brings one
    ambi_dec_basic_set_order(b.h, order);
    const DirectionList dirs = preset_directions(PRESET_TDESIGN_24);
    std::vector<double> x(b.nSH);
    for (int q = 0; q < b.nSH; ++q) x[q] = 0.3 - 0.07 * q;
    b.Run(x);
    const auto out = b.Run(x);
    for (int q = 0; q < b.nSH; ++q) {
        double s = 0.0;
        for (int l = 0; l < 24; ++l) {
            const auto y = closed_form::acn(order, dirs.azimuth(l), dirs.elevation(l), closed_form::n3d);
            s += y[q] * out[l][kFrame - 1];
        }
        EXPECT_NEAR(s, x[q], 1e-4) << "channel " << q;
    }
}

TEST(AmbiDecBasic, MovedLoudspeakerCrossfadesAndMaxReWaitsForARebuild) {
    Basic b(1);
    const std::vector<double> x = {1.0, 0.2, -0.1, 0.4};
    const auto first = b.Run(x);
    EXPECT_NEAR(first[0][0] * 64.0f, first[0][kFrame - 1], 1e-5f) << "the first frame fades in from silence";
    const auto before = b.Run(x);

    ambi_dec_basic_set_max_re(b.h, 0);  // stored only
    ambi_dec_basic_set_loudspeaker_azi(b.h, 0, ambi_dec_basic_get_loudspeaker_azi(b.h, 0) + 20.0f);
    const auto moving = b.Run(x);
    const auto after = b.Run(x);
    bool changed = false;
    for (int l = 0; l < 24; ++l) {
        const float mid = (31.0f * before[l][0] + 33.0f * after[l][0]) / 64.0f;  // sample 32 is 33/64 new
        EXPECT_NEAR(moving[l][32], mid, 1e-5f) << l;
        changed |= std::abs(after[l][0] - before[l][0]) > 1e-4f;
    }
    EXPECT_TRUE(changed);

    // `b` is still max-rE weighted; a decoder that rebuilt with max-rE off decodes the same layout otherwise.
    Basic plain(1);
    ambi_dec_basic_set_max_re(plain.h, 0);
    ambi_dec_basic_set_num_loudspeakers(plain.h, 23);
    ambi_dec_basic_set_num_loudspeakers(plain.h, 24);
    ambi_dec_basic_set_loudspeaker_azi(plain.h, 0, ambi_dec_basic_get_loudspeaker_azi(b.h, 0));
    plain.Run(x);
    const auto flat = plain.Run(x);
    EXPECT_GT(std::abs(flat[0][5] - after[0][5]), 1e-4f) << "max-rE off after a rebuild, on without one";
}

}  // namespace
