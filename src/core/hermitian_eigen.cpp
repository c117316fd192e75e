#include "core/hermitian_eigen.h"

#include <algorithm>

#include "core/lapack_services.h"

hermitian_eigen_work_size hermitian_eigen_packed_work(int n) {
    const auto size = static_cast<std::size_t>(std::max(n, 1));
    // Reflector scalars (n − 1) and the back-transform's n values; the off-diagonal (n − 1), the
    // iteration's max(1, 2n − 2) and the real n × n eigenvectors.
    return {2 * size - 1, size * size + 3 * size - 2};
}

int hermitian_eigen_packed(int n, c32* packed, float* w, c32* z, int ldz, c32* work, float* rwork) {
    if (n <= 0) return n < 0 ? -1 : 0;
    c32* tau = work;
    c32* backWork = work + (n - 1);
    float* offDiagonal = rwork;
    float* iterationWork = offDiagonal + (n - 1);
    float* real = iterationWork + std::max(1, 2 * n - 2);

    int info = lapack::hptrd_upper(n, packed, w, offDiagonal, tau);
    if (info == 0) info = lapack::steqr_vectors(n, w, offDiagonal, real, n, iterationWork);
    if (info != 0) return info;
    for (int j = 0; j < n; ++j)
        std::copy_n(real + static_cast<std::size_t>(j) * n, n, z + static_cast<std::size_t>(j) * ldz);
    return lapack::upmtr_upper(n, n, packed, tau, z, ldz, backWork);
}
