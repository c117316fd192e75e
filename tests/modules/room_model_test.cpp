/*
 * Checks a room model that mirrors sources in the walls, lists the resulting reflections as
 * echograms, and renders them to spherical harmonic channels block by block or as whole impulse
 * responses. The Room fixture owns a model and its buffers; each render() copies input in, updates
 * the echograms, renders one block and appends it to the collected output. The model carries input
 * history and the previous echogram from block to block, so block order matters. A new source and
 * receiver pair fades in over its first block, which is why several tests put their impulse in the
 * second block or skip the first. Expected values come from brute-force sums, mirrored positions
 * and hand-computed distances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "modules/room/room_model.h"
#include "modules/room/room_model_internal.h"

namespace {

constexpr float kSpeed = 343.0f;
constexpr float kRate = 48000.0f;
const float kRoom[3] = {9.1f, 8.0f, 3.0f};
// Two entries per axis x, y, z: the far wall first, then the wall at 0. A value of 0 reflects
// everything and 1 nothing.
const float kNoAbsorption[6] = {0, 0, 0, 0, 0, 0};

// Orthonormal real spherical harmonic of degree l and index m (ACN l*l + l + m) without the Condon-Shortley
// phase, from the standard library's associated Legendre functions.
double real_sh(int l, int m, double azimuth, double elevation) {
    const int am = std::abs(m);
    double ratio = 1;
    // Builds (l + |m|)! / (l - |m|)! without large factorials. For l = 1, |m| = 1 it is 1 * 2 = 2;
    // for m = 0 the loop is empty and the ratio stays 1.
    for (int k = l - am + 1; k <= l + am; ++k) ratio *= k;
    const double norm = std::sqrt((2 * l + 1) / (4 * std::numbers::pi) * (am == 0 ? 1.0 : 2.0) / ratio);
    // Elevation is measured from the horizontal plane, so its sine is the cosine of the polar
    // angle that the Legendre functions take.
    const double p = std::assoc_legendre(l, am, std::sin(elevation));
    return norm * p * (m < 0 ? std::sin(am * azimuth) : std::cos(am * azimuth));
}

// One receiver and a few sources, rendered block by block; output[channel] collects every block.
struct Room {
    room_model* model = nullptr;
    // The constructor hands the model pointers into these buffers once, and render() writes new
    // samples in place, so they must not be resized afterwards.
    std::vector<std::vector<float>> signals;
    std::vector<float*> signalPtrs;
    int order;
    // Holds only the latest block, which the next render overwrites; output keeps the whole run.
    std::vector<std::vector<float>> block;
    std::vector<float*> blockPtrs;
    std::vector<std::vector<float>> output;
    int receiver = -1;
    std::vector<int> sources;

    // There are (shOrder + 1) squared channels, for example 9 at order 2. blockPtrs and output
    // take their size from block, so block must stay declared before them.
    Room(int shOrder, const std::vector<std::array<float, 3>>& positions, const float receiverPos[3],
         const float* absorption = kNoAbsorption, int nBands = 1, float rate = kRate, const float* size = kRoom)
        : signals(positions.size(), std::vector<float>(kRoomMaxBlockSamples)),
          signalPtrs(positions.size()),
          order(shOrder),
          block((shOrder + 1) * (shOrder + 1), std::vector<float>(kRoomMaxBlockSamples)),
          blockPtrs(block.size()),
          output(block.size()) {
        room_create(&model, size, absorption, 250.0f, nBands, kSpeed, rate);
        for (size_t i = 0; i < block.size(); ++i) blockPtrs[i] = block[i].data();
        // outs ends with the constructor, so this relies on room_add_receiver reading it during
        // the call; the array it points to lives as long as the Room.
        float** outs = blockPtrs.data();
        receiver = room_add_receiver(model, shOrder, receiverPos, &outs);
        for (size_t i = 0; i < positions.size(); ++i) {
            signalPtrs[i] = signals[i].data();
            sources.push_back(room_add_source(model, positions[i].data(), &signalPtrs[i]));
        }
    }
    ~Room() { room_destroy(&model); }

    // Renders one block; in[s] holds the samples of source s.
    void render(const std::vector<std::vector<float>>& in, int n, int maxOrder, int frac = 0, float maxTime = -1) {
        // n may not exceed kRoomMaxBlockSamples, the length of the buffers, and each in[s] needs
        // at least n samples.
        for (size_t s = 0; s < signals.size(); ++s)
            for (int k = 0; k < n; ++k) signals[s][k] = in[s][k];
        // Must come before rendering, so that a source moved since the last block is heard from
        // its new place in this one. A negative maxTime limits the images by order; a positive one
        // limits them by arrival time and maxOrder no longer counts.
        room_update_echograms(model, maxOrder, maxTime);
        room_render_block(model, receiver, n, frac);
        for (size_t c = 0; c < block.size(); ++c)
            output[c].insert(output[c].end(), block[c].begin(), block[c].begin() + n);
    }

    // Renders a whole signal of one source in blocks of n.
    void render_signal(const std::vector<float>& x, int n, int maxOrder, int frac = 0) {
        // The last block is padded with zeros, so output grows by whole blocks: 300 samples in
        // blocks of 128 would give 384.
        for (size_t k0 = 0; k0 < x.size(); k0 += n) {
            std::vector<std::vector<float>> in(1, std::vector<float>(n, 0.0f));
            for (int k = 0; k < n && k0 + k < x.size(); ++k) in[0][k] = x[k0 + k];
            render(in, n, maxOrder, frac);
        }
    }
};

std::vector<float> impulse(int length) {
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Counts the image indices whose magnitudes add up to at most N. That sum is the number of wall
// hits, so this is the number of images up to reflection order N.
int count_octahedral(int N) {
    int count = 0;
    for (int x = -N; x <= N; ++x)
        for (int y = -N; y <= N; ++y)
            for (int z = -N; z <= N; ++z) count += std::abs(x) + std::abs(y) + std::abs(z) <= N;
    return count;
}

// The pair must exist, as pair() gives null for a removed source. The reference follows the model,
// so a caller that needs an older echogram has to copy it before the next update.
const echogram& band0(room_model* m, int r, int s) {
    return *m->pair(r, s)->band_echograms[0];
}

}  // namespace

TEST(RoomImages, OrderLimitKeepsTheOctahedronOfImagesInTimeOrder) {
    const float src[3] = {5.2f, 1.5f, 1.4f}, rcv[3] = {5.2f, 3.5f, 1.4f};
    for (int N : {0, 1, 2, 3, 5}) {
        Room room(1, {{src[0], src[1], src[2]}}, rcv);
        // The negative time selects the order limit, here with a value other than the usual -1.
        room_update_echograms(room.model, N, -0.05f);
        const echogram& e = band0(room.model, 0, 0);
        EXPECT_EQ(e.n, count_octahedral(N)) << "order " << N;
        for (int j = 1; j < e.n; ++j) EXPECT_LE(e.time[j - 1], e.time[j]);
        // The direct path comes first: 2 m towards -y, so azimuth -90 degrees.
        EXPECT_FLOAT_EQ(e.time[0], 2.0f / kSpeed);
        // The degree 0 harmonic is 1 / sqrt(4 pi), about 0.2821, and the level falls as one over
        // the distance of 2 m.
        EXPECT_NEAR(e.channel(0)[0], 0.28209478f / 2.0f, 1e-7);
        EXPECT_NEAR(e.channel(1)[0], real_sh(1, -1, -std::numbers::pi / 2, 0) / 2.0, 1e-6);
    }
    // Checks the counting helper itself: the source and its six first-order images make 7.
    EXPECT_EQ(count_octahedral(1), 7);
    EXPECT_EQ(count_octahedral(3), 63);
}

TEST(RoomImages, TimeLimitKeepsEveryImageCloserThanTheLimit) {
    const float src[3] = {2.0f, 3.0f, 1.0f}, rcv[3] = {6.0f, 5.0f, 2.0f};
    const float T = 0.05f;
    Room room(0, {{src[0], src[1], src[2]}}, rcv);
    // Order 0 alone would leave one image; the positive time takes over and admits paths up to
    // 0.05 * 343 = 17.15 m.
    room_update_echograms(room.model, 0, T);
    const echogram& e = band0(room.model, 0, 0);
    // Brute force over a generous index range, in room coordinates.
    int expected = 0;
    // Index 10 is ample: even along the shortest side of 3 m such an image is more than 25 m away.
    for (int nx = -10; nx <= 10; ++nx)
        for (int ny = -10; ny <= 10; ++ny)
            for (int nz = -10; nz <= 10; ++nz) {
                // Even indices shift the source by whole room lengths and odd ones mirror it. With
                // s = 2 and L = 9.1, index 1 gives 16.2 and index -1 gives -2. In C++ a negative
                // odd n has remainder -1, so it also takes the mirror branch.
                auto image = [](int n, float s, float L) { return n % 2 == 0 ? s + n * L : (n + 1) * L - s; };
                const float dx = image(nx, src[0], kRoom[0]) - rcv[0];
                const float dy = image(ny, src[1], kRoom[1]) - rcv[1];
                const float dz = image(nz, src[2], kRoom[2]) - rcv[2];
                expected += std::sqrt(dx * dx + dy * dy + dz * dz) < T * kSpeed;
            }
    EXPECT_EQ(e.n, expected);
    for (int j = 0; j < e.n; ++j) EXPECT_LT(e.time[j], T);
}

TEST(RoomImages, WallAbsorptionWeightsEachReflectionByTheWallsItCrosses) {
    const float src[3] = {3.0f, 3.0f, 1.0f}, rcv[3] = {6.0f, 4.0f, 2.0f};
    const float absorption[6] = {0.5f, 0.2f, 0.3f, 0.1f, 0.4f, 0.6f};
    Room plain(0, {{src[0], src[1], src[2]}}, rcv);
    Room absorbing(0, {{src[0], src[1], src[2]}}, rcv, absorption);
    // Both rooms share one geometry, so reflection j is the same path in both and only its weight
    // may differ.
    room_update_echograms(plain.model, 3, -1);
    room_update_echograms(absorbing.model, 3, -1);
    const echogram& a = band0(plain.model, 0, 0);
    const echogram& b = band0(absorbing.model, 0, 0);
    ASSERT_EQ(a.n, b.n);
    for (int j = 0; j < a.n; ++j) {
        // Count the crossings of each wall by walking the image index: a positive index meets the far wall first.
        double gain = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const int n = a.order[3 * j + axis];
            // Hits alternate between the two walls. Index 3 meets the far wall twice and the near
            // one once; index -3 gives -n / 2 = 1 far hit and 2 near ones.
            const int farHits = n > 0 ? (n + 1) / 2 : -n / 2;
            const int nearHits = std::abs(n) - farHits;
            // Absorption applies to energy, so each hit scales the amplitude by sqrt(1 - a), which
            // is why the hit counts are halved in the exponent.
            gain *= std::pow(1.0 - absorption[2 * axis], farHits / 2.0) *
                    std::pow(1.0 - absorption[2 * axis + 1], nearHits / 2.0);
        }
        EXPECT_NEAR(b.value[j], a.value[j] * gain, 1e-6) << "reflection " << j;
    }
}

TEST(RoomImages, FullyAbsorbingFarXWallLeavesOnlyImagesThatMissIt) {
    const float absorption[6] = {1, 0, 0, 0, 0, 0};
    const float rcv[3] = {5.2f, 3.5f, 1.4f};
    Room room(0, {{5.2f, 1.5f, 1.4f}}, rcv, absorption);
    room_update_echograms(room.model, 3, -1);
    const echogram& e = band0(room.model, 0, 0);
    for (int j = 0; j < e.n; ++j) {
        const int nx = e.order[3 * j];
        // Index 0 is the direct column and -1 bounces once off the near wall. Every other index
        // meets the far x wall at least once: 1 on its first hit, -2 on its second.
        if (nx == 0 || nx == -1)
            EXPECT_GT(e.value[j], 0.0f);
        else
            EXPECT_EQ(e.value[j], 0.0f) << "nx " << nx;
    }
}

TEST(RoomImages, SourceAtTheReceiverAndOrderZeroReceiver) {
    const float p[3] = {4.0f, 4.0f, 1.5f};
    // At zero distance one over the distance has no value, so a gain of 1 and a direction straight
    // along +x are expected instead.
    Room room(1, {{p[0], p[1], p[2]}}, p);
    room_update_echograms(room.model, 0, -1);
    const echogram& e = band0(room.model, 0, 0);
    ASSERT_EQ(e.n, 1);
    EXPECT_EQ(e.time[0], 0.0f);
    EXPECT_NEAR(e.channel(0)[0], 0.28209478f, 1e-7);
    EXPECT_NEAR(e.channel(3)[0], real_sh(1, 1, 0, 0), 1e-6);  // azimuth 0, elevation 0

    const float rcv[3] = {1.0f, 1.0f, 1.0f};
    // The offset is 3 m by 4 m at equal height, so the distance is exactly 5 m.
    Room bare(0, {{4.0f, 5.0f, 1.0f}}, rcv);
    room_update_echograms(bare.model, 0, -1);
    EXPECT_FLOAT_EQ(band0(bare.model, 0, 0).value[0], 0.2f);  // 1/5 m, no harmonic factor
}

TEST(RoomModel, SlotsAreReusedWithTheirIdsAndBadIdsChangeNothing) {
    const float rcv[3] = {1, 1, 1};
    Room room(1, {{2, 2, 2}, {3, 3, 1}, {4, 4, 1}}, rcv);
    EXPECT_EQ(room.sources, (std::vector<int>{0, 1, 2}));
    // Leaves a gap at id 1 while ids 0 and 2 stay as they were; the next source added has to fill
    // that gap.
    room_remove_source(room.model, 1);
    EXPECT_EQ(room.model->nSources, 2);
    EXPECT_EQ(room.model->pair(0, 1), nullptr);
    const float p[3] = {5, 5, 1};
    EXPECT_EQ(room_add_source(room.model, p, nullptr), 1);
    EXPECT_NE(room.model->pair(0, 1), nullptr);
    // No source has id 77, so neither call may change the model, and the count below must still be
    // 3.
    room_remove_source(room.model, 77);
    room_set_source_position(room.model, 77, p);
    EXPECT_EQ(room.model->nSources, 3);
    // The refused receiver may not use up a slot, since the loop below expects the next id to be
    // 1.
    EXPECT_EQ(room_add_receiver(room.model, 8, rcv, nullptr), -1);
    for (int i = 1; i < kRoomMaxReceivers; ++i) EXPECT_EQ(room_add_receiver(room.model, 0, rcv, nullptr), i);
    // The receiver of the Room itself holds id 0, so all slots are now taken.
    EXPECT_EQ(room_add_receiver(room.model, 0, rcv, nullptr), -1);
}

// The slow, obvious rendering: every reflection of every echogram read sample by sample from the whole
// input signal, with the crossfade of a changed echogram over its block.
TEST(RoomRender, BlockRenderingMatchesReflectionBySampleSummation) {
    const float rcv[3] = {5.0f, 3.5f, 1.4f};
    Room room(2, {{2.0f, 1.5f, 1.2f}}, rcv);
    const int n = 100, blocks = 60;  // long enough for the history to slide back in its window
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<float> x(n * blocks);
    for (float& v : x) v = noise(rng);

    // The default echogram in previous stands for the silence from which block 0 fades in.
    std::vector<echogram> previous(1), current(1);
    std::vector<std::vector<double>> expected(9, std::vector<double>(x.size(), 0.0));
    auto render_with = [&](const echogram& e, int k0, int k, double gain, int c) {
        double sum = 0;
        for (int j = 0; j < e.n; ++j) {
            // Delays are rounded to the nearest sample, as the renderer is expected to do without
            // fractional delays.
            const int d = static_cast<int>(e.time[j] * kRate + 0.5f);
            // Input before the start of the signal counts as silence.
            if (k0 + k - d >= 0) sum += static_cast<double>(e.channel(c)[j]) * x[k0 + k - d];
        }
        return gain * sum;
    };
    for (int b = 0; b < blocks; ++b) {
        // The source goes to x = 3.2 at block 4, 3.5 at block 5 and 4.7 at block 9. The two moves
        // in a row check that the second fade starts from the echogram of block 4, not from an
        // older one.
        if (b == 4 || b == 5 || b == 9) {  // the source moves, twice in a row at blocks 4 and 5
            const float p[3] = {2.0f + 0.3f * b, 1.5f, 1.2f};
            room_set_source_position(room.model, room.sources[0], p);
        }
        if (b == 7) {  // the same position again: no crossfade
            // The same arithmetic as at block 5, so the coordinates match exactly and nothing
            // counts as changed.
            const float p[3] = {2.0f + 0.3f * 5, 1.5f, 1.2f};
            room_set_source_position(room.model, room.sources[0], p);
        }
        std::vector<std::vector<float>> in(1, std::vector<float>(x.begin() + b * n, x.begin() + (b + 1) * n));
        const bool fading = b == 0 || b == 4 || b == 5 || b == 9;
        room.render(in, n, 2);
        // Copied, because the next update changes the echogram inside the model while the
        // following block still needs this one as its previous.
        current[0] = band0(room.model, 0, 0);
        for (int c = 0; c < 9; ++c)
            for (int k = 0; k < n; ++k) {
                // The fade spans the whole block whatever its length: with n = 100 it goes from
                // 0.01 at the first sample to 1 at the last.
                const double fadeIn = fading ? (k + 1.0) / n : 1.0;
                // Old and new echograms both read the same input history, so only their weights
                // change over the block.
                expected[c][b * n + k] = render_with(current[0], b * n, k, fadeIn, c) +
                                         (fading ? render_with(previous[0], b * n, k, 1.0 - fadeIn, c) : 0.0);
            }
        previous[0] = current[0];
    }
    for (int c = 0; c < 9; ++c)
        for (size_t k = 0; k < x.size(); ++k) ASSERT_NEAR(room.output[c][k], expected[c][k], 2e-5) << c << " " << k;
}

// Sources slide back in their history windows in different blocks; each still hears exactly its own past.
TEST(RoomRender, SeveralSourcesMatchTheSumOfTheirReflections) {
    const float rcv[3] = {5.0f, 3.5f, 1.4f};
    Room room(1, {{2.0f, 1.5f, 1.2f}, {7.5f, 6.0f, 2.0f}, {4.0f, 7.0f, 0.5f}}, rcv);
    const int n = 128, blocks = 80, sources = 3;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<std::vector<float>> x(sources, std::vector<float>(n * blocks));
    for (auto& signal : x)
        for (float& v : signal) v = noise(rng);
    for (int b = 0; b < blocks; ++b) {
        std::vector<std::vector<float>> in;
        for (const auto& signal : x) in.emplace_back(signal.begin() + b * n, signal.begin() + (b + 1) * n);
        room.render(in, n, 2);
    }
    for (int c = 0; c < 4; ++c)
        for (int k = n; k < n * blocks; ++k) {  // after the first block's fade-in
            double expected = 0;
            for (int s = 0; s < sources; ++s) {
                // Nothing moves in this test, so the echograms at the end describe every block of
                // the run.
                const echogram& e = band0(room.model, 0, s);
                for (int j = 0; j < e.n; ++j) {
                    const int d = static_cast<int>(e.time[j] * kRate + 0.5f);
                    if (k - d >= 0) expected += static_cast<double>(e.channel(c)[j]) * x[s][k - d];
                }
            }
            ASSERT_NEAR(room.output[c][k], expected, 2e-5) << c << " " << k;
        }
}

TEST(RoomRender, DirectPathArrivesAtTheSampleAndLevelOfItsDistance) {
    const float rcv[3] = {2.0f, 2.0f, 1.0f};
    Room room(1, {{5.43f, 2.0f, 1.0f}}, rcv);  // 3.43 m along +x
    const int n = 512;
    // 3.43 m at 343 m/s takes 0.01 s, which is 480 samples. Order 0 leaves only the direct path,
    // so every other sample must be exactly zero.
    room.render_signal(impulse(2 * n), n, 0);
    std::vector<float>& w = room.output[0];
    for (int k = 0; k < 2 * n; ++k)
        if (k != 480) {
            EXPECT_EQ(w[k], 0.0f) << k;
        }
    // Sample 480 lies in the fade-in block, where its weight is (480 + 1) / 512.
    EXPECT_NEAR(w[480], 0.28209478f / 3.43f * 481.0f / 512.0f, 1e-6);  // the first block fades in

    Room steady(1, {{5.43f, 2.0f, 1.0f}}, rcv);
    std::vector<float> x(3 * n, 0.0f);
    x[n] = 1.0f;  // after the fade-in block
    steady.render_signal(x, n, 0);
    EXPECT_NEAR(steady.output[0][n + 480], 0.28209478f / 3.43f, 1e-7);
    // Along +x the m = 1 harmonic, which goes with the cosine of the azimuth, is at its largest,
    // while the m = -1 one checked next goes with the sine and vanishes.
    EXPECT_NEAR(steady.output[3][n + 480], real_sh(1, 1, 0, 0) / 3.43, 1e-6);
    EXPECT_NEAR(steady.output[1][n + 480], 0.0f, 1e-7);
}

TEST(RoomRender, FirstOrderReflectionsArriveAtTheirSampleLevelAndDirection) {
    const float src[3] = {3.1f, 2.3f, 1.2f}, rcv[3] = {6.4f, 4.9f, 2.1f};  // no two paths of equal length
    const float absorption[6] = {0.3f, 0.2f, 0.4f, 0.1f, 0.5f, 0.25f};
    Room room(1, {{src[0], src[1], src[2]}}, rcv, absorption);
    const int n = 2048;
    std::vector<float> x(3 * n, 0.0f);
    x[n] = 1.0f;
    // Order 1 gives the direct path and one reflection per wall. The longest of them is just under
    // 10 m, about 1384 samples, so it arrives well within the signal.
    room.render_signal(x, n, 1);
    // Mirror the source in each wall: axis a, far wall at L (side 0) or near wall at 0 (side 1).
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            float image[3] = {src[0], src[1], src[2]};
            // Along x, for example, the source at 3.1 appears at 18.2 - 3.1 = 15.1 behind the far
            // wall and at -3.1 behind the near one.
            image[axis] = side == 0 ? 2 * kRoom[axis] - src[axis] : -src[axis];
            const double dx = image[0] - rcv[0], dy = image[1] - rcv[1], dz = image[2] - rcv[2];
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const int k = n + static_cast<int>(std::lround(d / kSpeed * kRate));
            // side matches the absorption layout, far wall 0 and near wall 1, and one hit costs
            // one factor of sqrt(1 - a).
            const double gain = std::sqrt(1.0 - absorption[2 * axis + side]) / d;
            const double az = std::atan2(dy, dx), el = std::atan2(dz, std::hypot(dx, dy));
            for (int c = 0; c < 4; ++c) {
                // Recovers degree and index from the channel number: channels 1, 2 and 3 are
                // degree 1 with m = -1, 0 and 1.
                const int l = c == 0 ? 0 : 1, m = c - l * l - l;
                EXPECT_NEAR(room.output[c][k], gain * real_sh(l, m, az, el), 2e-6) << axis << side << c;
            }
        }
}

TEST(RoomRender, DelayOfZeroReadsTheCurrentSample) {
    const float p[3] = {4.0f, 4.0f, 1.5f};
    // Source and receiver coincide, so the delay is 0 and the gain 1, and an order 0 receiver adds
    // no harmonic factor: the output must equal the input of the same block.
    Room room(0, {{p[0], p[1], p[2]}}, p);
    std::vector<float> x(256);
    for (int k = 0; k < 256; ++k) x[k] = std::sin(0.1f * k);
    room.render_signal(x, 128, 0);
    for (int k = 128; k < 256; ++k) EXPECT_FLOAT_EQ(room.output[0][k], x[k]);
}

TEST(RoomRender, LongDelaysAtHighRatesAreNotWrapped) {
    // 140 m at 96 kHz: about 39184 samples, beyond 32768.
    const float big[3] = {150.0f, 10.0f, 10.0f};
    const float rcv[3] = {5.0f, 5.0f, 5.0f};
    Room room(0, {{145.0f, 5.0f, 5.0f}}, rcv, kNoAbsorption, 1, 96000.0f, big);
    const int n = 1000;
    // 45000 samples leave room for the arrival at 1000 + 39184 = 40184.
    std::vector<float> x(45 * n, 0.0f);
    x[n] = 1.0f;
    room.render_signal(x, n, 0);
    const int delay = static_cast<int>(140.0f / kSpeed * 96000.0f + 0.5f);
    // Guards the purpose of the test: 32768 is the first delay that a signed 16-bit number cannot
    // hold.
    ASSERT_GT(delay, 32768);
    for (size_t k = 0; k < x.size(); ++k)
        if (static_cast<int>(k) != n + delay) {
            ASSERT_EQ(room.output[0][k], 0.0f) << k;
        }
    EXPECT_NEAR(room.output[0][n + delay], 1.0f / 140.0f, 1e-6);

    // At 48 kHz a path of 250 m (34985 samples) is beyond the history and is left out.
    const float huge[3] = {260.0f, 10.0f, 10.0f};
    Room low(0, {{255.0f, 5.0f, 5.0f}}, rcv, kNoAbsorption, 1, kRate, huge);
    // The same signal would still reach sample 1000 + 34985 = 35985 of this run, so the silence is
    // not merely a matter of stopping too soon.
    low.render_signal(x, n, 0);
    for (float v : low.output[0]) ASSERT_EQ(v, 0.0f);
}

TEST(RoomRender, FractionalDelaysInterpolateBetweenThreeTaps) {
    const float rcv[3] = {2.0f, 2.0f, 1.0f};
    const float d = 1000.25f;  // samples
    const float distance = d / kRate * kSpeed;
    Room room(0, {{2.0f + distance, 2.0f, 1.0f}}, rcv);
    std::vector<float> x(2048, 0.0f);
    x[256] = 1.0f;
    room.render_signal(x, 256, 0, 1);
    // Read back from the echogram, because float rounding of the positions moves the delay
    // slightly away from 1000.25.
    const float delay = band0(room.model, 0, 0).time[0] * kRate;
    const int whole = static_cast<int>(delay);
    const double f = delay - whole + 1.0;  // the interpolation point among taps at whole - 1, whole, whole + 1
    // Quadratic Lagrange weights for taps at 0, 1 and 2. At f = 1.25 they are about -0.094, 0.9375
    // and 0.156, which add up to 1.
    const double w[3] = {(f - 1) * (f - 2) / 2, -f * (f - 2), f * (f - 1) / 2};
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(room.output[0][256 + whole - 1 + l], w[l] / distance, 1e-5) << l;
    // As the weights sum to 1, the whole output must sum to the plain gain; stray output at other
    // samples would change it.
    double total = 0;
    for (float v : room.output[0]) total += v;
    EXPECT_NEAR(total, 1.0 / distance, 1e-5);
}

TEST(RoomRender, ReceiversHearTheSameHistoryWhenAddedLater) {
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    Room room(1, {{2.0f, 2.0f, 1.0f}, {7.0f, 6.0f, 2.0f}}, rcv);
    // The second receiver needs output buffers of its own, since both are rendered in the same
    // block.
    std::vector<std::vector<float>> second(4, std::vector<float>(kRoomMaxBlockSamples));
    std::vector<float*> ptrs;
    for (auto& c : second) ptrs.push_back(c.data());
    const int n = 128;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    int late = -1;
    for (int b = 0; b < 40; ++b) {
        std::vector<std::vector<float>> in(2, std::vector<float>(n));
        for (auto& s : in)
            for (float& v : s) v = noise(rng);
        // Added in mid-run at the position of the first receiver. Sound sent out before this block
        // is still on its way, so it has to come from history kept with the sources rather than
        // with the receiver.
        if (b == 20) {
            float** outs = ptrs.data();
            late = room_add_receiver(room.model, 1, rcv, &outs);
        }
        room.render(in, n, 3);
        // room.render() has already updated the echograms for every receiver, so only the
        // rendering is left to do here.
        if (late >= 0) room_render_block(room.model, late, n, 0);
        if (b < 21) continue;  // after the new receiver's fade-in block, both hear the same
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < n; ++k) ASSERT_EQ(second[c][k], room.block[c][k]) << b << " " << c << " " << k;
    }
}

TEST(RoomRender, UnchangedSettingsCauseNoCrossfade) {
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    const float src[3] = {2.0f, 2.0f, 1.0f};
    Room room(1, {{src[0], src[1], src[2]}}, rcv);
    const int n = 64;
    std::vector<std::vector<float>> ones(1, std::vector<float>(n, 1.0f));
    room.render(ones, n, 0);
    // The first block fades in; this second one leaves the model settled before the setters are
    // called.
    room.render(ones, n, 0);
    room_set_source_position(room.model, room.sources[0], src);
    room_set_dimensions(room.model, kRoom);
    room_set_wall_absorption(room.model, kNoAbsorption);
    // Setters given the values already in force must not mark the pair for a new echogram.
    EXPECT_EQ(room.model->pair(0, 0)->dirty, 0);
    room.render(ones, n, 0);
    // Checked after a render as well, since a crossfade is decided when the echograms are updated.
    EXPECT_EQ(room.model->crossfade_flag(0, 0), 0);
    // The direct path (about 131 samples) has not arrived yet, and no fade touches what has.
    for (int k = 0; k < 3 * n; ++k) EXPECT_EQ(room.output[0][k], 0.0f);
}

TEST(RoomRender, RenderedResponseEqualsTheBlockRenderingOfAnImpulse) {
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    const float absorption[6] = {0.3f, 0.2f, 0.4f, 0.1f, 0.5f, 0.25f};
    Room room(2, {{2.0f, 2.0f, 1.0f}}, rcv, absorption);
    const int n = 500;
    std::vector<float> x(12 * n, 0.0f);
    x[n] = 1.0f;
    room.render_signal(x, n, 3);
    // Uses the echograms left by the last rendered block, so the response covers the same order 3
    // images.
    room_render_rirs(room.model, 0);
    const room_rir& rir = room.model->rirs[0];
    ASSERT_EQ(rir.nCh, 9);
    ASSERT_GT(rir.length, 0);
    // The comparison below reads output up to n + rir.length, so the response has to end before
    // the signal does.
    ASSERT_LT(n + rir.length, static_cast<int>(x.size()));
    for (int c = 0; c < 9; ++c)
        for (int k = 0; k < rir.length; ++k)
            ASSERT_NEAR(rir.data[static_cast<size_t>(c) * rir.length + k], room.output[c][n + k], 1e-7)
                << c << " " << k;
    // Rendering the response clears the pending mark, which the next call relies on to do nothing.
    EXPECT_EQ(room.model->pair(0, 0)->rir_pending, 0);

    room_render_rirs(room.model, 1);  // nothing pending: unchanged
    EXPECT_EQ(room.model->rirs[0].length, rir.length);
}

TEST(RoomRender, BandsAddUpToTheSingleBandRoomWithoutAbsorption) {
    // The crossover's bands sum to an allpass of the input, so an impulse keeps its energy through three bands.
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    // Six walls in each of three bands make 18 values; the single-band room needs only the first
    // six.
    const float none[18] = {};
    Room one(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 1);
    Room three(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 3);
    const int n = 512;
    // Forty blocks leave the ringing of the crossover filters time to die out, so that hardly any
    // energy is cut off.
    std::vector<float> x(40 * n, 0.0f);
    x[n] = 1.0f;
    one.render_signal(x, n, 0);
    three.render_signal(x, n, 0);
    // An allpass changes the phase and so the waveform, which is why energies are compared and not
    // samples. The small constant keeps the tolerance above zero even for a silent channel.
    for (int c = 0; c < 4; ++c) {
        double e1 = 0, e3 = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            e1 += one.output[c][k] * one.output[c][k];
            e3 += three.output[c][k] * three.output[c][k];
        }
        EXPECT_NEAR(e3, e1, 1e-3 * e1 + 1e-12) << c;
    }
    // Nothing arrives before the direct path.
    const int direct = n + static_cast<int>(band0(one.model, 0, 0).time[0] * kRate + 0.5f);
    // The band filters are causal, so they may smear the arrival later but never earlier.
    for (int k = 0; k < direct; ++k) ASSERT_EQ(three.output[0][k], 0.0f) << k;
}

TEST(RoomRender, OctaveBandsBeyondHalfTheRateStaySilentAndTheRestAddUp) {
    // Octave bands from 250 Hz to 16 kHz at 22.05 kHz: the top cut-off, 8 kHz times sqrt 2, lies above half the
    // rate. The bands still add up to an allpass of the single-band room's output, as below half the rate.
    const float rate = 22050.0f;
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    const float none[42] = {};
    Room one(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 1, rate);
    Room seven(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 7, rate);
    const int n = 512;
    std::vector<float> x(40 * n, 0.0f);
    x[n] = 1.0f;
    one.render_signal(x, n, 0);
    seven.render_signal(x, n, 0);
    for (int c = 0; c < 4; ++c) {
        double e1 = 0, e7 = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            // Stops at the first bad sample, so an unstable filter is reported where it starts
            // rather than as a wrong energy.
            ASSERT_TRUE(std::isfinite(seven.output[c][k])) << c << " " << k;
            e1 += one.output[c][k] * one.output[c][k];
            e7 += seven.output[c][k] * seven.output[c][k];
        }
        EXPECT_NEAR(e7, e1, 1e-3 * e1 + 1e-12) << c;
    }
}

TEST(RoomRender, TimeLimitedImagesArriveBeforeTheLimit) {
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    Room room(0, {{2.0f, 2.5f, 1.0f}}, rcv);
    const int n = 1000;
    // 0.04 s is 1920 samples, so the last arrival can be no later than about sample 2920 of the
    // 5000.
    const float T = 0.04f;
    std::vector<float> x(5 * n, 0.0f);
    x[n] = 1.0f;
    for (size_t k0 = 0; k0 < x.size(); k0 += n) {
        std::vector<std::vector<float>> in(1, std::vector<float>(x.begin() + k0, x.begin() + k0 + n));
        room.render(in, n, 0, 0, T);
    }
    const echogram& e = band0(room.model, 0, 0);
    // Makes sure that the limit lets through many reflections; with only a few, the checks below
    // would prove little.
    EXPECT_GT(e.n, 20);
    double total = 0, expected = 0;
    for (int j = 0; j < e.n; ++j) expected += e.value[j];
    for (size_t k = 0; k < x.size(); ++k) {
        if (room.output[0][k] != 0.0f) {
            // Arrival times are rounded to the nearest sample, so an image just inside the limit
            // may land on the rounded limit itself.
            EXPECT_LE(static_cast<int>(k), n + static_cast<int>(T * kRate + 0.5f));
        }
        total += room.output[0][k];
    }
    // Each reflection adds its value to one sample, so the sums agree even where several
    // reflections share a sample.
    EXPECT_NEAR(total, expected, 1e-5);
}

TEST(RoomRender, MultiBandResponsesPassThroughTheirBandFilters) {
    const float rcv[3] = {5.0f, 4.0f, 1.5f};
    const float none[18] = {};
    Room one(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 1);
    Room three(1, {{2.0f, 2.5f, 1.0f}}, rcv, none, 3);
    room_update_echograms(one.model, 2, -1);
    room_update_echograms(three.model, 2, -1);
    // No block has been rendered here: a response needs only updated echograms, not input history.
    room_render_rirs(one.model, 0);
    room_render_rirs(three.model, 0);
    const room_rir& a = one.model->rirs[0];
    const room_rir& b = three.model->rirs[0];
    // The band filters may not lengthen the response, since the loop below pairs the two arrays
    // sample by sample.
    ASSERT_EQ(a.length, b.length);
    ASSERT_EQ(a.nCh, b.nCh);
    // Without absorption the band filters together pass the response nearly unchanged.
    double energyA = 0, energyB = 0, cross = 0;
    for (size_t k = 0; k < a.data.size(); ++k) {
        energyA += a.data[k] * a.data[k];
        energyB += b.data[k] * b.data[k];
        cross += a.data[k] * b.data[k];
    }
    // Normalised correlation, which would be 1 for identical shapes. The margin allows for the
    // phase shifts of the band filters, and the energy ratio is checked apart because correlation
    // ignores level.
    EXPECT_GT(cross / std::sqrt(energyA * energyB), 0.95);
    EXPECT_NEAR(energyB / energyA, 1.0, 0.1);
}
