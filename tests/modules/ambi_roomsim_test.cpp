/*
 * Tests the room simulation by sending impulses and constant signals through it and comparing the
 * output with path lengths, gains and counts worked out by hand. A helper struct owns the module
 * together with its channel buffers, runs frames and joins one output channel into a response. The
 * tests cover the direct path and reflections, fading, missing inputs, the channel layout of
 * several receivers, source presets and channel conventions. Rejected arguments are checked twice
 * over, by the exact message printed and by the settings staying as they were. The last test
 * counts allocations while sources and walls keep changing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "modules/room/ambi_roomsim.h"
#include "support/counting_allocator.h"

namespace {

constexpr int F = kRoomSimFrameSize;

// A room-simulation module with its frame buffers.
struct Sim {
    // Released by the destructor, so a copied Sim would release it a second time; tests that pass
    // one around hold it by pointer.
    ambi_roomsim* h = nullptr;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;

    explicit Sim(int nIn = 16, int nOut = 64) : in(nIn, std::vector<float>(F)), out(nOut, std::vector<float>(F)) {
        ambi_roomsim_alloc(&h);
        ambi_roomsim_set_sample_rate(h, 48000);
        // The pointers stay good because the channel vectors keep their size from here on; tests
        // only overwrite their samples.
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
    }
    ~Sim() { ambi_roomsim_release(&h); }

    // Runs frames with an impulse on source 0 at the start of frame `at`; returns channel ch of the output.
    std::vector<float> impulse_response(int frames, int ch, int at = 0, int nIn = 1) {
        std::vector<float> result;
        for (int f = 0; f < frames; ++f) {
            // Inputs are cleared before every frame, so the impulse lasts one sample and is not
            // repeated in the next frame.
            for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
            if (f == at) in[0][0] = 1.0f;
            frame(nIn);
            // Frames are joined end to end, which makes an index into the result a delay in
            // samples when the impulse is in frame 0.
            result.insert(result.end(), out[ch].begin(), out[ch].end());
        }
        return result;
    }

    void frame(int nIn, int nSamples = F) {
        // The number of outputs offered is always the full set of buffers, even when the order
        // needs fewer.
        ambi_roomsim_process_frame(h, inPtrs.data(), outPtrs.data(), nIn, static_cast<int>(outPtrs.size()), nSamples);
    }
};

// Counts samples that are not exactly zero; it can tell arrivals apart only because silence in the
// output is exact.
int nonzero(const std::vector<float>& x) {
    int count = 0;
    for (float v : x) count += v != 0.0f;
    return count;
}

}  // namespace

TEST(RoomSim, DefaultRoomCarriesTheDirectPathAndItsReflections) {
    Sim sim;
    // The gain falls as one over the distance: 0.2821 / 2 = 0.1410 at 2 m, and the delay of 279.9
    // samples is rounded to 280.
    const std::vector<float> w = sim.impulse_response(40, 0);
    // 2 m at 343 m/s and 48 kHz: 279.9 samples; SN3D W equals the orthonormal value the room gives.
    EXPECT_FLOAT_EQ(w[280], 0.28209478f / 2.0f);
    for (int k = 0; k < 280; ++k) EXPECT_EQ(w[k], 0.0f);
    EXPECT_GT(nonzero(w), 40);  // 62 reflections after the direct path, a few of them on the same sample
    // At reflection order 3 a box room has 6 + 18 + 38 = 62 image sources, so with the direct path
    // there are at most 63 arrivals. Arrivals that fall on the same sample lower the count.
    EXPECT_LE(nonzero(w), 63);
    // The default third order fills 16 channels, so the other 48 must be silent.
    for (int c = 16; c < 64; ++c) EXPECT_EQ(sim.out[c], std::vector<float>(F, 0.0f)) << c;

    Sim dry;
    ambi_roomsim_set_reflections_enabled(dry.h, 0);
    const std::vector<float> direct = dry.impulse_response(40, 0);
    EXPECT_EQ(nonzero(direct), 1);
    EXPECT_FLOAT_EQ(direct[280], 0.28209478f / 2.0f);
}

TEST(RoomSim, FirstFrameFadesInFromSilence) {
    Sim sim;
    ambi_roomsim_set_source_y(sim.h, 0, 3.5f);  // at the receiver: no delay
    // A constant input makes the output show the gain curve itself.
    for (int k = 0; k < F; ++k) sim.in[0][k] = 1.0f;
    sim.frame(1);
    // The ramp reaches 1/F on the first sample and the full gain on the last. At distance zero the
    // gain is that of 1 m, not an infinite one.
    for (int k = 0; k < F; ++k) EXPECT_NEAR(sim.out[0][k], 0.28209478f * (k + 1) / F, 1e-6) << k;
}

TEST(RoomSim, SourcesWithoutInputAreSilentAndShortFramesGiveSilence) {
    Sim sim;
    ambi_roomsim_set_num_sources(sim.h, 2);
    // Without reflections the only sound is source 1's direct path, which makes the later silence
    // easy to reach.
    ambi_roomsim_set_reflections_enabled(sim.h, 0);
    // Only source 1 is fed, so whatever is heard at first must come from the input that is taken
    // away later.
    for (int k = 0; k < F; ++k) sim.in[1][k] = 1.0f;
    for (int f = 0; f < 10; ++f) sim.frame(2);
    EXPECT_NE(sim.out[0][F - 1], 0.0f);
    for (int f = 0; f < 400; ++f) sim.frame(1);  // source 1 loses its input and its history drains
    EXPECT_EQ(sim.out[0], std::vector<float>(F, 0.0f));

    // Filling the outputs with ones shows which samples the next call writes.
    for (auto& c : sim.out) std::fill(c.begin(), c.end(), 1.0f);
    ambi_roomsim_set_num_sources(sim.h, 5);
    // Five sources with two inputs and 64 samples, fewer than a full frame: those 64 samples are
    // zeroed, the rest keep their ones, and the source count stays at 5.
    sim.frame(2, 64);
    for (auto& c : sim.out) EXPECT_EQ(std::vector<float>(c.begin(), c.begin() + 64), std::vector<float>(64, 0.0f));
    EXPECT_EQ(sim.out[0][64], 1.0f);  // only the frame's samples are written
    EXPECT_EQ(ambi_roomsim_get_num_sources(sim.h), 5);
}

TEST(RoomSim, ReceiversFollowEachOtherInTheOutputs) {
    auto order1 = [](int nOut, int receivers, int movedReceiver) {
        // Built on the heap and handed over by pointer, so that the module handle has exactly one
        // owner.
        auto sim = std::make_unique<Sim>(1, nOut);
        ambi_roomsim_set_order(sim->h, 1);
        ambi_roomsim_set_num_receivers(sim->h, receivers);
        ambi_roomsim_set_receiver_x(sim->h, movedReceiver, 2.0f);
        return sim;
    };
    // First order has four channels, so receiver 1's channel c is output 4 + c.
    for (int c = 0; c < 4; ++c) {
        // Receiver 0 at its default place and receiver 1 moved, against each of them alone.
        EXPECT_EQ(order1(8, 2, 1)->impulse_response(30, 4 + c), order1(4, 1, 0)->impulse_response(30, c)) << c;
        auto unmoved = std::make_unique<Sim>(1, 4);
        ambi_roomsim_set_order(unmoved->h, 1);
        EXPECT_EQ(order1(8, 2, 1)->impulse_response(30, c), unmoved->impulse_response(30, c)) << c;
    }
    // Guards the comparisons above: were both receivers to sound alike, swapped outputs would go
    // unnoticed.
    EXPECT_NE(order1(8, 2, 1)->impulse_response(30, 4), order1(8, 2, 1)->impulse_response(30, 0));
}

TEST(RoomSim, SourcePresetPlacesUpToSixteenSourcesAroundTheCorner) {
    Sim sim;
    ambi_roomsim_load_source_preset(sim.h, 12, 1.0f);
    EXPECT_EQ(ambi_roomsim_get_num_sources(sim.h), 16);
    // Azimuth and elevation in degrees. Source 13 at (135, 45) gives x = 0.7071 * -0.7071 = -0.5,
    // y = 0.5 and z = 0.7071.
    const float expected[4][2] = {{45, 0}, {-45, 0}, {0, 0}, {135, 45}};
    const int index[4] = {0, 1, 2, 13};
    for (int i = 0; i < 4; ++i) {
        const double az = expected[i][0] * std::numbers::pi / 180, el = expected[i][1] * std::numbers::pi / 180;
        EXPECT_NEAR(ambi_roomsim_get_source_x(sim.h, index[i]), std::cos(el) * std::cos(az), 1e-6);
        EXPECT_NEAR(ambi_roomsim_get_source_y(sim.h, index[i]), std::cos(el) * std::sin(az), 1e-6);
        EXPECT_NEAR(ambi_roomsim_get_source_z(sim.h, index[i]), std::sin(el), 1e-6);
    }
    for (int i = 0; i < 16; ++i) {
        const float x = ambi_roomsim_get_source_x(sim.h, i), y = ambi_roomsim_get_source_y(sim.h, i),
                    z = ambi_roomsim_get_source_z(sim.h, i);
        EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5);
    }

    testing::internal::CaptureStderr();
    // The refused preset asks for a distance of 2, so a source 0 that had been moved would no
    // longer read 0.7071.
    ambi_roomsim_load_source_preset(sim.h, 13, 2.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZUR ERROR: Not suitable, since it contains LFE channels [ambi_roomsim LINE 359] \n");
    EXPECT_EQ(ambi_roomsim_get_num_sources(sim.h), 16);
    EXPECT_NEAR(ambi_roomsim_get_source_x(sim.h, 0), std::sqrt(0.5f), 1e-6);
}

TEST(RoomSim, ArgumentErrorsAreReportedAndChangeNothing) {
    Sim sim;
    const float rx = ambi_roomsim_get_receiver_x(sim.h, 0);
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*call)(ambi_roomsim*);
        std::string text;
    };
    const Case cases[] = {
        {[](ambi_roomsim* h) { ambi_roomsim_set_source_x(h, 16, 1.0f); },
         "ZUR ASSERTION FAILED: (index>=0 && index<kRoomSimMaxSources), Index exceeds the maximum number of "
         "sources permitted [ambi_roomsim LINE 261].\n"},
        {[](ambi_roomsim* h) { ambi_roomsim_set_receiver_z(h, -1, 1.0f); },
         "ZUR ASSERTION FAILED: (index>=0 && index<kRoomSimMaxReceivers), Index exceeds the maximum number of "
         "receivers permitted [ambi_roomsim LINE 510].\n"},
        {[](ambi_roomsim* h) { ambi_roomsim_set_wall_absorption(h, 3, 0, 0.5f); },
         "ZUR ASSERTION FAILED: (xyz_idx>=0 && xyz_idx<=2), xyz_idx must name one of the three spatial axes (0, 1 "
         "or 2) [ambi_roomsim LINE 541].\n"},
        {[](ambi_roomsim* h) { ambi_roomsim_set_wall_absorption(h, 0, 2, 0.5f); },
         "ZUR ASSERTION FAILED: (posNeg_idx==0 || posNeg_idx==1), posNeg_idx is a bool [ambi_roomsim LINE 542].\n"},
        {[](ambi_roomsim* h) { (void)ambi_roomsim_get_source_y(h, 99); },
         "ZUR ASSERTION FAILED: (index>=0 && index<kRoomSimMaxSources), Index exceeds the maximum number of "
         "sources permitted [ambi_roomsim LINE 615].\n"},
        // Values that would put a non-number or an unbounded cost into the room are ignored without a message.
        {[](ambi_roomsim* h) { ambi_roomsim_set_reflection_order(h, 33); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_reflection_order(h, -1); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_room_dim_x(h, 0.2f); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_room_dim_y(h, std::numeric_limits<float>::infinity()); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_wall_absorption(h, 1, 1, 1.5f); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_wall_absorption(h, 1, 0, std::nanf("")); }, ""},
        {[](ambi_roomsim* h) { ambi_roomsim_set_receiver_x(h, 0, std::nanf("")); }, ""},
    };
    for (const Case& c : cases) {
        // These messages go to standard output, while the preset's refusal above goes to standard
        // error. An empty expected text also proves that nothing was printed.
        testing::internal::CaptureStdout();
        c.call(sim.h);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
    EXPECT_EQ(ambi_roomsim_get_receiver_x(sim.h, 0), rx);
    EXPECT_EQ(ambi_roomsim_get_source_x(sim.h, 0), 5.2f);
    EXPECT_EQ(ambi_roomsim_get_reflection_order(sim.h), 3);
    EXPECT_EQ(ambi_roomsim_get_room_dim_x(sim.h), 9.1f);
    EXPECT_EQ(ambi_roomsim_get_room_dim_y(sim.h), 8.0f);
    const float absorption[6] = {0.341055f, 0.431295f, 0.351295f, 0.344335f, 0.401775f, 0.482095f};
    // k / 2 is the axis and k % 2 the side, so k = 3 reads axis 1, side 1.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ambi_roomsim_get_wall_absorption(sim.h, k / 2, k % 2), absorption[k]);
    // Axis 5 does not exist; the getter answers 0 and reads no wall.
    EXPECT_EQ(ambi_roomsim_get_wall_absorption(sim.h, 5, 0), 0.0f);
}

TEST(RoomSim, FumaOnlyAtFirstOrderAndOrdersAboveSevenStayInTheBuffers) {
    Sim sim;
    // The module starts at third order, where the first-order-only codes are refused and the
    // values in force remain.
    ambi_roomsim_set_ch_order(sim.h, 2);
    ambi_roomsim_set_norm(sim.h, 3);
    EXPECT_EQ(ambi_roomsim_get_ch_order(sim.h), 1);
    EXPECT_EQ(ambi_roomsim_get_norm(sim.h), 2);
    ambi_roomsim_set_order(sim.h, 1);
    ambi_roomsim_set_ch_order(sim.h, 2);
    ambi_roomsim_set_norm(sim.h, 3);
    EXPECT_EQ(ambi_roomsim_get_ch_order(sim.h), 2);
    // Raising the order takes both settings back to the ones that hold at any order.
    ambi_roomsim_set_order(sim.h, 2);
    EXPECT_EQ(ambi_roomsim_get_ch_order(sim.h), 1);
    EXPECT_EQ(ambi_roomsim_get_norm(sim.h), 2);

    // Ninth order has (9 + 1)^2 = 100 channels but only 64 outputs are offered. Channel 63 is the
    // last of them.
    ambi_roomsim_set_order(sim.h, 9);
    EXPECT_EQ(ambi_roomsim_get_num_sh(sim.h), 100);
    const std::vector<float> w = sim.impulse_response(4, 63);
    for (float v : w) EXPECT_TRUE(std::isfinite(v));
}

TEST(RoomSim, SteadyFramesAllocateNothingAlsoWhileSourcesMove) {
    Sim sim;
    ambi_roomsim_set_num_sources(sim.h, 16);
    for (int f = 0; f < 4; ++f) sim.frame(16);  // the first frames make the room and its render buffers
    AllocationCounter counter;
    for (int f = 0; f < 50; ++f) {
        ambi_roomsim_set_source_x(sim.h, f % 16, 1.0f + 0.05f * f);
        // The absorption cycles through 0.20, 0.21 and 0.22, so it differs from one frame to the
        // next and the walls change along with one source.
        ambi_roomsim_set_wall_absorption(sim.h, 1, 0, 0.2f + 0.01f * (f % 3));
        sim.frame(16);
    }
    EXPECT_EQ(counter.count(), 0u);
}
