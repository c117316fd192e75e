// The linear-algebra services as a host process meets them: calls from many threads at once, illegal
// arguments, and repeated calls with a kept work record.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/lapack_services.h"
#include "core/linalg_decompose.h"
#include "core/linalg_solve.h"
#include "linalg_test_support.h"
#include "support/counting_malloc.h"

using namespace linalg_test;

namespace {

// One pass over the operations with LAPACK underneath, on fixed inputs; the results are kept whole.
struct Results {
    Matrix<c32> svd_u, svd_v, solve_x, eig_v, geneig_d;
    std::vector<float> svd_s, eig_w;
    Matrix<float> pinv, inverse;
    double det = 0;
    // Compares member by member and exactly, so a difference in the last bit counts. A NaN
    // anywhere would make a result unequal even to itself.
    bool operator==(const Results&) const = default;
};

// Inputs come from fixed seeds and every buffer is local, so passes on different threads share no
// data of the test's own. Each call gets a null work record.
Results run_all() {
    constexpr int n = 12;
    Results r;
    const auto a = random_matrix<c32>(n, n, 1);
    const auto b = random_matrix<c32>(n, 3, 2);
    const auto af = random_matrix<float>(n, 9, 3);
    const auto sq = random_matrix<float>(n, n, 4);
    const auto ad = random_matrix<double>(7, 7, 5);
    Matrix<c32> herm(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) herm[i * n + j] = a[i * n + j] + std::conj(a[j * n + i]);

    // The routines write through bare pointers, so every output must have its full size before the
    // call.
    r.svd_u.resize(n * n);
    r.svd_v.resize(n * n);
    r.svd_s.resize(n);
    // The null in the fourth matrix position leaves out the full S matrix; the singular values
    // still arrive in svd_s.
    linalg_svd_c32(nullptr, a.data(), n, n, r.svd_u.data(), nullptr, r.svd_v.data(), r.svd_s.data());
    r.solve_x.resize(n * 3);
    linalg_solve_c32(nullptr, a.data(), n, b.data(), 3, r.solve_x.data());
    r.eig_v.resize(n * n);
    r.eig_w.resize(n);
    linalg_eig_herm_c32(nullptr, herm.data(), n, 1, r.eig_v.data(), nullptr, r.eig_w.data());
    r.geneig_d.resize(n * n);
    linalg_geneig_c32(nullptr, a.data(), herm.data(), n, nullptr, nullptr, r.geneig_d.data());
    r.pinv.resize(9 * n);
    linalg_pinv_f32(nullptr, af.data(), n, 9, r.pinv.data());
    r.inverse.resize(n * n);
    linalg_inv_f32(nullptr, sq.data(), r.inverse.data(), n);
    r.det = linalg_det_f64(nullptr, ad.data(), 7);
    return r;
}

}  // namespace

TEST(LinalgServices, ConcurrentCallsGiveTheResultsOfOneThread) {
    const Results alone = run_all();
    // 8 threads times 20 rounds make 160 passes of seven operations each.
    constexpr int kThreads = 8, kRounds = 20;
    // Workers only count, and the one assertion runs on the main thread after the joins.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
                if (!(run_all() == alone)) ++mismatches;
        });
    // The threads hold references to alone and mismatches, so they must finish before the count is
    // read and before those locals go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// LAPACK reports an illegal argument as its position, negated. The order is gesv's first argument,
// giving -1, and the leading dimension of a its fourth, giving -4.
TEST(LinalgServices, IllegalArgumentsComeBackAsInfo) {
    float a[4] = {1, 2, 3, 4}, b[2] = {1, 1};
    int pivots[2];
    EXPECT_EQ(lapack::gesv(-1, 1, a, 1, pivots, b, 1), -1);
    EXPECT_EQ(lapack::gesv(2, 1, a, 1, pivots, b, 2), -4);  // leading dimension below the order
    double work = 0;
    double tau[2];
    double ad[4] = {1, 0, 0, 1};
    // The last argument, the seventh, is the workspace length; 0 is less than the two columns
    // need.
    EXPECT_EQ(lapack::geqrf(2, 2, ad, 2, tau, &work, 0), -7);  // workspace too small
    // The layer itself refuses negative sizes without calling LAPACK: nothing is written.
    float x[2] = {7, 7};
    linalg_solve_f32(nullptr, a, -2, b, 1, x);
    EXPECT_EQ(x[0], 7.0f);
    linalg_inv_f32_work* record = nullptr;
    // Creation fails by leaving the handle null, which is how a caller can tell.
    linalg_inv_f32_create(&record, -1);
    EXPECT_EQ(record, nullptr);
}

