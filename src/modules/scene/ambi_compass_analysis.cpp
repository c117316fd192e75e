/*
 * Turns each frame of filterbank bands into an energy, a source count and grid directions per ERB
 * band. The frame entry point rotates three covariance slots, then takes each band through
 * covariance, eigenvalues, source count and grid search; lists of two or more directions go on to
 * merging. Scratch buffers are popped in the reverse order of their pushes, and the allocation
 * computes its request from that nesting, so the two must change together. The direction cache and
 * the random state are shared by the bands and outlive a frame. Allocation must precede the first
 * frame, since it sets the slot pointers and buffer sizes.
 */
#include "modules/scene/ambi_compass_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/hermitian_eigen.h"

namespace {

constexpr int kCacheEntries = 32;
constexpr int kScratchItems = 7;
constexpr int kSnapBatch = 16;
constexpr int kRngSeed = 47483647;
constexpr float kSilentTrace = 1e-7f;
constexpr float kGapSumFloor = 1e-4f;
constexpr float kGapEigenFloor = 1e-8f;
constexpr float kLogGapEigenFloor = -18.42068074395237f;  // ln 1e-8

// cos(pi / (2N)) for band orders 1 to 7, as single-precision values.
constexpr float kMergeThreshold[8] = {0.0f,        0.0f,        0.70710677f, 0.86602539f,
                                      0.92387950f, 0.95105654f, 0.96592581f, 0.97492790f};

// Rounds up to a multiple of 32: 33 becomes 64 and 32 stays 32. The mask form works because 32 is
// a power of two.
std::size_t align32(std::size_t bytes) {
    return (bytes + 31u) & ~std::size_t{31};
}

// The value is the cosine of 90 degrees divided by the order: order 3 gives 0.866, the cosine of
// 30 degrees. Higher orders raise the threshold, so directions must lie closer together to merge.
float merge_threshold(int order) {
    if (order >= 1 && order <= 7) return kMergeThreshold[order];
    return std::cos((std::numbers::pi_v<float> / 2.0f) / static_cast<float>(order));
}

// Mean of the bands' orders, rounded half away from zero; 0 for an empty band.
int band_order(const int* orders, int first, int last) {
    if (last <= first) return 0;
    double sum = 0.0;
    for (int k = first; k < last; ++k) sum += orders[k];
    // Two bands of orders 1 and 2 have the mean 1.5 and give 2.
    return static_cast<int>(std::round(sum / (last - first)));
}

// C += x x^H over the upper triangle, packed by columns: (i, j), i <= j, at j (j + 1) / 2 + i.
void add_outer_product(c32* C, const c32* x, int n) {
    for (int j = 0; j < n; ++j) {
        // Column j receives x[i] times conj(x[j]), so a diagonal element gains the squared
        // magnitude of its channel and the trace is the energy summed over the channels.
        const c32 xj = std::conj(x[j]);
        c32* column = C + static_cast<std::size_t>(j) * (j + 1) / 2;
        for (int i = 0; i <= j; ++i) column[i] += x[i] * xj;
    }
}

float packed_trace(const c32* C, int n) {
    float trace = 0.0f;
    for (int j = 0; j < n; ++j) trace += C[static_cast<std::size_t>(j) * (j + 1) / 2 + j].real();
    return trace;
}

// Stops at the first NaN or infinity. The caller passes the packed count, so the padding at the
// end of a slot is not examined.
bool all_finite(const c32* C, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(C[i].real()) || !std::isfinite(C[i].imag())) return false;
    return true;
}

// Compares the entries pairwise. Lists hold at most nSrcMax indices, so this needs neither sorting
// nor scratch.
bool has_repeats(const int* v, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (v[i] == v[j]) return true;
    return false;
}

// The defaults mean no energy and no sources, so a step that fails can return {} and the synthesis
// passes the band through.
struct BandResult {
    float energy = 0.0f;
    int nSrc = 0;
};

