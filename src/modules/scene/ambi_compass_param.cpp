/*
 * Creates, clears and frees the per-band record that the analysis fills and the synthesis reads.
 */
#include "modules/scene/ambi_compass_param.h"

#include <algorithm>
#include <memory>

void ambi_compass_param_alloc(ambi_compass_param_state** param, int nERBBands, int nSrcMax, const int* edges) {
    std::unique_ptr<ambi_compass_param_state> made;
    if (!*param) made = std::make_unique<ambi_compass_param_state>();
    ambi_compass_param_state& p = made ? *made : **param;
    // Edges enclose bands, so 5 edges give 4 bands; the max keeps a count of 0 from wrapping
    // around.
    const auto bands = static_cast<std::size_t>(std::max(nERBBands - 1, 0));
    p.energy.assign(bands, 0.0f);
    p.nSrc.assign(bands, 0);
    p.directions.assign(bands * static_cast<std::size_t>(std::max(nSrcMax, 0)), 0);
    p.nERBBands = nERBBands;
    p.nSrcMax = nSrcMax;
    p.edges = edges;
    // Ownership passes on only after the arrays exist, so an exception leaves *param null.
    if (made) *param = made.release();
}

void ambi_compass_param_release(ambi_compass_param_state** param) {
    if (!param) return;
    delete *param;
    *param = nullptr;
}

void ambi_compass_param_reset(ambi_compass_param_state* param) {
    std::fill(param->energy.begin(), param->energy.end(), 0.0f);
    std::fill(param->nSrc.begin(), param->nSrc.end(), 0);
    std::fill(param->directions.begin(), param->directions.end(), 0);
}
