#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/complex.h"
#include "modules/scene/ambi_compass_param.h"
#include "modules/scene/compass_cache.h"
#include "modules/scene/compass_doa.h"
#include "modules/scene/scratch_stack.h"

// The analysis half of the parametric upmixer. Once per frame it takes the filterbank bands of an ambisonic
// input (nSH channels, ACN, N3D), groups them into ERB bands and, per ERB band, estimates how many sources
// are present and where: a covariance smoothed over three frames and centred on the previous one, its
// eigendecomposition, the diffuseness, a source count from the eigenvalues, a MUSIC grid search and the merge
// of directions closer than the band's order resolves. Work buffers come from the scratch stack; merged
// direction lists are cached. A band whose covariance is not finite, whose eigenproblem fails or whose
// directions coincide passes through (no sources) and leaves nothing in the cache.

/// Sizes of the source-count workspace: differences and variances of n - 1 values each.
struct compass_sorte {
    std::size_t diffBytes;
    std::size_t varBytes;
};

struct ambi_compass_analysis_state {
    ambi_compass_analysis_state() = default;
    ~ambi_compass_analysis_state();  // also when an alloc runs out of memory half way
    ambi_compass_analysis_state(const ambi_compass_analysis_state&) = delete;
    ambi_compass_analysis_state& operator=(const ambi_compass_analysis_state&) = delete;

    int nSH = 0;
    int nSrcMax = 0;
    int gridSize = 0;
    const float* gridXYZ = nullptr;  // borrowed [gridSize][3]
    struct {
        std::size_t doaIdxRaw, V, lambda, CxAnl, eigWork, eigRWork, sorteWork, doaWork, doaIdxRawCv, doaXYZ, doaXYZNew,
            wElim, wFind;
    } workSize{};
    compass_cache cache;  // raw direction list, then its merged list
    compass_doa_search* search = nullptr;
    compass_sorte* sorte = nullptr;
    std::unique_ptr<int> rng;
    int nERBBands = 0;
    std::size_t slotLength = 0;  // complex values per packed covariance slot
    std::vector<c32> covariances;
    c32* cx[3] = {};  // frames t, t - 1, t - 2
};

/// Creates the record when *h is null, else reuses it, for nSH >= 4 input channels and a grid with harmonics
/// of row length gridRowLength >= nSH. Returns the scratch request (7 items). [set-up] Allocates; throws
/// std::bad_alloc. Call ambi_compass_analysis_reset after it.
scratch_size ambi_compass_analysis_alloc(ambi_compass_analysis_state** h, int nERBBands, int nSH, const float* gridXYZ,
                                         const float* gridSH, int gridSize, int gridRowLength);
void ambi_compass_analysis_release(ambi_compass_analysis_state** h);
/// Zeroes the covariances of the last three frames.
void ambi_compass_analysis_reset(ambi_compass_analysis_state* h, ambi_compass_param_state* param);
/// Analyses one frame: bands[k] points to the nSH values of filterbank band k, bandOrders[k] its order (at
/// most the input order). Writes energy, source count and directions of every ERB band. Allocates nothing.
void ambi_compass_analysis_process_frame(ambi_compass_analysis_state* h, scratch_stack* stack,
                                         ambi_compass_param_state* param, const c32* const* bands,
                                         const int* bandOrders);

/// Diffuseness of descending eigenvalues with this sum, over the first (order + 1)^2 of them: 1 - the mean
/// absolute deviation from their mean over its largest value; 1 when the sum is not above 0 or there is one.
float ambi_compass_analysis_diffuseness(const float* eigenvalues, float sum, int order);
/// Sources by the largest gap of the log eigenvalues (descending): the index below the gap, 0 when no gap is
/// above 0, n itself when the sum is below 1e-4 or n <= 1. Writes the n - 1 gaps when asked.
int ambi_compass_analysis_count_sources_gap(const float* eigenvalues, float sum, int n, float* gaps);
/// Makes the record for n eigenvalues and returns its work bytes. [set-up] Allocates.
std::size_t ambi_compass_analysis_sorte_create(compass_sorte** s, int n);
void ambi_compass_analysis_sorte_destroy(compass_sorte** s);
/// Sources by SORTE on n descending eigenvalues: 1 + the first index of least variance ratio; 0 for n < 3.
/// Writes the n - 2 ratios when asked.
int ambi_compass_analysis_count_sources_sorte(const compass_sorte* s, float* work, const float* eigenvalues, int n,
                                              float* ratios);

/// The Park-Miller minimal standard generator of the directions given to silent bands.
int* compass_rng_create(std::unique_ptr<int>& state);  ///< makes it when absent and seeds it with 47483647
void compass_rng_destroy(std::unique_ptr<int>& state);
int compass_rng_step(int* state);   ///< state := state x 16807 mod (2^31 - 1), exactly
int compass_rng_value(int* state);  ///< (state >> 6) & 0xFFFF
/// The value of the state, then one step; 0xFFFFFFFF (and no step) for a missing or zero state.
int compass_rng_next(int* state);
/// n successive values; 0, or 0xFFFFFFFF for a missing or zero state.
int compass_rng_fill(int* state, int* out, int n);