// Sources allowed by the eigenvalues (descending, non-negative): the least of the detector's count, the count
// the diffuseness allows and the cap of the band's width.
int source_count(const ambi_compass_analysis_state& h, float* sorteWork, const float* lambda, int n, int order,
                 int nBins) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += lambda[k];
    // Example for order 1 with eigenvalues 5, 1, 1, 1: the mean is 2, the deviations add up to 6
    // of at most 12, psi is 0.5 and floor(3 x 0.5) + 1 allows 2 sources. A single non-zero
    // eigenvalue gives psi 0 and allows 1.
    const float psi = ambi_compass_analysis_diffuseness(lambda, sum, order);
    const int allowedByDiffuseness = static_cast<int>(std::floor(static_cast<float>(n - 1) * psi)) + 1;
    // Three frames of nBins outer products give a covariance of rank 3 x nBins at most, so more
    // sources could not be told apart. The other bound, n / 2, equals nSrcMax, the length of a
    // direction row.
    const int cap = std::min(3 * nBins, n / 2);
    const int detected = order == 1 ? ambi_compass_analysis_count_sources_gap(lambda, sum, n, nullptr)
                                    : ambi_compass_analysis_count_sources_sorte(h.sorte, sorteWork, lambda, n, nullptr);
    return std::min({detected, allowedByDiffuseness, cap});
}

// Raw directions to the band's row: merged and snapped on a cache miss, taken from the cache on a hit.
// Returns the count of the row, or 0 when the directions coincide (then nothing stays in the cache).
int settle_directions(ambi_compass_analysis_state& h, BandScratch& scratch, const int* raw, int nSrc, int order,
                      int* row) {
    // The entry's data is two lists long: the raw list that identifies it, then the merged result
    // starting listBytes further on.
    const std::size_t listBytes = compass_cache_list_bytes(h.nSrcMax);
    auto* packed = scratch.push<std::uint16_t>(h.workSize.doaIdxRawCv);
    if (!packed) return 0;
    compass_cache_pack_list(packed, raw, nSrc);
    bool hit = false;
    // The packed list has to stay on the scratch stack until this call returns. A null entry is
    // allowed for: the directions are then computed without being stored.
    std::byte* entry = compass_cache_find_or_claim(&h.cache, packed, compass_cache_hash_list(raw, nSrc), &hit);
    auto* merged = entry ? reinterpret_cast<std::uint16_t*>(entry + listBytes) : nullptr;
    scratch.pop(packed);
    if (!scratch.ok()) return 0;

    if (hit) {
        // A leading 0 marks a list that merging left unchanged, so the raw indices are the answer.
        if (merged[0] == 0) {
            std::copy_n(raw, nSrc, row);
            return nSrc;
        }
        return compass_cache_unpack_list(row, merged);
    }

    // The merged vectors are pushed first because they must outlive the other two buffers: the
    // grid search below still reads them after xyz and similarity are popped.
    auto* xyzNew = scratch.push<float>(h.workSize.doaXYZNew);
    auto* xyz = scratch.push<float>(h.workSize.doaXYZ);
    auto* similarity = scratch.push<float>(h.workSize.wElim);
    if (!scratch.ok()) return 0;
    for (int i = 0; i < nSrc; ++i) std::copy_n(h.gridXYZ + 3 * raw[i], 3, xyz + 3 * i);
    const int count = ambi_compass_analysis_merge_doas(similarity, xyzNew, xyz, nSrc, merge_threshold(order));
    scratch.pop(similarity);
    scratch.pop(xyz);
    auto* cosines = scratch.push<float>(h.workSize.wFind);
    if (!scratch.ok()) return 0;
    int result = count;
    // An unchanged count means nothing merged, so the raw indices are kept and the snap back to
    // the grid is skipped.
    if (count == nSrc) {
        std::copy_n(raw, nSrc, row);
        if (merged) merged[0] = 0;  // merging leaves this list as it is
    } else {
        compass_doa_nearest_grid_batched(h.search, cosines, kSnapBatch, row, xyzNew, count);
        if (merged) compass_cache_pack_list(merged, row, count);
    }
    scratch.pop(cosines);
    scratch.pop(xyzNew);
    if (!scratch.ok() || has_repeats(row, result)) {
        // Coinciding directions (two merged vectors may snap to one grid point) cannot be re-encoded apart.
        compass_cache_entry* claimed =
            entry ? compass_cache_find(&h.cache, compass_cache_hash_list(raw, nSrc)) : nullptr;
        // Clears the key and the age mark but keeps the data pointer, so the entry does not lose
        // its storage and a later frame cannot hit the rejected list.
        if (claimed) *claimed = {0, kCompassNeverClaimed, claimed->data};
        result = 0;
    }
    return result;
}

