/*
 * Checks the transposed pseudo-inverse and the workspace it runs in. The calls depend on each
 * other: allocation creates or resizes the handle and returns the size in bytes of the scratch
 * buffer, the caller provides that buffer as floats, compute uses both, and release frees the
 * handle and nulls it. Results are compared with known answers and with the defining equations of
 * a pseudo-inverse. Input that cannot be solved must give zeros, so the outputs start at a
 * non-zero value in those tests.
 */
#include "core/pinv_workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/random.h"
#include "support/counting_malloc.h"

namespace {

/// Column-major n x m product C = A B for A n x k and B k x m, leading dimensions the row counts.
std::vector<double> product(const std::vector<double>& A, const std::vector<double>& B, int n, int k, int m) {
    // The loops add into C, so it has to start at zero.
    std::vector<double> C(static_cast<std::size_t>(n) * m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int l = 0; l < k; ++l)
            for (int i = 0; i < n; ++i) C[i + j * n] += A[i + l * n] * B[l + j * k];
    return C;
}

// Turns an n x m column-major matrix into an m x n one, whose leading dimension is then m.
std::vector<double> transpose(const std::vector<double>& A, int n, int m) {
    std::vector<double> T(A.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) T[j + i * m] = A[i + j * n];
    return T;
}

}  // namespace

TEST(PinvWorkspace, LayoutOfTheWorkspace) {
    pinv_workspace* h = nullptr;
    // A leading dimension of -1 stands for the row count, here 4. The four blocks take 8 floats
    // each, although a 4 x 2 matrix has just two singular values, so the lengths are padded.
    // Together they make the 32 floats that join the scratch length in the byte count below.
    const std::size_t bytes = ambi_pinv_alloc(&h, 4, 2, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->lda, 4);
    EXPECT_EQ(h->ldu, 4);
    EXPECT_EQ(h->ldvt, 4);
    EXPECT_EQ(h->a_size, 8);
    EXPECT_EQ(h->u_size, 8);
    EXPECT_EQ(h->s_size, 8);
    EXPECT_EQ(h->vt_size, 8);
    EXPECT_EQ(h->lwork % 8, 0);
    EXPECT_GT(h->lwork, 0);
    EXPECT_EQ(bytes, 4u * (h->lwork + 32));
    pinv_workspace* kept = h;
    ambi_pinv_alloc(&h, 5, 7, 6);  // the handle is reused
    EXPECT_EQ(h, kept);
    EXPECT_EQ(h->ldu, 8);
    EXPECT_EQ(h->ldvt, 8);
    EXPECT_EQ(h->total, h->lwork + h->a_size + h->u_size + h->s_size + h->vt_size);
    // A refused request returns 0 bytes and keeps the previous layout, which is why the leading
    // dimension is still 6 afterwards.
    EXPECT_EQ(ambi_pinv_alloc(&h, 5, 7, 4), 0u);  // lda < n: nothing changes
    EXPECT_EQ(h, kept);
    EXPECT_EQ(h->lda, 6);
    ambi_pinv_release(&h);
    EXPECT_EQ(h, nullptr);
    // Releasing a handle that is already null is allowed.
    ambi_pinv_release(&h);
}

TEST(PinvWorkspace, SmallCases) {
    struct Case {
        int n, m;
        std::vector<float> A, expected;  // column-major, lda = n
    };
    // The expected values are the transposed pseudo-inverse in the layout of A, so the 3 x 2 case
    // returns its own input. In the first case 1e-6 is tiny beside the largest singular value 2
    // and counts as zero; inverting it would give 1e6 instead of 0.
    const Case cases[] = {
        {2, 2, {2, 0, 0, 1e-6f}, {0.5f, 0, 0, 0}},
        {2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {3, 2, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}},
    };
    for (const Case& tc : cases) {
        pinv_workspace* h = nullptr;
        const std::size_t bytes = ambi_pinv_alloc(&h, tc.n, tc.m, -1);
        std::vector<float> work(bytes / 4);
        std::vector<float> out(tc.A.size(), 9.0f);
        // The -1 arguments take the row count, the column count and the leading dimension from the
        // handle.
        ambi_pinv_compute(h, work.data(), -1, -1, tc.A.data(), -1, out.data());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], tc.expected[i], 1e-6f) << i;
        // Without handle and workspace the call makes its own.
        std::fill(out.begin(), out.end(), 9.0f);
        ambi_pinv_compute(nullptr, nullptr, tc.n, tc.m, tc.A.data(), tc.n, out.data());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], tc.expected[i], 1e-6f) << i;
        ambi_pinv_release(&h);
    }
}

