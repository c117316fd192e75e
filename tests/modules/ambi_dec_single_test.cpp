/*
 * Checks the single-matrix decoder against plain matrix products. The fixture sets a handle up
 * through its setters and feeds it channels that hold one constant each, so a settled output
 * sample is one row of the decoding matrix times those constants. The expected matrix comes from
 * calling the design functions directly. A frame after a change of matrix fades towards the new
 * one, so tests run a second frame before they look at settled values. The last test covers
 * setters alone and processes no audio.
 */
#include "modules/decoding/ambi_dec_single.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/direction_presets.h"

namespace {

// The process call takes no length, so the buffers must be as long as the frame the module works
// on. The fade spans it too, which is where the 1/64 in the first test comes from.
constexpr int kFrame = 64;

/// A single-method decoder on N3D input without input scaling, and frames of a constant input.
struct Fixture {
    ambi_dec_single_state* h = nullptr;
    int order;
    int nSH;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;

    Fixture(int order_, int nLoudspeakers, const std::vector<float>& dirs)
        : order(order_), nSH((order_ + 1) * (order_ + 1)) {
        ambi_dec_single_alloc(&h);
        ambi_dec_single_set_order(h, order);
        ambi_dec_single_set_norm(h, 1);
        ambi_dec_single_set_input_scaling(h, 0);
        ambi_dec_single_set_num_loudspeakers(h, nLoudspeakers);
        for (int l = 0; l < nLoudspeakers; ++l) {
            ambi_dec_single_set_loudspeaker_azi(h, l, dirs[2 * l]);
            ambi_dec_single_set_loudspeaker_elev(h, l, dirs[2 * l + 1]);
        }
        ambi_dec_single_set_sample_rate(h, 48000);
        in.assign(nSH, std::vector<float>(kFrame));
        // At order 1 the four channels hold 0.5, 0.4, 0.3 and 0.2. They differ so that swapped
        // channels or matrix columns change the result.
        for (int q = 0; q < nSH; ++q) std::fill(in[q].begin(), in[q].end(), 0.5f - 0.1f * static_cast<float>(q));
        // Two outputs more than there are loudspeakers, filled with 7 so that a buffer the decoder
        // leaves alone cannot pass for a zeroed one.
        out.assign(nLoudspeakers + 2, std::vector<float>(kFrame, 7.0f));
    }
    ~Fixture() { ambi_dec_single_release(&h); }

    void Run() {
        std::vector<const float*> pi;
        std::vector<float*> po;
        for (auto& c : in) pi.push_back(c.data());
        for (auto& c : out) po.push_back(c.data());
        ambi_dec_single_process_frame(h, pi.data(), po.data(), nSH, static_cast<int>(po.size()));
    }