// Fills the band's newest covariance slot, smooths it with the two older ones and derives energy,
// count and directions. Directions go to row; energy and count are returned. Any failed push, a
// non-finite covariance or a failed eigenproblem returns the empty result.
BandResult analyse_band(ambi_compass_analysis_state& h, scratch_stack* stack, const c32* const* bands, int first,
                        int last, int order, int band, int* row) {
    const int n = h.nSH;
    BandScratch scratch(stack);
    auto* raw = scratch.push<int>(h.workSize.doaIdxRaw);
    auto* V = scratch.push<c32>(h.workSize.V);
    auto* lambda = scratch.push<float>(h.workSize.lambda);
    auto* C = scratch.push<c32>(h.workSize.CxAnl);
    if (!scratch.ok()) return {};

    c32* now = h.cx[0] + band * h.slotLength;
    // The rotated slot still holds the covariance of three frames ago, and the outer products only
    // add, so it must be cleared first.
    std::fill_n(now, h.slotLength, c32{});
    for (int k = first; k < last; ++k) add_outer_product(now, bands[k], n);
    std::fill_n(C, h.slotLength, c32{});
    const std::size_t packedCount = static_cast<std::size_t>(n) * (n + 1) / 2;
    // The gate looks at the newest frame alone. When that is silent, C stays zero and the energy
    // is exactly 0, even if the older slots hold signal.
    if (packed_trace(now, n) > kSilentTrace) {
        const c32* before = h.cx[1] + band * h.slotLength;
        const c32* earlier = h.cx[2] + band * h.slotLength;
        // The weights 0.5, 1, 0.5 add up to 2, so a steady signal whose frame covariance has trace
        // 1 yields an energy of 2.
        for (std::size_t i = 0; i < packedCount; ++i) C[i] = before[i] + 0.5f * now[i] + 0.5f * earlier[i];
    }
    BandResult result;
    result.energy = packed_trace(C, n);
    if (!all_finite(C, packedCount)) return {};  // passes through; the slot leaves the ring in three frames

    // Besides a silent newest frame, a very weak one ends here: a newest trace of 1.5e-7 between
    // silent slots gives 0.75e-7. That energy is not 0, so the synthesis does use the direction
    // drawn below.
    if (!(result.energy > kSilentTrace)) {
        scratch.pop(C);
        scratch.pop(lambda);
        scratch.pop(V);
        scratch.pop(raw);
        const int v = compass_rng_next(h.rng.get());
        // The draw is 0 to 65535, so u lies below 1 and the index below gridSize. Moving u one
        // float down makes exact products fall to the index beneath: draw 32768 on a grid of 1024
        // points gives 511, not 512.
        float u = static_cast<float>(v) / 65536.0f;
        if (u > 0.0f) u = std::nextafter(u, 0.0f);
        row[0] = static_cast<int>(std::floor(u * static_cast<float>(h.gridSize)));
        result.nSrc = 1;
        return result;
    }

    auto* work = scratch.push<c32>(h.workSize.eigWork);
    auto* rwork = scratch.push<float>(h.workSize.eigRWork);
    if (!scratch.ok()) return {};
    const int info = hermitian_eigen_packed(n, C, lambda, V, n, work, rwork);
    scratch.pop(rwork);
    scratch.pop(work);
    if (info != 0 || !scratch.ok()) return {};

    // Non-decreasing and non-negative, then descending; the eigenvectors keep their ascending columns.
    const float shift = -2.0f * std::min(lambda[0], 0.0f);
    // Example: -0.1, 0.3, 1.0 has the shift 0.2 and becomes 0.1, 0.5, 1.2. The running maximum
    // removes any small step backwards, since the counters below expect sorted values.
    float running = lambda[0];
    for (int k = 0; k < n; ++k) {
        running = std::max(lambda[k], running);
        lambda[k] = running + shift;
    }
    std::reverse(lambda, lambda + n);
    scratch.pop(C);
    auto* sorteWork = scratch.push<float>(h.workSize.sorteWork);
    if (!scratch.ok()) return {};
    result.nSrc = std::min(source_count(h, sorteWork, lambda, n, order, last - first), h.nSrcMax);
    scratch.pop(sorteWork);
    scratch.pop(lambda);

    auto* doaWork = scratch.push<float>(h.workSize.doaWork);
    if (!scratch.ok()) return {};
    // Fewer than two directions have nothing to merge, so the search writes straight into the row.
    // Otherwise it fills raw, which is both the cache key and the input of the merge.
    ambi_compass_analysis_doa_search(h.search, doaWork, V, result.nSrc, nullptr, result.nSrc < 2 ? row : raw);
    scratch.pop(doaWork);
    scratch.pop(V);
    if (!scratch.ok()) return {};
    if (result.nSrc >= 2) result.nSrc = settle_directions(h, scratch, raw, result.nSrc, order, row);
    scratch.pop(raw);
    if (!scratch.ok()) return {};
    return result;
}

}  // namespace

