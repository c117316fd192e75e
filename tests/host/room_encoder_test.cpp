#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "library.h"

namespace {

constexpr int kLatency = 256;  // reported: the room's nominal delay of one frame plus the frame itself
constexpr int kFrame = 128;    // what a sample waits in the queues before its path delay
constexpr float kSpeed = 343.0f;
constexpr float kRate = 48000.0f;
constexpr float kOrthonormalW = 0.28209478f;

struct NodeDeleter {
    void operator()(ambisonics::Node* node) const { delete node; }
};
using EncoderPtr = std::unique_ptr<ambisonics::Encoder, NodeDeleter>;

// A room node at first order; run() feeds stems block by block and collects the four ambisonic channels.
class RoomNode : public HostTest {
protected:
    void Make(LayoutCode layout, int order = 1) {
        node_.reset(orbelane_->CreateEncoderNode(EncoderKind::Room));
        ASSERT_NE(node_, nullptr);
        room_ = dynamic_cast<ambisonics::Room*>(node_.get());
        ASSERT_NE(room_, nullptr);
        node_->SetLayout(layout);
        node_->SetOrder(order);
        node_->SetSampleRate(48000);
        node_->Reset();
        channels_ = (order + 1) * (order + 1);
        out_.assign(channels_, {});
    }

    // An impulse on one stem at sample `at`, then silence, in blocks of `block`.
    void RunImpulse(int stem, int total, int at = 0, int block = 300, float gain = 1.0f, float* state = nullptr) {
        const int stems = node_->GetChannelCount();
        std::vector<std::vector<float>> in(stems, std::vector<float>(block)), out(channels_, std::vector<float>(block));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : out) op.push_back(c.data());
        for (int k0 = 0; k0 < total; k0 += block) {
            for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
            if (at >= k0 && at < k0 + block) in[stem][at - k0] = 1.0f;
            ASSERT_TRUE(node_->ProcessWithGain(op.data(), ip.data(), block, gain, state));
            for (int c = 0; c < channels_; ++c) out_[c].insert(out_[c].end(), out[c].begin(), out[c].end());
        }
    }

    // Index of the first non-zero sample of channel c.
    int Arrival(int c) const {
        for (size_t k = 0; k < out_[c].size(); ++k)
            if (out_[c][k] != 0.0f) return static_cast<int>(k);
        return -1;
    }

    EncoderPtr node_;
    ambisonics::Room* room_ = nullptr;
    int channels_ = 0;
    std::vector<std::vector<float>> out_;
};

}  // namespace

TEST_F(RoomNode, LayoutStemsArriveFromTheirDirectionsOneMetreAway) {
    Make(5);
    room_->SetReflectionsEnabled(false);
    EXPECT_EQ(node_->GetLatency(), kLatency);
    const float azimuths[5] = {30, -30, 0, 115, -110};
    const int delay = static_cast<int>(1.0f / kSpeed * kRate + 0.5f);
    for (int stem = 0; stem < 5; ++stem) {
        out_.assign(channels_, {});
        // Start after the first frames, which fade in from silence.
        RunImpulse(stem, 3000, 1000);
        const int k = 1000 + kFrame + delay;
        EXPECT_EQ(Arrival(0), k) << stem;
        EXPECT_NEAR(out_[0][k], kOrthonormalW, 1e-6) << stem;
        // SN3D first order: Y = W sqrt(3) cos(el) sin(az), X = W sqrt(3) cos(el) cos(az).
        EXPECT_NEAR(std::atan2(out_[1][k], out_[3][k]) * 180 / std::numbers::pi, azimuths[stem], 1e-3) << stem;
        EXPECT_NEAR(std::hypot(out_[1][k], out_[3][k]), kOrthonormalW, 1e-6) << stem;
        EXPECT_NEAR(node_->GetAzimuth(stem), azimuths[stem], 1e-4);
    }
}

