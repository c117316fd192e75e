#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "library.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kCrossCoder = static_cast<int>(CodecType::CrossCoder);
constexpr int kRotatorLatency = 64;
constexpr double kPi = 3.14159265358979323846;

// Planar host buffers.
struct Bus {
    Bus(int channels, int frames)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {
        for (auto& ch : data) ptrs.push_back(ch.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

std::vector<float> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> s(static_cast<size_t>(frames));
    for (float& v : s) v = u(rng);
    return s;
}

// A plane wave of signal s from (azimuth, elevation), SN3D, ACN.
Bus PlaneWave(int order, const std::vector<float>& s, double azimuth, double elevation, int delay = 0) {
    const std::vector<double> y = closed_form::acn(order, azimuth, elevation, closed_form::sn3d);
    Bus bus(static_cast<int>(y.size()), static_cast<int>(s.size()));
    for (size_t c = 0; c < y.size(); ++c)
        for (size_t i = static_cast<size_t>(delay); i < s.size(); ++i)
            bus.data[c][i] = static_cast<float>(y[c] * s[i - static_cast<size_t>(delay)]);
    return bus;
}

// Where a source moves under a rotation of yaw, pitch and roll (degrees): the frame turns by
// Rx(roll) Ry(pitch) Rz(yaw) with Rz(t) = [c s 0; -s c 0; 0 0 1] and its twins, so a source u goes to R u.
std::array<double, 2> Rotated(double azimuth, double elevation, double yaw, double pitch, double roll) {
    const double a = azimuth * kPi / 180, e = elevation * kPi / 180;
    double v[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    auto turn = [&v](int i, int j, double t) {  // the plane (i, j) by t, frame convention
        const double c = std::cos(t * kPi / 180), s = std::sin(t * kPi / 180);
        const double vi = c * v[i] + s * v[j], vj = -s * v[i] + c * v[j];
        v[i] = vi;
        v[j] = vj;
    };
    turn(0, 1, yaw);
    turn(2, 0, pitch);
    turn(1, 2, roll);
    return {std::atan2(v[1], v[0]) * 180 / kPi, std::asin(std::clamp(v[2], -1.0, 1.0)) * 180 / kPi};
}

// Energy of (a - b) over energy of b, in dB, from sample `from` on.
double ErrorDb(const Bus& a, const Bus& b, size_t from) {
    double err = 0, ref = 0;
    for (size_t c = 0; c < b.data.size(); ++c)
        for (size_t i = from; i < b.data[c].size(); ++i) {
            const double d = double(a.data[c][i]) - b.data[c][i];
            err += d * d;
            ref += double(b.data[c][i]) * b.data[c][i];
        }
    return 10 * std::log10(err / ref);
}

class CrossCoder : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        handle_ = orbelane_->CreateCodec(kCrossCoder, -1, 0, 0);
        ASSERT_NE(orbelane_->FindCodec(kCrossCoder, 2, (handle_ >> 12) & 0xfff, 0), -1);
    }

    // Runs the whole bus through the codec in blocks of `block` samples, calling before(start) ahead of each.
    template <typename Before = void (*)(int)>
    Bus Run(
        const Bus& in, int outputs, int block, Before before = [](int) {}) {
        const int frames = static_cast<int>(in.data[0].size());
        Bus out(outputs, frames);
        std::vector<const float*> ip(in.data.size());
        std::vector<float*> op(static_cast<size_t>(outputs));
        for (int start = 0; start < frames; start += block) {
            const int n = std::min(block, frames - start);
            before(start);
            for (size_t c = 0; c < ip.size(); ++c) ip[c] = in.data[c].data() + start;
            for (size_t c = 0; c < op.size(); ++c) op[c] = out.data[c].data() + start;
            EXPECT_TRUE(orbelane_->ProcessCodec(handle_, ip.data(), op.data(), n, 1.0f, nullptr));
        }
        return out;
    }

    CodecHandle handle_ = 0;
};

TEST_F(CrossCoder, RotatedPlaneWaveEqualsTheWaveEncodedAtTheRotatedDirection) {
    const std::vector<float> s = Noise(2048, 11);
    const double yaw = 70, pitch = -25, roll = 40, azimuth = 30, elevation = 20;
    const auto [rotAz, rotEl] = Rotated(azimuth, elevation, yaw, pitch, roll);
    for (int order = 1; order <= 7; ++order) {
        const int nSH = (order + 1) * (order + 1);
        ASSERT_EQ(orbelane_->SetCodecIO(handle_, nSH, nSH, -1), 1);
        EXPECT_EQ(orbelane_->GetCodecLatency(handle_), kRotatorLatency);
        orbelane_->SetCodecRotation(handle_, static_cast<float>(yaw), static_cast<float>(pitch),
                                    static_cast<float>(roll));
        const Bus out = Run(PlaneWave(order, s, azimuth, elevation), nSH, 300);
        const Bus expected = PlaneWave(order, s, rotAz, rotEl, kRotatorLatency);
        // The first frame fades in from silence; from the second on the rotation is exact.
        EXPECT_LT(ErrorDb(out, expected, 2 * kRotatorLatency), -90.0) << "order " << order;
    }
}

TEST_F(CrossCoder, ANewRotationCrossfadesOverOneFrame) {
    const std::vector<float> s = Noise(1024, 5);
    ASSERT_EQ(orbelane_->SetCodecIO(handle_, 9, 9, -1), 1);
    orbelane_->SetCodecRotation(handle_, 90, 0, 0);
    const Bus out = Run(PlaneWave(2, s, 0, 0), 9, 512, [this](int start) {
        if (start == 512) orbelane_->SetCodecRotation(handle_, -45, 10, 0);
    });
    const auto before = Rotated(0, 0, 90, 0, 0), after = Rotated(0, 0, -45, 10, 0);
    const Bus old = PlaneWave(2, s, before[0], before[1], kRotatorLatency);
    const Bus now = PlaneWave(2, s, after[0], after[1], kRotatorLatency);
    // The frame of input samples 512..575 is the first one the second block runs: its output (576..639) fades
    // from the old rotation to the new one; the frames before and after are steady.
    for (size_t c = 0; c < 9; ++c)
        for (size_t i = 128; i < 1024; ++i) {
            const double f = std::clamp(double(i) - 575, 0.0, 64.0) / 64;
            ASSERT_NEAR(out.data[c][i], f * now.data[c][i] + (1 - f) * old.data[c][i], 2e-5) << c << " " << i;
        }
}

TEST_F(CrossCoder, ANewCodecPassesFirstOrderAfterOneFrameOfSilence) {
    EXPECT_EQ(orbelane_->GetCodecLatency(handle_), kRotatorLatency);
    const std::vector<float> s = Noise(256, 3);
    const Bus out = Run(PlaneWave(1, s, 10, 0), 4, 100);
    for (const auto& ch : out.data)
        for (int i = 0; i < kRotatorLatency; ++i) EXPECT_EQ(ch[static_cast<size_t>(i)], 0.0f);
    // No rotation: from the second frame on the output is the input, delayed.
    EXPECT_LT(ErrorDb(out, PlaneWave(1, s, 10, 0, kRotatorLatency), 2 * kRotatorLatency), -120.0);
}

TEST_F(CrossCoder, ChannelCountsChooseTheStagesAndTheirOrder) {
    for (int bad : {0, 65, -1}) {
        EXPECT_EQ(orbelane_->SetCodecIO(handle_, bad, 4, -1), 0);
        EXPECT_EQ(orbelane_->SetCodecIO(handle_, 4, bad, -1), 0);
    }
    int inputs = 0, outputs = 0;
    HostFormat format = 0;
    orbelane_->GetCodecIO(handle_, &inputs, &outputs, &format);
    EXPECT_EQ(inputs, 4);
    EXPECT_EQ(outputs, 4);

    // More inputs than outputs: the bypass keeps the channels of the output order.
    ASSERT_EQ(orbelane_->SetCodecIO(handle_, 16, 10, 7), 1);
    orbelane_->GetCodecIO(handle_, &inputs, &outputs, &format);
    EXPECT_EQ(format, -1);
    const std::vector<float> s = Noise(512, 8);
    const Bus in = PlaneWave(3, s, -60, 30);
    Bus out(10, 512);
    for (float& v : out.data[9]) v = 5.0f;
    std::vector<const float*> ip;
    for (auto& ch : in.data) ip.push_back(ch.data());
    ASSERT_TRUE(orbelane_->ProcessCodec(handle_, ip.data(), out.ptrs.data(), 512, 1.0f, nullptr));
    EXPECT_EQ(out.data[9], std::vector<float>(512, 0.0f));
    Bus nine(9, 512);
    for (size_t c = 0; c < 9; ++c) nine.data[c] = out.data[c];
    EXPECT_LT(ErrorDb(nine, PlaneWave(2, s, -60, 30, kRotatorLatency), 2 * kRotatorLatency), -120.0);

    // One to three outputs leave the rotator at order 0: blocks are refused.
    ASSERT_EQ(orbelane_->SetCodecIO(handle_, 4, 3, -1), 1);
    EXPECT_FALSE(orbelane_->ProcessCodec(handle_, ip.data(), out.ptrs.data(), 512, 1.0f, nullptr));
    EXPECT_FALSE(orbelane_->ProcessCodec(handle_, nullptr, out.ptrs.data(), 512, 1.0f, nullptr));
}

TEST_F(CrossCoder, AccumulateAddsTheRotatedField) {
    ASSERT_EQ(orbelane_->SetCodecIO(handle_, 4, 4, -1), 1);
    ASSERT_EQ(orbelane_->SetCodecAccumulate(handle_, true), 1);
    const std::vector<float> s = Noise(512, 4);
    const Bus in = PlaneWave(1, s, 0, 0);
    Bus out(4, 512);
    for (auto& ch : out.data) std::fill(ch.begin(), ch.end(), 1.0f);
    std::vector<const float*> ip;
    for (auto& ch : in.data) ip.push_back(ch.data());
    ASSERT_TRUE(orbelane_->ProcessCodec(handle_, ip.data(), out.ptrs.data(), 512, 1.0f, nullptr));
    const Bus plain = PlaneWave(1, s, 0, 0, kRotatorLatency);
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 128; i < 512; ++i) EXPECT_NEAR(out.data[c][i], 1.0f + plain.data[c][i], 1e-5f);
}