// A new record stays in the local owner until the end, so an exception on the way destroys it and
// leaves *handle null. On reuse the caller keeps ownership and the sizes, cache and covariances
// are set up again.
scratch_size ambi_compass_analysis_alloc(ambi_compass_analysis_state** handle, int nERBBands, int nSH,
                                         const float* gridXYZ, const float* gridSH, int gridSize, int gridRowLength) {
    std::unique_ptr<ambi_compass_analysis_state> made;
    if (!*handle) made = std::make_unique<ambi_compass_analysis_state>();
    ambi_compass_analysis_state& h = made ? *made : **handle;

    const auto n = static_cast<std::size_t>(nSH);
    h.nSH = nSH;
    h.nSrcMax = nSH / 2;
    h.gridSize = gridSize;
    h.gridXYZ = gridXYZ;
    const int searchOrder = static_cast<int>(std::floor(std::sqrt(static_cast<float>(nSH)))) - 1;
    const std::size_t doaWork =
        ambi_compass_analysis_doa_search_create(&h.search, searchOrder, gridXYZ, gridSH, gridSize, gridRowLength);
    const std::size_t sorteWork = ambi_compass_analysis_sorte_create(&h.sorte, nSH);
    const auto srcMax = static_cast<std::size_t>(h.nSrcMax);
    const hermitian_eigen_work_size eigen = hermitian_eigen_packed_work(nSH);
    // The slot is rounded in bytes and then counted in values: 4 channels need 10 packed values,
    // which at 8 bytes each are 80 bytes, rounded to 96, or 12 values.
    h.slotLength = align32(n * (n + 1) / 2 * sizeof(c32)) / sizeof(c32);
    h.workSize = {
        .doaIdxRaw = align32(srcMax * sizeof(int)),
        .V = align32(n * n * sizeof(c32)),
        .lambda = align32(n * sizeof(float)),
        .CxAnl = h.slotLength * sizeof(c32),
        .eigWork = align32(eigen.complexCount * sizeof(c32)),
        .eigRWork = align32(eigen.realCount * sizeof(float)),
        .sorteWork = sorteWork,
        .doaWork = align32(doaWork),
        .doaIdxRawCv = align32(compass_cache_list_bytes(h.nSrcMax)),
        .doaXYZ = align32(srcMax * 3 * sizeof(float)),
        .doaXYZNew = align32(srcMax * 3 * sizeof(float)),
        .wElim = align32(ambi_compass_analysis_merge_work_bytes(h.nSrcMax)),
        .wFind = align32(ambi_compass_analysis_nearest_grid_batched_work_bytes(kSnapBatch, gridSize, h.nSrcMax)),
    };
    compass_cache_init(&h.cache, kCacheEntries, 2 * compass_cache_list_bytes(h.nSrcMax));
    // A reused record keeps its generator, so the random sequence continues instead of starting
    // again at the seed.
    compass_rng_create(h.rng);
    h.nERBBands = nERBBands;
    h.covariances.assign(3 * static_cast<std::size_t>(nERBBands) * h.slotLength, c32{});
    // These point into the vector, so they have to be set again after each assign, which may move
    // the storage.
    for (int t = 0; t < 3; ++t) h.cx[t] = h.covariances.data() + t * static_cast<std::size_t>(nERBBands) * h.slotLength;

    const auto& w = h.workSize;
    scratch_size request;
    // Mirrors the buffer lifetimes in analyse_band: raw is held throughout, V is held up to the
    // direction search, and the merge buffers come after V is popped. Branches that are never live
    // together share their space through max. The doaXYZ and doaXYZNew sizes are equal, so their
    // order here does not matter.
    request.bytes =
        w.doaIdxRaw +
        std::max({w.V + std::max(w.doaWork, w.lambda + std::max(w.sorteWork, w.CxAnl + w.eigWork + w.eigRWork)),
                  w.doaXYZ + std::max(w.wFind, w.doaXYZNew + w.wElim), w.doaIdxRawCv});
    request.items = kScratchItems;
    if (made) *handle = made.release();
    return request;
}

