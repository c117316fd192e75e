#pragma once

#include <cstddef>
#include <vector>

#include "core/complex.h"
#include "core/pinv_workspace.h"
#include "modules/scene/ambi_compass_param.h"
#include "modules/scene/compass_cache.h"
#include "modules/scene/scratch_stack.h"

// The synthesis half of the parametric upmixer. For every ERB band with sources it designs the least-squares
// decoder of the source signals from the nSH_in input channels, re-encodes them with the grid's harmonics at
// the output order and keeps the part of the input that they do not explain. With the balance of 1 used
// throughout, the first nSH_in output channels are the input and the channels above carry the re-encoded
// sources. Decoders of recurring direction sets are cached.

struct ambi_compass_synthesis_state {
    ambi_compass_synthesis_state() = default;
    ~ambi_compass_synthesis_state();  // also when an alloc runs out of memory half way
    ambi_compass_synthesis_state(const ambi_compass_synthesis_state&) = delete;
    ambi_compass_synthesis_state& operator=(const ambi_compass_synthesis_state&) = delete;

    int nBands = 0;
    int nSHIn = 0;
    int nSHOut = 0;
    int nSrcMax = 0;
    int gridSize = 0;
    const float* gridSH = nullptr;  // borrowed [gridSize][nSHOut], orthonormal, ACN
    struct {
        std::size_t As, Ds1, doaIdxCv, w, vSrc, vDiffuse;
    } workSize{};
    std::size_t listRoom = 0;  // bytes of a cache entry's direction list, rounded so that the decoder is aligned
    pinv_workspace* pinv = nullptr;
    compass_cache cache;  // direction list, then a decoder of nSrcMax rows of nSHOut floats
    std::vector<float> balance;
    std::vector<float> uncachedDecoder;  // for a direction list whose hash is 0, which the cache cannot key
};

/// Creates the record when *h is null, else reuses it, for nSHIn <= nSHOut. Returns the scratch request
/// (5 items). [set-up] Allocates; throws std::bad_alloc.
scratch_size ambi_compass_synthesis_alloc(ambi_compass_synthesis_state** h, int nBands, int nSHIn, int nSHOut,
                                          const float* gridSH, int gridSize);
void ambi_compass_synthesis_release(ambi_compass_synthesis_state** h);
/// Nothing: the synthesis keeps no signal state.
void ambi_compass_synthesis_reset(ambi_compass_synthesis_state* h);
/// One frame: in[k] points to the nSHIn values of filterbank band k, out[k] to its nSHOut values. A band
/// without energy or sources, or one whose two directions cannot be told apart, passes through with zeros
/// above. Allocates nothing.
void ambi_compass_synthesis_process_frame(ambi_compass_synthesis_state* h, scratch_stack* stack,
                                          const ambi_compass_param_state* param, const c32* const* in, c32* const* out);