    /// D x the constant input, for loudspeaker l.
    float Expected(const std::vector<float>& D, int l) const {
        // D is stored loudspeaker by loudspeaker with nSH values each. Sample 0 of a channel
        // stands for the whole frame because the input is constant.
        float s = 0.0f;
        for (int q = 0; q < nSH; ++q) s += D[l * nSH + q] * in[q][0];
        return s;
    }
};

const std::vector<float> kQuad = {45, 0, -45, 0, 135, 0, -135, 0};
const std::vector<float> kCube = {45, 35.26f,  -45, 35.26f,  135, 35.26f,  -135, 35.26f,
                                  45, -35.26f, -45, -35.26f, 135, -35.26f, -135, -35.26f};

std::vector<float> DesignOf(int method, int order, const std::vector<float>& dirs, bool planar) {
    const int L = static_cast<int>(dirs.size() / 2), nSH = (order + 1) * (order + 1);
    // The 1 passed to the design goes with the decoder's max-rE setting as allocated; the custom
    // matrix test switches max-rE off and passes 0 in its place.
    std::vector<float> D(L * nSH);
    (planar ? design_loudspeaker_decoder_2d : design_loudspeaker_decoder_3d)(dirs.data(), L, method, order, 1,
                                                                             D.data());
    return D;
}

TEST(AmbiDecSingle, FadesInThenDecodesWithTheDesign) {
    // Mode matching: AllRAD over a cube depends on how its square faces are split, which the hull's jitter decides.
    Fixture f(1, 8, kCube);
    ambi_dec_single_set_dec_method(f.h, SPK_METHOD_MMD);
    const std::vector<float> D = DesignOf(SPK_METHOD_MMD, 1, kCube, false);
    f.Run();
    for (int l = 0; l < 8; ++l) {
        EXPECT_NEAR(f.out[l][0], f.Expected(D, l) / 64.0f, 1e-5f) << "first sample: 1/64 of the new matrix";
        EXPECT_NEAR(f.out[l][63], f.Expected(D, l), 1e-5f);
    }
    f.Run();
    for (int l = 0; l < 8; ++l)
        for (int i = 0; i < kFrame; ++i) ASSERT_NEAR(f.out[l][i], f.Expected(D, l), 1e-5f);
    for (int j = 8; j < 10; ++j)
        for (float v : f.out[j]) EXPECT_EQ(v, 0.0f) << "outputs beyond the loudspeakers are zeroed";
}

TEST(AmbiDecSingle, ChoosesTheDesignFromMethodAndLayout) {
    struct Case {
        int method;
        std::vector<float> dirs;
        int designed;
        bool planar;
    };
    const std::vector<float> pair = {30, 0, -30, 0};
    const std::vector<float> nearlyFlat = {45, 0, -45, 2, 135, -1, -135, 1};  // summed |elevation| 4
    // nearlyFlat is not exactly in the plane but still gets the 2D design, worked out from the
    // directions as given. Method numbers 0 and 7 both end at SAD.
    const Case cases[] = {
        {SPK_METHOD_ALLRAD, pair, SPK_METHOD_EPAD, true},  // too few loudspeakers for AllRAD
        {0, kCube, SPK_METHOD_SAD, false},
        {7, kCube, SPK_METHOD_SAD, false},
        {SPK_METHOD_MMD, kCube, SPK_METHOD_MMD, false},
        {SPK_METHOD_ALLRAD, nearlyFlat, SPK_METHOD_ALLRAD, true},
        {SPK_METHOD_ALLRAD, kQuad, SPK_METHOD_ALLRAD, true},
    };
    for (const Case& c : cases) {
        const int L = static_cast<int>(c.dirs.size() / 2);
        Fixture f(1, L, c.dirs);
        ambi_dec_single_set_dec_method(f.h, c.method);
        f.Run();
        // Sample 10 lies inside the fade of the first frame, so only the second frame shows the
        // plain matrix there.
        f.Run();
        const std::vector<float> D = DesignOf(c.designed, 1, c.dirs, c.planar);
        for (int l = 0; l < L; ++l) EXPECT_NEAR(f.out[l][10], f.Expected(D, l), 1e-5f) << "method " << c.method;
    }
}

TEST(AmbiDecSingle, CustomMatrixIsUsedOnceAndGainsScale) {
    Fixture f(1, 4, kQuad);
    f.Run();
    std::vector<float> custom(4 * 4, 0.0f);
    // Loudspeaker l gets l + 1 times channel 0, so the outputs are 0.5, 1.0, 1.5 and 2.0.
    for (int l = 0; l < 4; ++l) custom[l * 4] = 1.0f + static_cast<float>(l);  // W only
    ambi_dec_single_set_max_re(f.h, 0);
    ambi_dec_single_set_custom_decoder(f.h, custom.data());
    ambi_dec_single_mark_all_loudspeakers(f.h);
    f.Run();
    f.Run();
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(f.out[l][5], (1.0f + l) * f.in[0][0], 1e-6f);

    ambi_dec_single_set_gain(f.h, 1, 1.0f + 1e-5f);
    // 5e-7 is several float steps above 1, so a multiplication would show in the exact comparison
    // below.
    ambi_dec_single_set_gain(f.h, 2, 1.0f + 5e-7f);
    f.Run();
    EXPECT_EQ(f.out[1][5], (1.0f + 1e-5f) * (2.0f * f.in[0][0]));
    EXPECT_EQ(f.out[2][5], 3.0f * f.in[0][0]) << "within 1e-6 of unity: a plain copy";

    ambi_dec_single_set_loudspeaker_azi(f.h, 0, 40.0f);  // the next change designs from the method again
    f.Run();
    f.Run();
    std::vector<float> moved = kQuad;
    moved[0] = 40.0f;
    // Max-rE is still off and the layout still planar, hence the 0 and the 2D design. AllRAD is in
    // force because this test sets no method. Loudspeaker 0 is compared because its gain is
    // untouched.
    const std::vector<float> D = [&] {
        std::vector<float> d(16);
        design_loudspeaker_decoder_2d(moved.data(), 4, SPK_METHOD_ALLRAD, 1, 0, d.data());
        return d;
    }();
    EXPECT_NEAR(f.out[0][5], f.Expected(D, 0), 1e-5f);
}

TEST(AmbiDecSingle, SettersWrapClampAndKeepFumaAtFirstOrder) {
    ambi_dec_single_state* h = nullptr;
    ambi_dec_single_alloc(&h);
    // 270 - 360 = -90: azimuths wrap, whereas the elevation below is clamped.
    ambi_dec_single_set_loudspeaker_azi(h, 3, 270.0f);
    EXPECT_EQ(ambi_dec_single_get_loudspeaker_azi(h, 3), -90.0f);
    ambi_dec_single_set_loudspeaker_elev(h, 3, 100.0f);
    EXPECT_EQ(ambi_dec_single_get_loudspeaker_elev(h, 3), 90.0f);
    ambi_dec_single_set_loudspeaker_azi(h, 3, NAN);
    EXPECT_EQ(ambi_dec_single_get_loudspeaker_azi(h, 3), -90.0f) << "a non-finite angle never gets in";
    ambi_dec_single_set_num_loudspeakers(h, 100);
    EXPECT_EQ(ambi_dec_single_get_num_loudspeakers(h), 64);
    ambi_dec_single_set_norm(h, 3);
    EXPECT_EQ(ambi_dec_single_get_norm(h), 3);
    ambi_dec_single_set_order(h, 3);
    EXPECT_EQ(ambi_dec_single_get_norm(h), 2) << "leaving first order drops FuMa";
    ambi_dec_single_set_ch_order(h, 2);
    EXPECT_EQ(ambi_dec_single_get_ch_order(h), 1);
    ambi_dec_single_set_order(h, 9);
    EXPECT_EQ(ambi_dec_single_get_num_sh(h), 100) << "the stored order is reported";
    ambi_dec_single_release(&h);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