ambi_compass_analysis_state::~ambi_compass_analysis_state() {
    ambi_compass_analysis_doa_search_destroy(&search);
    ambi_compass_analysis_sorte_destroy(&sorte);
}

void ambi_compass_analysis_release(ambi_compass_analysis_state** h) {
    if (!h || !*h) return;
    delete *h;
    *h = nullptr;
}

void ambi_compass_analysis_reset(ambi_compass_analysis_state* h, ambi_compass_param_state*) {
    std::fill(h->covariances.begin(), h->covariances.end(), c32{});
}

// Does nothing without a state or parameter record. Bands share one direction cache, which is aged
// once per frame, after the last band.
void ambi_compass_analysis_process_frame(ambi_compass_analysis_state* h, scratch_stack* stack,
                                         ambi_compass_param_state* param, const c32* const* bands,
                                         const int* bandOrders) {
    if (!h || !param) return;
    // Only the pointers rotate, no covariance is copied. The oldest slots become cx[0], and
    // analyse_band clears and refills them band by band.
    c32* oldest = h->cx[2];
    h->cx[2] = h->cx[1];
    h->cx[1] = h->cx[0];
    h->cx[0] = oldest;
    const int inputOrder = static_cast<int>(std::lround(std::sqrt(static_cast<float>(h->nSH)))) - 1;
    for (int b = 0; b + 1 < param->nERBBands; ++b) {
        const int first = param->edges[b], last = param->edges[b + 1];
        // The limit keeps (order + 1)^2 within the number of eigenvalues, which the diffuseness
        // relies on when it reads that many.
        const int order = std::min(band_order(bandOrders, first, last), inputOrder);
        const BandResult r = analyse_band(*h, stack, bands, first, last, order, b, param->row(b));
        param->energy[static_cast<std::size_t>(b)] = r.energy;
        param->nSrc[static_cast<std::size_t>(b)] = r.nSrc;
    }
    compass_cache_age(&h->cache);
}

float ambi_compass_analysis_diffuseness(const float* eigenvalues, float sum, int order) {
    const int m = (order + 1) * (order + 1);
    if (!(sum > 0.0f) || m <= 1) return 1.0f;
    const float mean = sum / static_cast<float>(m);
    float deviation = 0.0f;
    for (int k = 0; k < m; ++k) deviation += std::fabs(eigenvalues[k] - mean);
    // The deviation is largest when one eigenvalue holds the whole sum: (m - 1) x mean for that
    // one plus mean for each of the m - 1 others, together (2m - 2) x mean. The max absorbs
    // rounding below 0.
    return std::max(0.0f, 1.0f - deviation / (mean * static_cast<float>(2 * m - 2)));
}

int ambi_compass_analysis_count_sources_gap(const float* eigenvalues, float sum, int n, float* gaps) {
    if (sum < kGapSumFloor || n <= 1) return n;
    int best = 0;
    float largest = 0.0f;
    // Needs no floor: the values descend and their sum is at least 1e-4, so the first is at least
    // sum / n and its logarithm is finite.
    float previous = std::log(eigenvalues[0]);
    for (int k = 1; k < n; ++k) {
        const float current = eigenvalues[k] < kGapEigenFloor ? kLogGapEigenFloor : std::log(eigenvalues[k]);
        const float gap = previous - current;
        if (gaps) gaps[k - 1] = gap;
        // The strict comparison keeps the first of equal gaps. For 1, 0.5, 0.001, 0.001 the gaps
        // are about 0.69, 6.2 and 0, so the result is 2.
        if (gap > 0.0f && gap > largest) {
            largest = gap;
            best = k;
        }
        previous = current;
    }
    return best;
}

