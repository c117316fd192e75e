/*
 * Sorts numbers while tracking where each value came from, and builds the complex sorts on top.
 * Input is first copied into records of value and position, which are sorted and then written to
 * the outputs that are not null, so sorting in place works. The complex sorts put the real parts
 * through the indexed sort, fetch the imaginary parts by the returned positions, then order the
 * imaginary parts within runs of close real parts.
 */
#include "core/sorting.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

template <typename Record>
int ascending(const Record& a, const Record& b) {
    if (a.value < b.value) return -1;
    if (b.value < a.value) return 1;
    return 0;
}

template <typename Record>
int descending(const Record& a, const Record& b) {
    if (a.value > b.value) return -1;
    if (a.value < b.value) return 1;
    return 0;
}

template <typename Record, typename T>
void sort_with_index(const T* in, T* out, int* indices, int n, int desc, int (*cmp_asc)(const Record&, const Record&),
                     int (*cmp_desc)(const Record&, const Record&)) {
    if (n <= 0) return;
    std::vector<Record> records(n);
    for (int i = 0; i < n; ++i) records[i] = {in[i], i};
    const auto cmp = desc != 0 ? cmp_desc : cmp_asc;
    // std::sort needs a strict ordering: a result of 0 for equal values must count as "not
    // before", hence the test for < 0.
    std::sort(records.begin(), records.end(), [cmp](const Record& a, const Record& b) { return cmp(a, b) < 0; });
    for (int i = 0; i < n; ++i) {
        if (out != nullptr) out[i] = records[i].value;
        if (indices != nullptr) indices[i] = records[i].index;
    }
}

template <typename T>
void sort_real_imag(const std::complex<T>* in, std::complex<T>* out, int n, int desc, T tolerance) {
    if (n <= 0) return;
    std::vector<T> re(n);
    std::vector<T> im(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) re[i] = in[i].real();
    // Has to be decided at compile time, as the branch for the other type would not compile with
    // these pointers. Passing re as input and output is fine because the sort works on its own
    // records.
    if constexpr (std::is_same_v<T, double>)
        sort_f64_with_index(re.data(), re.data(), order.data(), n, desc);
    else
        sort_f32_with_index(re.data(), re.data(), order.data(), n, desc);
    // Gathered before out is written, since in and out may be the same array.
    for (int i = 0; i < n; ++i) im[i] = in[order[i]].imag();
    // Runs of near-equal real parts are put in order of their imaginary parts.
    int start = 0;
    while (start < n) {
        // Each value is compared with its neighbour, not with the start of the run, so a run can
        // span more than the tolerance: with 1e-5, real parts 0, 0.6e-5 and 1.2e-5 form one run.
        int end = start;
        while (end + 1 < n && std::abs(re[end + 1] - re[end]) < tolerance) ++end;
        if (end > start) {
            if (desc != 0)
                std::sort(im.begin() + start, im.begin() + end + 1, std::greater<T>());
            else
                std::sort(im.begin() + start, im.begin() + end + 1);
        }
        start = end + 1;
    }
    for (int i = 0; i < n; ++i) out[i] = std::complex<T>(re[i], im[i]);
}

}  // namespace

int sort_cmp_f64_asc(const sort_record_f64& a, const sort_record_f64& b) {
    return ascending(a, b);
}
int sort_cmp_f32_asc(const sort_record_f32& a, const sort_record_f32& b) {
    return ascending(a, b);
}
int sort_cmp_i32_asc(const sort_record_i32& a, const sort_record_i32& b) {
    return ascending(a, b);
}
int sort_cmp_f64_desc(const sort_record_f64& a, const sort_record_f64& b) {
    return descending(a, b);
}
int sort_cmp_f32_desc(const sort_record_f32& a, const sort_record_f32& b) {
    return descending(a, b);
}
int sort_cmp_i32_desc(const sort_record_i32& a, const sort_record_i32& b) {
    return descending(a, b);
}

void sort_f64_with_index(const double* in, double* out, int* indices, int n, int desc) {
    sort_with_index<sort_record_f64>(in, out, indices, n, desc, sort_cmp_f64_asc, sort_cmp_f64_desc);
}

void sort_f32_with_index(const float* in, float* out, int* indices, int n, int desc) {
    sort_with_index<sort_record_f32>(in, out, indices, n, desc, sort_cmp_f32_asc, sort_cmp_f32_desc);
}

void sort_i32_with_index(const int* in, int* out, int* indices, int n, int desc) {
    sort_with_index<sort_record_i32>(in, out, indices, n, desc, sort_cmp_i32_asc, sort_cmp_i32_desc);
}

void sort_c64_real_imag(const c64* in, c64* out, int n, int desc) {
    sort_real_imag(in, out, n, desc, 1e-5);
}

void sort_c32_real_imag(const c32* in, c32* out, int n, int desc) {
    sort_real_imag(in, out, n, desc, 1e-4f);
}

void sort_c64_reals_last(const c64* in, c64* out, int n) {
    sort_c64_real_imag(in, out, n, 0);
    // Near-real values go behind the others, both groups keeping their order.
    if (n <= 0) return;
    const auto is_real = [](const c64& v) { return std::abs(v.imag()) < 1e-5; };
    std::vector<c64> reals;
    // Compacts in place: kept never exceeds i, so no unread value is overwritten. Sorted values 1,
    // 2+3i, 4 leave 2+3i at the front with kept = 1, and 1 and 4 then fill positions 1 and 2.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (is_real(out[i]))
            reals.push_back(out[i]);
        else
            out[kept++] = out[i];
    }
    std::copy(reals.begin(), reals.end(), out + kept);
}
