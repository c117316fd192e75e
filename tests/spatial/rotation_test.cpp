/*
 * Checks the spherical harmonic rotation matrices against harmonics evaluated separately in double
 * precision, and the matrix, Euler angle and quaternion conversions against each other and against
 * matrices formed by hand. Most harmonic tests draw their rotations from RandomRotation and read
 * the result row by row, with (N + 1)^2 floats per row in ACN order. The rotations turn the frame,
 * not the source, which fixes the signs expected throughout: a positive yaw moves a source towards
 * negative azimuth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"
#include "support/counting_allocator.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Orthonormal real harmonics without the Condon-Shortley phase, in ACN order, straight from the
// associated Legendre functions of the standard library.
std::vector<double> real_harmonics(int N, const double u[3]) {
    const double azimuth = std::atan2(u[1], u[0]);
    // Normalising in floating point can leave a component slightly beyond 1, outside the domain of
    // the Legendre function.
    const double z = std::clamp(u[2], -1.0, 1.0);
    std::vector<double> Y((N + 1) * (N + 1));
    for (int n = 0; n <= N; ++n)
        for (int m = -n; m <= n; ++m) {
            const int a = std::abs(m);
            double ratio = 1.0;  // (n - a)! / (n + a)!
            // Dividing by n - a + 1 up to n + a avoids forming either factorial: n = 2, a = 1
            // divides by 2 and 3 and gives 1/6 = 1!/3!. For a = 0 the loop is empty and the ratio
            // stays 1.
            for (int k = n - a + 1; k <= n + a; ++k) ratio /= k;
            const double norm = std::sqrt((2 * n + 1) / (4 * kPi) * (a == 0 ? 1.0 : 2.0) * ratio);
            const double trig = m < 0 ? std::sin(a * azimuth) : std::cos(a * azimuth);
            Y[n * n + n + m] = norm * std::assoc_legendre(n, a, z) * trig;
        }
    return Y;
}

void apply(const float R[3][3], const double u[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = R[i][0] * u[0] + R[i][1] * u[1] + R[i][2] * u[2];
}

// Each instance starts from the same seed. The order in which the three calls to angle(rng) run is
// unspecified in C++, so the draws may land on different angles under another compiler; a test
// must hold for any rotation and not count on a particular one.
struct RandomRotation {
    std::mt19937 rng{7};
    // Stays just inside pi, and next() halves the middle draw to at most 1.55, just short of pi/2.
    std::uniform_real_distribution<float> angle{-3.1f, 3.1f};
    void next(float R[3][3], int rpy) { rot_ypr_to_matrix(angle(rng), angle(rng) / 2, angle(rng), rpy, R); }
};

void expect_matrix_near(const float A[3][3], const float B[3][3], float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(A[i][j], B[i][j], tolerance) << i << "," << j;
}

}  // namespace

TEST(ShRotation, RotatingTheHarmonicsOfADirectionGivesThoseOfTheRotatedDirection) {
    RandomRotation random;
    std::mt19937 rng(3);
    // Three independent normal values, once normalised, give a direction uniform over the sphere.
    std::normal_distribution<double> gauss;
    for (int N = 1; N <= 8; ++N) {
        const int nSH = (N + 1) * (N + 1);
        std::vector<float> M(nSH * nSH);
        for (int trial = 0; trial < 20; ++trial) {
            float R[3][3];
            // Even trials use the yaw-pitch-roll order, odd ones roll-pitch-yaw.
            random.next(R, trial % 2);
            rot_sh_matrix(R, M.data(), N);
            double u[3] = {gauss(rng), gauss(rng), gauss(rng)};
            const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (double& c : u) c /= length;
            double turned[3];
            apply(R, u, turned);
            const std::vector<double> before = real_harmonics(N, u), after = real_harmonics(N, turned);
            for (int i = 0; i < nSH; ++i) {
                double value = 0.0;
                for (int j = 0; j < nSH; ++j) value += M[i * nSH + j] * before[j];
                ASSERT_NEAR(value, after[i], 1e-4) << "order " << N << " channel " << i << " trial " << trial;
            }
        }
    }
}

TEST(ShRotation, IsOrthogonalAndBlockDiagonal) {
    RandomRotation random;
    const int N = 7, nSH = 64;
    std::vector<float> M(nSH * nSH);
    float R[3][3];
    random.next(R, 0);
    rot_sh_matrix(R, M.data(), N);
    EXPECT_EQ(M[0], 1.0f);
    // Truncated square root: channels 4 to 8 give 2, channel 9 gives 3. Perfect squares in this
    // range have exact roots, so no channel falls a degree short.
    auto degree = [](int q) { return static_cast<int>(std::sqrt(static_cast<double>(q))); };
    for (int i = 0; i < nSH; ++i)
        for (int j = 0; j < nSH; ++j) {
            // Entries that couple two degrees must be exactly zero, without rounding residue. The
            // vector starts zeroed, so this shows that nothing else is written there, not that the
            // function clears its buffer.
            if (degree(i) != degree(j)) {
                ASSERT_EQ(M[i * nSH + j], 0.0f);
            }
            double dot = 0.0;
            for (int k = 0; k < nSH; ++k) dot += M[i * nSH + k] * M[j * nSH + k];
            ASSERT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
}

TEST(ShRotation, HigherOrdersExtendTheLowerOnesUnchanged) {
    RandomRotation random;
    float R[3][3];
    random.next(R, 0);
    // Rows are 64 floats long in M7 and 81 in M8, so entry (1, 2) is at 66 in one and at 83 in the
    // other.
    std::vector<float> M7(64 * 64), M8(81 * 81);
    rot_sh_matrix(R, M7.data(), 7);
    rot_sh_matrix(R, M8.data(), 8);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) ASSERT_EQ(M8[i * 81 + j], M7[i * 64 + j]) << i << "," << j;
}

TEST(ShRotation, FirstDegreeIsTheFrameRotationInAcnOrder) {
    RandomRotation random;
    float R[3][3];
    random.next(R, 1);
    float M[16];
    rot_sh_matrix(R, M, 1);
    // ACN puts degree 1 in the order Y, Z, X, so rows and columns 1, 2, 3 take axes 1, 2, 0 of R:
    // row 1, column 3 is R[1][0]. The exact comparison leaves no room for rounding on the way.
    const float expected[16] = {1, 0,       0,       0,       0, R[1][1], R[1][2], R[1][0],
                                0, R[2][1], R[2][2], R[2][0], 0, R[0][1], R[0][2], R[0][0]};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], expected[i]) << i;
}

TEST(ShRotation, IdentityAndQuarterYaw) {
    float I[3][3];
    rot_ypr_to_matrix(0, 0, 0, 0, I);
    const int N = 4, nSH = 25;
    std::vector<float> M(nSH * nSH);
    rot_sh_matrix(I, M.data(), N);
    for (int i = 0; i < nSH; ++i)
        for (int j = 0; j < nSH; ++j) EXPECT_NEAR(M[i * nSH + j], i == j ? 1.0f : 0.0f, 1e-6f);

    // A source straight ahead, (Y, Z, X) = (0, 0, 1), moves to azimuth -90 when the frame yaws by pi/2.
    float R[3][3];
    rot_ypr_to_matrix(static_cast<float>(kPi / 2), 0, 0, 0, R);
    float M1[16];
    rot_sh_matrix(R, M1, 1);
    // Channel 0 plus X, so out[1] sums to M1[4] + M1[7] = 0 + R[1][0] = -sin(pi/2) = -1.
    const float in[4] = {1, 0, 0, 1};
    float out[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i] += M1[i * 4 + j] * in[j];
    EXPECT_NEAR(out[1], -1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);
    EXPECT_NEAR(out[3], 0.0f, 1e-6f);
}

TEST(ShRotation, AllocatesNothingUpToOrderSeven) {
    float R[3][3];
    rot_ypr_to_matrix(0.3f, -0.7f, 1.1f, 0, R);
    // Large enough for order 7, and allocated before the counter is made so that it stays out of
    // the count.
    std::vector<float> M(64 * 64);
    AllocationCounter counter;
    for (int N = 1; N <= 7; ++N) rot_sh_matrix(R, M.data(), N);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ShRotation, TermsMatchTheMatrixThatTheyBuild) {
    float R[3][3];
    rot_ypr_to_matrix(0.4f, 0.2f, -0.9f, 0, R);
    float M[81];
    rot_sh_matrix(R, M, 2);
    float R1[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R1[i][j] = M[(1 + i) * 9 + 1 + j];
    // Entry (m, n) = (0, 0) of degree 2: v V + u U with d = l^2 = 4, u = 1 and v = -1/2.
    const float* prev = M + 1 * 9 + 1;
    // prev starts at index 10, the corner of the degree 1 block, and keeps the stride 9 of the
    // whole matrix, hence the last argument. The W term is left out because it vanishes for m = 0.
    // The result belongs at channel 4 + 2 + 0 = 6.
    const float expected = -0.5f * rot_sh_term_v(0, 0, 2, R1, prev, 9) + 1.0f * rot_sh_term_u(0, 0, 2, R1, prev, 9);
    EXPECT_NEAR(M[6 * 9 + 6], expected, 1e-6f);
    EXPECT_EQ(rot_sh_term_w(0, 1, 2, R1, prev, 9), 0.0f);
    EXPECT_EQ(rot_sh_term_u(0, 1, 2, R1, prev, 9), rot_sh_term_p(0, 0, 1, 2, R1, prev, 9));
}

TEST(Rotation, EulerConventionsComposeTheirElementaryMatrices) {
    const float a = 0.3f, b = -1.1f, c = 2.0f;
    float X[3][3], Y[3][3], Z[3][3], R[3][3], ypr[3][3], rpy[3][3];
    rot_euler_to_matrix(a, b, c, 0, EULER_YAW_PITCH_ROLL, R);
    rot_ypr_to_matrix(a, b, c, 0, ypr);
    expect_matrix_near(R, ypr, 1e-6f);
    rot_euler_to_matrix(a, b, c, 0, EULER_ROLL_PITCH_YAW, R);
    rot_ypr_to_matrix(a, b, c, 1, rpy);
    expect_matrix_near(R, rpy, 1e-6f);

    // Z-Y-Z: Rz(c) Ry(b) Rz(a), formed here by hand.
    rot_matrix_about_z(a, Z);
    rot_matrix_about_y(b, Y);
    float ZYZ[3][3], inner[3][3];
    // Z still holds Rz(a) here. The buffer is reused for Rz(c) next, so this product has to be
    // complete first.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inner[i][j] = Y[i][0] * Z[0][j] + Y[i][1] * Z[1][j] + Y[i][2] * Z[2][j];
    rot_matrix_about_z(c, Z);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ZYZ[i][j] = Z[i][0] * inner[0][j] + Z[i][1] * inner[1][j] + Z[i][2] * inner[2][j];
    rot_euler_to_matrix(a * 57.295776f, b * 57.295776f, c * 57.295776f, 1, EULER_ZYZ, R);
    expect_matrix_near(R, ZYZ, 1e-5f);

    rot_matrix_about_x(0.5f, X);
    // The positive sine above the diagonal marks a frame rotation; a matrix that turns vectors has
    // it below.
    EXPECT_NEAR(X[1][2], std::sin(0.5f), 1e-7f);
    EXPECT_NEAR(X[2][1], -std::sin(0.5f), 1e-7f);

    float untouched[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    rot_euler_to_matrix(a, b, c, 0, 4, untouched);
    EXPECT_EQ(untouched[1][1], 7.0f);
}

TEST(Rotation, QuaternionsRoundTripThroughEulerAnglesAndMatrices) {
    std::mt19937 rng(11);
    // Yaw and roll stay clear of the wrap at pi, and pitch stays clear of pi/2, where yaw and roll
    // can no longer be told apart. Wider ranges could return equivalent but different angles.
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f), narrow(-1.5f, 1.5f);
    for (int trial = 0; trial < 50; ++trial) {
        const float yaw = wide(rng), pitch = narrow(rng), roll = wide(rng);
        quaternion q{};
        rot_euler_to_quaternion(yaw, pitch, roll, 0, EULER_YAW_PITCH_ROLL, &q);
        float a, b, c;
        rot_quaternion_to_euler(&q, 0, EULER_YAW_PITCH_ROLL, &a, &b, &c);
        EXPECT_NEAR(a, yaw, 1e-4f);
        EXPECT_NEAR(b, pitch, 1e-4f);
        EXPECT_NEAR(c, roll, 1e-4f);
        rot_quaternion_to_euler(&q, 0, EULER_ROLL_PITCH_YAW, &a, &b, &c);
        EXPECT_NEAR(a, roll, 1e-4f) << "convention 3 exchanges the first and third angles";
        EXPECT_NEAR(c, yaw, 1e-4f);

        float Q[3][3];
        rot_quaternion_to_matrix(&q, Q);
        quaternion back{};
        rot_matrix_to_quaternion(Q, &back);
        // q and -q describe the same rotation, so the signs are matched through w before the
        // components are compared.
        const float sign = back.w * q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * back.w, q.w, 1e-4f);
        EXPECT_NEAR(sign * back.x, q.x, 1e-4f);
        EXPECT_NEAR(sign * back.y, q.y, 1e-4f);
        EXPECT_NEAR(sign * back.z, q.z, 1e-4f);
    }
}

TEST(Rotation, QuaternionMatrixKeepsItsElementOrder) {
    // A turn by t about z: the textbook matrix [c -s 0; s c 0; 0 0 1] with both axis orders reversed
    // and transposed.
    const float t = 0.6f, c = std::cos(t), s = std::sin(t);
    const quaternion q{std::cos(t / 2), 0, 0, std::sin(t / 2)};
    float Q[3][3];
    rot_quaternion_to_matrix(&q, Q);
    const float expected[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    expect_matrix_near(Q, expected, 1e-6f);
    const quaternion identity{1, 0, 0, 0};
    float I[3][3], ypr[3][3];
    rot_quaternion_to_matrix(&identity, I);
    rot_ypr_to_matrix(0, 0, 0, 0, ypr);
    expect_matrix_near(I, ypr, 0.0f);
}

TEST(Rotation, RefusedConventionsAndGimbalPitch) {
    // The fill of 5 separates two kinds of refusal: EULER_ZYZ leaves the quaternion untouched,
    // while the unknown convention 9 sets it to zeros.
    quaternion q{5, 5, 5, 5};
    rot_euler_to_quaternion(1, 2, 3, 0, EULER_ZYZ, &q);
    EXPECT_EQ(q.w, 5.0f);
    rot_euler_to_quaternion(1, 2, 3, 0, 9, &q);
    EXPECT_EQ(q.w, 0.0f);
    EXPECT_EQ(q.z, 0.0f);

    float a = 7, b = 7, c = 7;
    const quaternion tilted{0.8f, 0.0f, 0.8f, 0.0f};  // 2(wy - xz) = 1.28: beyond the pole
    rot_quaternion_to_euler(&tilted, 0, EULER_ZXZ, &a, &b, &c);
    EXPECT_EQ(a, 7.0f);
    // The sine of the pitch would be 1.28, for which asin has no value; the result must be held at
    // pi/2 and not become NaN.
    rot_quaternion_to_euler(&tilted, 0, EULER_YAW_PITCH_ROLL, &a, &b, &c);
    EXPECT_EQ(b, 1.5707964f);
    const quaternion under{0.8f, 0.0f, -0.8f, 0.0f};
    rot_quaternion_to_euler(&under, 1, EULER_YAW_PITCH_ROLL, &a, &b, &c);
    EXPECT_EQ(b, -1.5707964f * 57.295776f);
}