TEST_F(RoomNode, FirstOrderReflectionsArriveAtTheirSampleAndLevel) {
    Make(1);
    // The default room, 9.1 x 8.0 x 3.0 m, with the listener at its centre and the stem 2 m to the left.
    node_->SetDirection(0, 90, 0, 0.5f);
    EXPECT_NEAR(node_->GetDistance(0), 0.5f, 1e-6);
    room_->SetReflectionOrder(1);
    RunImpulse(0, 4000, 1000);
    const float listener[3] = {4.55f, 4.0f, 1.5f}, source[3] = {4.55f, 6.0f, 1.5f}, size[3] = {9.1f, 8.0f, 3.0f};
    struct Path {
        double distance, gain;
    };
    std::vector<Path> paths = {{2.0, 1.0}};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            float image[3] = {source[0], source[1], source[2]};
            image[axis] = side == 0 ? 2 * size[axis] - source[axis] : -source[axis];
            const double d = std::hypot(image[0] - listener[0], image[1] - listener[1], image[2] - listener[2]);
            paths.push_back({d, std::sqrt(1.0 - room_->GetWallAbsorption(axis, side))});
        }
    // Paths of equal length land on the same sample: add them up per sample.
    std::vector<double> expected(out_[0].size(), 0.0);
    for (const Path& p : paths) {
        const int k = 1000 + kFrame + static_cast<int>(static_cast<float>(p.distance) / kSpeed * kRate + 0.5f);
        expected[k] += kOrthonormalW * p.gain / std::max(1.0, p.distance);
    }
    for (size_t k = 0; k < expected.size(); ++k) ASSERT_NEAR(out_[0][k], expected[k], 1e-6) << k;
    // The direct path comes from the left.
    const int direct = 1000 + kFrame + 280;
    EXPECT_NEAR(out_[1][direct], kOrthonormalW / 2, 1e-6);
    EXPECT_NEAR(out_[3][direct], 0.0f, 1e-6);
}

TEST_F(RoomNode, EveryStemOfALayoutWithoutATableIsHeard) {
    Make(16);
    room_->SetReflectionsEnabled(false);
    for (int stem : {0, 7, 15}) {
        out_.assign(channels_, {});
        RunImpulse(stem, 2000, 600);
        EXPECT_EQ(Arrival(0), 600 + kFrame + 140) << stem;  // ahead, 1 m away
    }
    node_->SetDirection(15, -90, 0, 0.5f);
    EXPECT_EQ(node_->GetAzimuth(15), -90.0f);
}

TEST_F(RoomNode, RoomSizeScalesTheDistancesAndRefusesWhatTheRoomCannotTake) {
    Make(4);
    room_->SetRoomSizeX(4.0f);  // 9.1 -> 4.0 with Y = 8: half the smaller side goes from 4 to 2
    for (int stem = 0; stem < 4; ++stem) EXPECT_NEAR(node_->GetDistance(stem), 0.5f / 2.0f, 1e-6);  // 0.5 m floor
    room_->SetRoomSizeX(0.1f);
    room_->SetRoomSizeY(std::nanf(""));
    EXPECT_EQ(room_->GetRoomSizeX(), 4.0f);
    EXPECT_EQ(room_->GetRoomSizeY(), 8.0f);
    room_->SetReflectionOrder(40);  // (2N+1)^3 candidates per pair: beyond what the room computes
    EXPECT_EQ(room_->GetReflectionOrder(), 3);
    room_->SetWallAbsorption(0, 0, 1.5f);
    EXPECT_NEAR(room_->GetWallAbsorption(0, 0), 0.341055f, 1e-7);
}

TEST_F(RoomNode, RoomGainScalesTheOutputAndTheStateStaysInHostUnits) {
    Make(1);
    room_->SetReflectionsEnabled(false);
    room_->SetRoomGain(2.0f);
    float state = 1.0f;
    RunImpulse(0, 2000, 1000, 300, 1.0f, &state);
    EXPECT_NEAR(out_[0][1000 + kFrame + 140], 2.0f * kOrthonormalW, 1e-5);
    EXPECT_NEAR(state, 1.0f, 1e-6);
}

