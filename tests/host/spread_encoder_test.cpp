#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "library.h"

namespace {

struct NodeDeleter {
    void operator()(ambisonics::Node* node) const { delete node; }
};

// A spread node with the quad layout at first order; Steady() feeds ones to one stem and returns the SN3D
// channels of the last sample, after the fade-in.
class SpreadNode : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        node_.reset(orbelane_->CreateEncoderNode(EncoderKind::Spread));
        ASSERT_NE(node_, nullptr);
        spread_ = dynamic_cast<ambisonics::SpreadSource*>(node_.get());
        ASSERT_NE(spread_, nullptr);
        node_->SetLayout(4);
        node_->SetOrder(3);
        node_->Reset();
    }

    std::vector<float> Steady(int stem) {
        std::vector<std::vector<float>> in(4, std::vector<float>(100, 0.0f)), out(16, std::vector<float>(100));
        std::fill(in[stem].begin(), in[stem].end(), 1.0f);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : out) op.push_back(c.data());
        for (int b = 0; b < 5; ++b) EXPECT_TRUE(node_->Process(op.data(), ip.data(), 100));
        std::vector<float> last;
        for (auto& c : out) last.push_back(c.back());
        return last;
    }

    // N3D energy of SN3D channels.
    static double N3dEnergy(const std::vector<float>& sn3d) {
        double energy = 0;
        for (size_t q = 0; q < sn3d.size(); ++q) {
            const int degree = static_cast<int>(std::sqrt(static_cast<double>(q)));
            energy += sn3d[q] * sn3d[q] * (2 * degree + 1);
        }
        return energy;
    }

    std::unique_ptr<ambisonics::Encoder, NodeDeleter> node_;
    ambisonics::SpreadSource* spread_ = nullptr;
};

}  // namespace

TEST_F(SpreadNode, WidthZeroIsThePointSourceAndWiderSourcesKeepItsEnergy) {
    EXPECT_EQ(node_->GetLatency(), 64);
    const std::vector<float> point = Steady(0);
    // Stem 0 of the quad layout sits at azimuth 30 on the horizon; SN3D first order is (1, sin az, 0, cos az).
    const double az = 30 * std::numbers::pi / 180;
    EXPECT_NEAR(point[0], 1.0f, 1e-6);
    EXPECT_NEAR(point[1], std::sin(az), 1e-6);
    EXPECT_NEAR(point[2], 0.0f, 1e-6);
    EXPECT_NEAR(point[3], std::cos(az), 1e-6);
    EXPECT_NEAR(N3dEnergy(point), 16.0, 1e-4);

    // Wider sources keep the energy of a point source while it moves towards the omnidirectional channel.
    float omni = point[0];
    for (float width : {30.0f, 90.0f, 200.0f, 360.0f}) {
        spread_->SetSpread(0, width);
        EXPECT_EQ(spread_->GetSpread(0), width);
        const std::vector<float> wide = Steady(0);
        EXPECT_NEAR(N3dEnergy(wide), 16.0, 1e-3) << width;
        EXPECT_GT(wide[0], omni) << width;
        omni = wide[0];
    }
    EXPECT_GT(omni, 0.99f * 4);
}

TEST_F(SpreadNode, StemsOutsideTheLayoutAreIgnored) {
    spread_->SetSpread(5, 40.0f);
    EXPECT_EQ(spread_->GetSpread(5), 0.0f);
    node_->SetDirection(5, 10, 10, 2);
    EXPECT_EQ(node_->GetAzimuth(5), 0.0f);
    EXPECT_EQ(node_->GetDistance(0), 1.0f);
    spread_->SetSpread(3, 20.0f);
    EXPECT_EQ(spread_->GetSpread(3), 20.0f);
}
