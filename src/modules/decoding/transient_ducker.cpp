/*
 * Keeps two energy envelopes for each band and channel pair and turns their ratio into a gain that
 * divides every sample between two outputs. The envelopes persist across calls, so consecutive
 * blocks must arrive in time order, and the object must have been created successfully before
 * processing.
 */
#include "modules/decoding/transient_ducker.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr float kEps = 2.23e-9f;
constexpr float kSteadyRatio = 4.0f;  // the slow envelope counts four times against the fast one
}  // namespace

struct ducker {
    int n_ch = 0;
    int n_bands = 0;
    std::vector<float> fast;  // [band][ch]
    std::vector<float> slow;  // [band][ch]
};

void ducker_create(ducker** h, int n_ch, int n_bands) {
    *h = nullptr;
    if (n_ch < 1 || n_bands < 1) return;
    auto d = std::make_unique<ducker>();
    d->n_ch = n_ch;
    d->n_bands = n_bands;
    d->fast.assign(static_cast<std::size_t>(n_ch) * n_bands, 0.0f);
    d->slow.assign(d->fast.size(), 0.0f);
    *h = d.release();
}

void ducker_destroy(ducker** h) {
    delete *h;
    *h = nullptr;
}

void ducker_process(ducker* h, const c32* X, int slots, float alpha, float beta, c32* steady, c32* transient) {
    const std::size_t pairs = h->fast.size();
    for (std::size_t p = 0; p < pairs; ++p) {
        float& e = h->fast[p];
        float& s = h->slow[p];
        for (int t = 0; t < slots; ++t) {
            const std::size_t i = p * slots + t;
            e = std::max(alpha * e, std::norm(X[i]));
            // On an onset after silence with beta 0.995, s becomes 0.005 e and g about 0.02, so
            // 98% goes to the transient output.
            s = std::min((1.0f - beta) * e + beta * s, e);
            const float g = std::min(1.0f, kSteadyRatio * s / (e + kEps));
            if (steady) steady[i] = g * X[i];
            if (transient) transient[i] = (1.0f - g) * X[i];
        }
    }
}