std::size_t ambi_compass_analysis_sorte_create(compass_sorte** s, int n) {
    // Each half is rounded up on its own: 16 eigenvalues have 15 differences, 60 bytes, which
    // become 64, so the whole workspace takes 128.
    const std::size_t part = align32(static_cast<std::size_t>(std::max(n - 1, 0)) * sizeof(float));
    ambi_compass_analysis_sorte_destroy(s);
    *s = new compass_sorte{part, part};
    return 2 * part;
}

void ambi_compass_analysis_sorte_destroy(compass_sorte** s) {
    if (!s) return;
    delete *s;
    *s = nullptr;
}

// Looks for the place where the remaining differences become uniform, as they do among noise
// eigenvalues. For 10, 9, 1, 1, 1 the differences are 1, 8, 0, 0, the tail variances about 11.2,
// 14.2 and 0, and the ratios 1.27, 0 and infinity, so the result is 2.
int ambi_compass_analysis_count_sources_sorte(const compass_sorte* s, float* work, const float* eigenvalues, int n,
                                              float* ratios) {
    if (n < 3) return 0;
    float* d = work;
    float* variance = work + s->diffBytes / sizeof(float);
    for (int i = 0; i + 1 < n; ++i) d[i] = eigenvalues[i] - eigenvalues[i + 1];
    for (int i = 0; i + 1 < n; ++i) {
        const float count = static_cast<float>(n - 1 - i);
        // The differences from i onward telescope, so their sum is the first eigenvalue of the
        // tail minus the last.
        const float mean = (eigenvalues[i] - eigenvalues[n - 1]) / count;
        float sum = 0.0f;
        for (int j = i; j + 1 < n; ++j) sum += (d[j] - mean) * (d[j] - mean);
        variance[i] = sum / count;
    }
    int best = 0;
    float least = std::numeric_limits<float>::infinity();
    for (int i = 0; i + 2 < n; ++i) {
        // The last ratio is forced to infinity because a single remaining difference has variance
        // 0 and would otherwise win. A zero variance below the fraction bar is ruled out the same
        // way. If no ratio is finite, best stays 0 and the count is 1.
        const float ratio =
            (i < n - 3 && variance[i] > 0.0f) ? variance[i + 1] / variance[i] : std::numeric_limits<float>::infinity();
        if (ratios) ratios[i] = ratio;
        if (ratio < least) {
            least = ratio;
            best = i;
        }
    }
    return 1 + best;
}

int* compass_rng_create(std::unique_ptr<int>& state) {
    if (!state) state = std::make_unique<int>(kRngSeed);
    return state.get();
}

void compass_rng_destroy(std::unique_ptr<int>& state) {
    state.reset();
}

int compass_rng_step(int* state) {
    // Schrage: 16807 s mod m without overflow, m = 127773 x 16807 + 2836.
    constexpr int kA = 16807, kM = 2147483647, kQ = 127773, kR = 2836;
    // With lo below 127773 and hi at most 16807, both products fit in an int. From the seed, hi is
    // 371 and lo is 79864, which gives 1341222092.
    const int hi = *state / kQ, lo = *state % kQ;
    int next = kA * lo - kR * hi;
    if (next <= 0) next += kM;
    *state = next;
    return next;
}

int compass_rng_value(int* state) {
    return (*state >> 6) & 0xFFFF;
}

// Reads before it steps, so the first draw comes from the seed itself: 47483647 gives 21035.
int compass_rng_next(int* state) {
    // The returned pattern is -1 as an int, outside the 0 to 65535 of real draws. A zero state is
    // refused because stepping it would reach 2147483647 and stay there.
    if (!state || *state == 0) return static_cast<int>(0xFFFFFFFFu);
    const int value = compass_rng_value(state);
    compass_rng_step(state);
    return value;
}

int compass_rng_fill(int* state, int* out, int n) {
    if (!state || *state == 0) return static_cast<int>(0xFFFFFFFFu);
    for (int i = 0; i < n; ++i) out[i] = compass_rng_next(state);
    return 0;
}