TEST(PinvWorkspace, RandomMatricesMeetThePenroseConditions) {
    // out^T = P is the pseudo-inverse: A P A = A, P A P = P, and A P, P A symmetric.
    pinv_workspace* h = nullptr;
    // One handle sized for 9 x 9 with leading dimension 12 serves the three smaller shapes below,
    // tall, wide and square.
    const std::size_t bytes = ambi_pinv_alloc(&h, 9, 9, 12);
    std::vector<float> work(bytes / 4 + 8);
    // Moves the start up to the next 32-byte boundary. An address with remainder 20 needs 12
    // bytes, or 3 floats, and the outer remainder turns a shift of 32 into 0. The shift is at most
    // 7 floats, which the 8 extra ones cover.
    float* aligned = work.data() + ((32 - reinterpret_cast<std::uintptr_t>(work.data()) % 32) % 32) / 4;
    for (auto [n, m] : {std::pair{9, 5}, {4, 9}, {7, 7}}) {
        const int lda = 12;
        std::vector<float> A(static_cast<std::size_t>(lda) * m, 0.0f), out(A.size(), 0.0f);
        std::vector<double> Ad(static_cast<std::size_t>(n) * m), Pt(Ad.size());
        // The value passes through the float matrix first, so Ad holds exactly what compute sees
        // and not a more precise number.
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) Ad[i + j * n] = A[i + j * lda] = platform::random_unit() - 0.5f;
        ambi_pinv_compute(h, aligned, n, m, A.data(), lda, out.data());
        // Drops the padding rows: out has the leading dimension 12 of A, while Pt is packed with n
        // rows.
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) Pt[i + j * n] = out[i + j * lda];
        const std::vector<double> P = transpose(Pt, n, m);  // m x n
        const auto APA = product(product(Ad, P, n, m, n), Ad, n, n, m);
        const auto PAP = product(product(P, Ad, m, n, m), P, m, m, n);
        const auto AP = product(Ad, P, n, m, n);
        for (std::size_t i = 0; i < Ad.size(); ++i) ASSERT_NEAR(APA[i], Ad[i], 1e-4) << n << "x" << m;
        for (std::size_t i = 0; i < P.size(); ++i) ASSERT_NEAR(PAP[i], P[i], 1e-3) << n << "x" << m;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) ASSERT_NEAR(AP[i + j * n], AP[j + i * n], 1e-4);
    }
    ambi_pinv_release(&h);
}

TEST(PinvWorkspace, SizesBeyondTheHandleGiveZeros) {
    pinv_workspace* h = nullptr;
    const std::size_t bytes = ambi_pinv_alloc(&h, 3, 3, -1);
    std::vector<float> work(bytes / 4);
    const std::vector<float> A(4 * 3, 1.0f);
    std::vector<float> out(4 * 3, 9.0f);
    // Four rows exceed the three the handle was made for. The whole output is still written, so it
    // needs its full size for the requested shape.
    ambi_pinv_compute(h, work.data(), 4, 3, A.data(), 4, out.data());
    for (float v : out) EXPECT_EQ(v, 0.0f);
    ambi_pinv_release(&h);
}

TEST(PinvWorkspace, NonFiniteEntriesGiveZerosAndLeaveTheWorkspaceSound) {
    // A = [I3; 0] (4 x 3, column-major, leading dimension 5): its pseudo-inverse is [I3, 0], whose transpose
    // is A itself. The fifth row of each column is padding that is not part of the matrix.
    const int n = 4, m = 3, lda = 5;
    std::vector<float> clean(lda * m, 0.0f);
    for (int j = 0; j < m; ++j) clean[j + j * lda] = 1.0f;
    pinv_workspace* h = nullptr;
    // The allocation fills in h and returns the bytes in one step, so the buffer always matches
    // the handle.
    std::vector<float> work(ambi_pinv_alloc(&h, n, m, lda) / 4);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        std::vector<float> A = clean;
        // Row 1, column 2 lies inside the matrix, so this one entry must turn the whole result to
        // zeros, padding included, with the caller's workspace or with one made by the call.
        A[1 + 2 * lda] = bad;
        for (pinv_workspace* handle : {h, static_cast<pinv_workspace*>(nullptr)}) {
            std::vector<float> out(lda * m, 9.0f);
            ambi_pinv_compute(handle, handle ? work.data() : nullptr, n, m, A.data(), lda, out.data());
            for (float v : out) ASSERT_EQ(v, 0.0f) << bad;
        }
        A = clean;
        // Index 9 is the fifth row of column 1. The handle and the buffer are those of the failed
        // call, so a correct result shows both that padding is ignored and that nothing bad was
        // left behind.
        A[4 + lda] = bad;  // padding
        std::vector<float> out(lda * m, 9.0f);
        ambi_pinv_compute(h, work.data(), n, m, A.data(), lda, out.data());
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i + j * lda], clean[i + j * lda], 1e-6f) << bad;
    }
    ambi_pinv_release(&h);
}

TEST(PinvWorkspace, ComputeWithAWorkspaceAllocatesNothing) {
    if (!MallocCounter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    pinv_workspace* h = nullptr;
    const std::size_t bytes = ambi_pinv_alloc(&h, 16, 22, -1);
    std::vector<float> work(bytes / 4), A(16 * 22), out(A.size());
    for (float& v : A) v = platform::random_unit();
    {
        // Counting starts once the handle and the vectors exist, so it covers just the two compute
        // calls: one at the full size of the handle and one with a smaller matrix inside the same
        // leading dimension.
        MallocCounter counter;
        ambi_pinv_compute(h, work.data(), -1, -1, A.data(), -1, out.data());
        ambi_pinv_compute(h, work.data(), 11, 7, A.data(), 16, out.data());
        EXPECT_EQ(counter.count(), 0u);
    }
    ambi_pinv_release(&h);
}

TEST(PinvWorkspace, CopyBetweenStorageOrders) {
    const float col[] = {1, 4, 2, 5, 3, 6};  // 2 x 3 column-major
    float row[6] = {};
    // The code names the order of the source, 102 for column-major and 101 for row-major, and the
    // destination gets the other one. A leading dimension is the row count 2 in column-major
    // storage and the column count 3 in row-major storage.
    ambi_pinv_copy_matrix(102, 2, 3, col, 2, row, 3);
    EXPECT_EQ(std::vector<float>(row, row + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    float back[6] = {};
    ambi_pinv_copy_matrix(101, 2, 3, row, 3, back, 2);
    EXPECT_EQ(std::vector<float>(back, back + 6), std::vector<float>(col, col + 6));
    float untouched[6] = {};
    // An unknown order code or a null source leaves the destination as it was.
    ambi_pinv_copy_matrix(100, 2, 3, col, 2, untouched, 3);
    ambi_pinv_copy_matrix(102, 2, 3, nullptr, 2, untouched, 3);
    for (float v : untouched) EXPECT_EQ(v, 0.0f);
}