// A work record is created for fixed sizes, passed as the first argument of any number of calls,
// and destroyed through its handle. Results with null records serve as the reference for those
// with kept ones.
TEST(LinalgServices, KeptRecordsNeitherAllocateNorChangeResults) {
    constexpr int n = 8, m = 5;
    const auto a = random_matrix<c32>(n, n, 10);
    const auto b = random_matrix<c32>(n, 2, 11);
    const auto tall = random_matrix<float>(n, m, 12);
    const auto square = random_matrix<float>(3, 3, 13);
    const auto ad = random_matrix<double>(n, n, 14);
    Matrix<c32> herm(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) herm[i * n + j] = a[i * n + j] + std::conj(a[j * n + i]);

    linalg_solve_c32_work* solve = nullptr;
    linalg_pinv_f32_work* pinv = nullptr;
    linalg_inv_f32_work* inv = nullptr;
    linalg_eig_herm_c32_work* eig = nullptr;
    linalg_svd_c32_work* svd = nullptr;
    linalg_det_f64_work* det = nullptr;
    linalg_solve_c32_create(&solve, n, 2);
    // This record is for 8 x 5 inputs, which matters for the 4 x 5 call near the end.
    linalg_pinv_f32_create(&pinv, n, m);
    linalg_inv_f32_create(&inv, 3);
    linalg_eig_herm_c32_create(&eig, n);
    linalg_svd_c32_create(&svd, n, n);
    linalg_det_f64_create(&det, n);

    Matrix<c32> x(n * 2), x_fresh(n * 2), v(n * n), v_fresh(n * n), u(n * n), u_fresh(n * n);
    Matrix<float> p(m * n), p_fresh(m * n), i3(9), i3_fresh(9);
    std::vector<float> w(n), w_fresh(n), s(n), s_fresh(n);
    // The reference calls leave out the same outputs as the kept calls below, so both do the same
    // work.
    linalg_solve_c32(nullptr, a.data(), n, b.data(), 2, x_fresh.data());
    linalg_pinv_f32(nullptr, tall.data(), n, m, p_fresh.data());
    linalg_inv_f32(nullptr, square.data(), i3_fresh.data(), 3);
    linalg_eig_herm_c32(nullptr, herm.data(), n, 0, v_fresh.data(), nullptr, w_fresh.data());
    linalg_svd_c32(nullptr, a.data(), n, n, u_fresh.data(), nullptr, nullptr, s_fresh.data());
    const double det_fresh = linalg_det_f64(nullptr, ad.data(), n);

    double det_kept = 0;
    // Counting starts only once the records, the buffers and the reference results exist, since
    // all of those may allocate.
    MallocCounter counter;
    // Each round overwrites the outputs, so the comparison sees the third one, where anything left
    // in a record by earlier rounds would show.
    for (int round = 0; round < 3; ++round) {
        linalg_solve_c32(solve, a.data(), n, b.data(), 2, x.data());
        linalg_pinv_f32(pinv, tall.data(), n, m, p.data());
        linalg_inv_f32(inv, square.data(), i3.data(), 3);
        linalg_eig_herm_c32(eig, herm.data(), n, 0, v.data(), nullptr, w.data());
        linalg_svd_c32(svd, a.data(), n, n, u.data(), nullptr, nullptr, s.data());
        det_kept = linalg_det_f64(det, ad.data(), n);
    }
    if (MallocCounter::available()) {  // the sanitizers keep malloc to themselves
        EXPECT_EQ(counter.count(), 0u);
    }
    // Equality is exact: a kept record may not change even the rounding.
    EXPECT_EQ(x, x_fresh);
    EXPECT_EQ(p, p_fresh);
    EXPECT_EQ(i3, i3_fresh);
    EXPECT_EQ(v, v_fresh);
    EXPECT_EQ(w, w_fresh);
    EXPECT_EQ(u, u_fresh);
    EXPECT_EQ(s, s_fresh);
    EXPECT_EQ(det_kept, det_fresh);

    // A record of other sizes is not used: the call makes its own and still gives the right answer.
    Matrix<float> p_other(m * 4);
    const auto other = random_matrix<float>(4, m, 15);
    Matrix<float> p_other_fresh(m * 4);
    linalg_pinv_f32(nullptr, other.data(), 4, m, p_other_fresh.data());
    // The record was made for 8 rows and the input has 4, so the result must match the call
    // without a record.
    linalg_pinv_f32(pinv, other.data(), 4, m, p_other.data());
    EXPECT_EQ(p_other, p_other_fresh);

    linalg_solve_c32_destroy(&solve);
    linalg_pinv_f32_destroy(&pinv);
    linalg_inv_f32_destroy(&inv);
    linalg_eig_herm_c32_destroy(&eig);
    linalg_svd_c32_destroy(&svd);
    linalg_det_f64_destroy(&det);
    // Destroying takes the handle's address and resets it to null, which is what makes the
    // repeated call below harmless.
    EXPECT_EQ(solve, nullptr);
    EXPECT_EQ(det, nullptr);
    linalg_det_f64_destroy(&det);  // a null handle is left alone
}
