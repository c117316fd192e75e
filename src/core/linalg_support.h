#pragma once

// What the dense operations of linalg_solve.cpp and linalg_decompose.cpp share: the choice between a
// caller's work record and one made for the call, finiteness checks, zero fills, and the copies between
// the callers' row-major arrays and LAPACK's column-major buffers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>

#include "core/complex.h"
#include "core/matmul.h"

namespace linalg {

template <typename T>
using real_t = real_type_t<T>;

inline std::size_t count(int rows, int cols) {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

template <typename T>
bool all_finite(const T* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(x[i])) return false;
        } else {
            if (!std::isfinite(x[i].real()) || !std::isfinite(x[i].imag())) return false;
        }
    }
    return true;
}

/// Zeroes an optional output.
template <typename T>
void zero(T* x, std::size_t n) {
    if (x != nullptr) std::fill_n(x, n, T(0));
}

/// b (cols × rows) = aᵀ, both packed: turns a row-major rows × cols matrix into its column-major copy
/// (leading dimension rows), and a column-major one back.
template <typename T>
void transpose(int rows, int cols, const T* a, T* b) {
    if constexpr (std::is_same_v<T, float>)
        mat_transpose_f32(rows, cols, a, cols, b, rows);
    else if constexpr (std::is_same_v<T, double>)
        mat_transpose_f64(rows, cols, a, cols, b, rows);
    else if constexpr (std::is_same_v<T, c32>)
        mat_transpose_c32(rows, cols, a, cols, b, rows);
    else
        mat_transpose_c64(rows, cols, a, cols, b, rows);
}

/// The optimal workspace that a LAPACK query wrote into its first work element, as a count of elements.
template <typename T>
int queried_size(T first, double round_up = 0.0) {
    const double size = static_cast<double>(std::real(first)) + round_up;
    return std::max(1, static_cast<int>(size));
}

/// The caller's record when it was made for these sizes, otherwise one made for this call and freed
/// with it.
template <class Work>
class WorkFor {
public:
    template <typename... Sizes>
    WorkFor(Work* given, Sizes... sizes) : record_(given) {
        if (record_ == nullptr || !record_->fits(sizes...)) {
            owned_ = std::make_unique<Work>(sizes...);
            record_ = owned_.get();
        }
    }
    Work& operator*() const { return *record_; }
    Work* operator->() const { return record_; }

private:
    std::unique_ptr<Work> owned_;
    Work* record_;
};

/// Body of every _create function: a new record, or null for sizes that no call can use.
template <class Work, typename... Sizes>
void create(Work** handle, Sizes... sizes) {
    if (handle == nullptr) return;
    *handle = ((sizes >= 0) && ...) ? new Work(sizes...) : nullptr;
}

/// Body of every _destroy function.
template <class Work>
void destroy(Work** handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}

}  // namespace linalg