TEST_F(CrossCoder, RotationsSetDuringBlocksAreNeverLostAndNonFiniteAnglesIgnored) {
    ASSERT_EQ(orbelane_->SetCodecIO(handle_, 4, 4, -1), 1);
    const std::vector<float> s = Noise(256, 2);
    const Bus in = PlaneWave(1, s, 0, 0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Bus out(4, 256);
        std::vector<const float*> ip;
        for (auto& ch : in.data) ip.push_back(ch.data());
        while (!stop.load()) orbelane_->ProcessCodec(handle_, ip.data(), out.ptrs.data(), 256, 1.0f, nullptr);
    });
    for (int k = 0; k < 2000; ++k) orbelane_->SetCodecRotation(handle_, float(k % 360), float(k % 50), 0.0f);
    orbelane_->SetCodecRotation(handle_, 90.0f, 0.0f, 0.0f);  // the last word
    stop = true;
    audio.join();
    const float nan = std::nanf("");
    orbelane_->SetCodecRotation(handle_, nan, INFINITY, -INFINITY);

    const Bus out = Run(PlaneWave(1, Noise(1024, 9), 0, 0), 4, 512);
    const auto turned = Rotated(0, 0, 90, 0, 0);
    // The queue's first frame and the crossfade frame carry the earlier state; the rest is yaw 90 alone.
    EXPECT_LT(ErrorDb(out, PlaneWave(1, Noise(1024, 9), turned[0], turned[1], kRotatorLatency), 256), -90.0);
}

}  // namespace