TEST_F(RoomNode, AMovedSourceCrossfadesOverOneFrame) {
    Make(1);
    room_->SetReflectionsEnabled(false);
    const int block = 128;
    std::vector<float> ones(block, 1.0f);
    std::vector<std::vector<float>> out(4, std::vector<float>(block));
    const float* ip[1] = {ones.data()};
    float* op[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (int b = 0; b < 20; ++b) ASSERT_TRUE(node_->Process(op, ip, block));
    const float before = out[0][block - 1];
    EXPECT_NEAR(before, kOrthonormalW, 1e-6);  // 1 m away
    node_->SetDirection(0, 0, 0, 1.0f);        // 4 m away
    std::vector<float> w;
    for (int b = 0; b < 10; ++b) {
        ASSERT_TRUE(node_->Process(op, ip, block));
        w.insert(w.end(), out[0].begin(), out[0].end());
    }
    // The queued frame keeps the old level; then one frame fades to the level of the new distance.
    const float after = kOrthonormalW / 4;
    for (int k = 0; k < kFrame; ++k) EXPECT_NEAR(w[k], before, 1e-6) << k;
    for (int k = 0; k < kFrame; ++k) {
        const float in = (k + 1) / 128.0f;
        EXPECT_NEAR(w[kFrame + k], before * (1.0f - in) + after * in, 1e-6) << k;
    }
    EXPECT_NEAR(w.back(), after, 1e-6);
}

TEST_F(RoomNode, AChangedRoomCrossfadesOverOneFrame) {
    Make(1);
    room_->SetReflectionOrder(2);
    const int block = 128;
    std::vector<float> ones(block, 1.0f);
    std::vector<std::vector<float>> out(4, std::vector<float>(block));
    const float* ip[1] = {ones.data()};
    float* op[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    // Long enough for every reflection of the steady input to have arrived.
    for (int b = 0; b < 60; ++b) ASSERT_TRUE(node_->Process(op, ip, block));
    const std::vector<std::vector<float>> before = out;
    room_->SetRoomSizeX(7.0f);
    room_->SetWallAbsorption(2, 0, 0.9f);
    std::vector<std::vector<float>> w(4);
    for (int b = 0; b < 80; ++b) {
        ASSERT_TRUE(node_->Process(op, ip, block));
        for (int c = 0; c < 4; ++c) w[c].insert(w[c].end(), out[c].begin(), out[c].end());
    }
    EXPECT_GT(std::fabs(w[0].back() - before[0][block - 1]), 1e-3f);  // the room sounds different
    for (int c = 0; c < 4; ++c) {
        const float old = before[c][block - 1], now = w[c].back();
        for (int k = 0; k < kFrame; ++k) EXPECT_NEAR(w[c][k], old, 1e-5) << c << " " << k;
        for (int k = 0; k < kFrame; ++k) {
            const float in = (k + 1) / 128.0f;
            EXPECT_NEAR(w[c][kFrame + k], old * (1.0f - in) + now * in, 1e-5) << c << " " << k;
        }
        for (size_t k = 2 * kFrame; k < w[c].size(); ++k) EXPECT_NEAR(w[c][k], now, 1e-5) << c << " " << k;
    }
}

TEST_F(RoomNode, OutputIsFiniteAgainWithinASecondOfCleanInput) {
    Make(4, 3);
    room_->SetReflectionOrder(3);
    const int block = 480;
    std::vector<std::vector<float>> in(4, std::vector<float>(block)), out(16, std::vector<float>(block));
    std::vector<const float*> ip;
    std::vector<float*> op;
    for (auto& c : in) ip.push_back(c.data());
    for (auto& c : out) op.push_back(c.data());
    const float bad[3] = {std::nanf(""), std::numeric_limits<float>::infinity(), 1e38f};
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < block; ++k) in[c][k] = k % 3 == b ? bad[(b + c) % 3] : 0.5f;
        ASSERT_TRUE(node_->Process(op.data(), ip.data(), block));
    }
    for (auto& c : in) std::fill(c.begin(), c.end(), 0.25f);
    for (int b = 0; b < 100; ++b) ASSERT_TRUE(node_->Process(op.data(), ip.data(), block));  // one second
    for (auto& c : out)
        for (float v : c) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(RoomNode, AnyRateAndBlockLengthGivesFiniteOutputWithinTheBuffers) {
    for (int rate : {44100, 96000, 192000}) {
        Make(5, 2);
        node_->SetSampleRate(rate);
        for (int frames : {1, 63, 512, 8193}) {
            // One guard sample on each side of every buffer, and odd offsets so that nothing is aligned.
            std::vector<std::vector<float>> in(5, std::vector<float>(frames + 3, 0.3f)),
                out(9, std::vector<float>(frames + 3, 7.0f));
            std::vector<const float*> ip;
            std::vector<float*> op;
            for (auto& c : in) ip.push_back(c.data() + 1);
            for (auto& c : out) op.push_back(c.data() + 1);
            node_->SetDirection(frames % 5, static_cast<float>(frames % 360), 10.0f, 0.3f);
            ASSERT_TRUE(node_->Process(op.data(), ip.data(), frames));
            for (auto& c : out) {
                EXPECT_EQ(c.front(), 7.0f);
                EXPECT_EQ(c[frames + 1], 7.0f);
                EXPECT_EQ(c.back(), 7.0f);
                for (int k = 1; k <= frames; ++k) ASSERT_TRUE(std::isfinite(c[k])) << rate << " " << frames;
            }
        }
    }
}

TEST_F(RoomNode, ASourceBelowTheFloorIsRaisedToTenCentimetres) {
    Make(1);
    room_->SetReflectionsEnabled(false);
    node_->SetDirection(0, 0, -90, 1.0f);  // 4 m straight down from a listener 1.5 m above the floor
    RunImpulse(0, 2000, 600);
    const int delay = static_cast<int>(1.4f / kSpeed * kRate + 0.5f);
    EXPECT_EQ(Arrival(0), 600 + kFrame + delay);
    EXPECT_NEAR(out_[0][600 + kFrame + delay], kOrthonormalW / 1.4f, 1e-6);
    EXPECT_NEAR(out_[2][600 + kFrame + delay], -kOrthonormalW / 1.4f, 1e-6);  // SN3D Z: from straight below
}
