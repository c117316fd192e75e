/*
 * Renders each ERB band as a few directional sources plus a residual, raising the signal from
 * nSHIn to nSHOut channels. For each band a decoder extracts the source signals, the full-length
 * harmonics re-encode them, and a balance per filterbank band mixes the result with what the
 * sources leave unexplained. Decoders for two or more directions are cached across bands and
 * frames. Bands without energy or sources, and those where a step fails, are copied through. The
 * parameter record must already hold the frame's analysis, and allocation must come first.
 */
#include "modules/scene/ambi_compass_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace {

constexpr int kCacheEntries = 16;
constexpr int kScratchItems = 5;
constexpr float kFourPi = 4.0f * std::numbers::pi_v<float>;

std::size_t align32(std::size_t bytes) {
    return (bytes + 31u) & ~std::size_t{31};
}

// The channels above the input count are zeroed, not left as they were, so nSHOut must be at least
// nSHIn.
void pass_through(const ambi_compass_synthesis_state& h, const c32* const* in, c32* const* out, int first, int last) {
    for (int k = first; k < last; ++k) {
        std::copy_n(in[k], h.nSHIn, out[k]);
        std::fill(out[k] + h.nSHIn, out[k] + h.nSHOut, c32{});
    }
}

// The two-source decoder (1 / det) [[e, -d], [-d, e]] A^T; false when the directions cannot be told apart.
bool design_two(const ambi_compass_synthesis_state& h, const float* As, float* D) {
    const int nIn = h.nSHIn, stride = h.nSHOut;
    const float* a0 = As;
    const float* a1 = As + stride;
    const float e = static_cast<float>(nIn) / kFourPi;
    float d = 0.0f;
    for (int i = 0; i < nIn; ++i) d += a0[i] * a1[i];
    const float det = e * e - d * d;
    // The negated test also rejects NaN, and the second one a det so small that its reciprocal
    // overflows.
    if (!(det > 0.0f) || !std::isfinite(1.0f / det)) return false;
    for (int i = 0; i < nIn; ++i) {
        D[i] = (e * a0[i] - d * a1[i]) / det;
        D[stride + i] = (-d * a0[i] + e * a1[i]) / det;
    }
    return true;
}

// The decoder of the band's n >= 2 directions, from the cache or designed into it. Null when it cannot be
// made; then nothing of the band stays in the cache.
const float* decoder_for(ambi_compass_synthesis_state& h, BandScratch& scratch, const int* dirs, int n, const float* As,
                         float* uncached) {
    auto* packed = scratch.push<std::uint16_t>(h.workSize.doaIdxCv);
    if (!packed) return nullptr;
    compass_cache_pack_list(packed, dirs, n);
    const std::uint32_t key = compass_cache_hash_list(dirs, n);
    bool hit = false;
    std::byte* entry = compass_cache_find_or_claim(&h.cache, packed, key, &hit);
    scratch.pop(packed);
    if (!scratch.ok()) return nullptr;
    // The decoder follows the packed list inside the entry, at an offset rounded to 32 bytes.
    // Without an entry the shared fallback buffer is used; its content is needed only until this
    // band is done.
    float* D = entry ? reinterpret_cast<float*>(entry + h.listRoom) : uncached;
    if (hit) return D;

    bool made = true;
    if (n == 2) {
        made = design_two(h, As, D);
    } else {
        auto* w = scratch.push<float>(h.workSize.w);
        if (!w) return nullptr;
        ambi_pinv_compute(h.pinv, w, h.nSHIn, n, As, h.nSHOut, D);
        scratch.pop(w);
        made = scratch.ok();
    }
    // The entry was claimed before the design ran, so it must be given up here, or the next lookup
    // of these directions would hit an unusable decoder.
    if (!made && entry) {
        compass_cache_entry* claimed = compass_cache_find(&h.cache, key);
        if (claimed) *claimed = {0, kCompassNeverClaimed, claimed->data};
    }
    return made ? D : nullptr;
}

void synthesise_band(ambi_compass_synthesis_state& h, scratch_stack* stack, const ambi_compass_param_state& param,
                     int band, const c32* const* in, c32* const* out, float* uncached) {
    const int first = param.edges[band], last = param.edges[band + 1];
    const int n = param.nSrc[static_cast<std::size_t>(band)];
    // The analysis reports an energy of exactly 0 together with one random direction when the
    // newest frame is silent, so the energy is tested as well as the count.
    if (param.energy[static_cast<std::size_t>(band)] == 0.0f || n <= 0) return pass_through(h, in, out, first, last);

    const int nIn = h.nSHIn, nOut = h.nSHOut;
    const int* dirs = param.row(band);
    BandScratch scratch(stack);
    auto* As = scratch.push<float>(h.workSize.As);
    auto* Ds1 = scratch.push<float>(h.workSize.Ds1);
    if (!scratch.ok()) return pass_through(h, in, out, first, last);
    // Copies all nOut harmonics of each direction. Decoding uses the first nIn of them,
    // re-encoding uses the whole row, and that is where the added channels come from.
    for (int j = 0; j < n; ++j) std::copy_n(h.gridSH + static_cast<std::size_t>(dirs[j]) * nOut, nOut, As + j * nOut);

    const float* D = Ds1;
    if (n == 1) {
        // The squared length of the harmonics is nIn / (4 pi), so this scale makes the decoder
        // return 1 for a unit wave from the source's own direction.
        const float scale = kFourPi / static_cast<float>(nIn);
        for (int i = 0; i < nIn; ++i) Ds1[i] = As[i] * scale;
    } else {
        D = decoder_for(h, scratch, dirs, n, As, uncached);
        if (!D) return pass_through(h, in, out, first, last);
    }

    auto* s = scratch.push<c32>(h.workSize.vSrc);
    auto* diffuse = scratch.push<c32>(h.workSize.vDiffuse);
    if (!scratch.ok()) return pass_through(h, in, out, first, last);
    for (int k = first; k < last; ++k) {
        // The balance fades from residual only at 0, through both parts in full at 1, to sources
        // only at 2. At 1 the first nIn channels add up to the input again; at 0.5 the sources are
        // halved and the residual stays whole.
        const float g = h.balance[static_cast<std::size_t>(k)];
        c32* y = out[k];
        // s = D x, y = As^T s: the real matrices act on real and imaginary parts alike. The products are a few
        // hundred values per band, too small for a kernel call to pay.
        const c32* x = in[k];
        for (int j = 0; j < n; ++j) {
            const float* d = D + static_cast<std::size_t>(j) * nOut;
            c32 sum{};
            for (int i = 0; i < nIn; ++i) sum += d[i] * x[i];
            s[j] = sum;
        }
        std::fill_n(y, nOut, c32{});
        for (int j = 0; j < n; ++j) {
            const float* a = As + static_cast<std::size_t>(j) * nOut;
            const c32 sj = s[j];
            for (int c = 0; c < nOut; ++c) y[c] += a[c] * sj;
        }
        // Has to run before y is scaled, as the residual is measured against the full source
        // signal. It reads the input after y was overwritten, so out[k] must not overlap in[k].
        for (int i = 0; i < nIn; ++i) diffuse[i] = in[k][i] - y[i];
        const float direct = std::min(g, 1.0f);
        const float residual = g < 1.0f ? 1.0f : 2.0f - g;
        for (int c = 0; c < nOut; ++c) y[c] *= direct;
        for (int i = 0; i < nIn; ++i) y[i] += residual * diffuse[i];
    }
    scratch.pop(diffuse);
    scratch.pop(s);
    scratch.pop(Ds1);
    scratch.pop(As);
}

}  // namespace

// Builds a new record in a local owner and hands it over at the end; an existing record is resized
// in place. Either way the balances return to 1.
scratch_size ambi_compass_synthesis_alloc(ambi_compass_synthesis_state** handle, int nBands, int nSHIn, int nSHOut,
                                          const float* gridSH, int gridSize) {
    std::unique_ptr<ambi_compass_synthesis_state> made;
    if (!*handle) made = std::make_unique<ambi_compass_synthesis_state>();
    ambi_compass_synthesis_state& h = made ? *made : **handle;
    h.nBands = nBands;
    h.nSHIn = nSHIn;
    h.nSHOut = nSHOut;
    // The same bound as in the analysis, nSHIn / 2, so each count it reports fits the buffers
    // sized here.
    h.nSrcMax = nSHIn / 2;
    h.gridSize = gridSize;
    h.gridSH = gridSH;
    const auto srcMax = static_cast<std::size_t>(h.nSrcMax), nOut = static_cast<std::size_t>(nSHOut);
    const std::size_t pinvBytes = ambi_pinv_alloc(&h.pinv, nSHIn, h.nSrcMax, nSHOut);
    h.workSize = {
        .As = align32(srcMax * nOut * sizeof(float)),
        .Ds1 = align32(nOut * sizeof(float)),
        .doaIdxCv = align32(compass_cache_list_bytes(h.nSrcMax)),
        .w = align32(pinvBytes),
        .vSrc = align32(srcMax * sizeof(c32)),
        .vDiffuse = align32(static_cast<std::size_t>(nSHIn) * sizeof(c32)),
    };
    h.listRoom = align32(compass_cache_list_bytes(h.nSrcMax));
    compass_cache_init(&h.cache, kCacheEntries, h.listRoom + align32(srcMax * nOut * sizeof(float)));
    h.balance.assign(static_cast<std::size_t>(nBands), 1.0f);
    // Allocated up front so that a band without a cache entry has room for its decoder without
    // allocating during a frame.
    h.uncachedDecoder.assign(srcMax * nOut, 0.0f);

    const auto& w = h.workSize;
    scratch_size request;
    // As and Ds1 stay for the whole band. The packed list, the pseudo-inverse workspace and the
    // pair of signal vectors follow one another, so only the largest of the three counts.
    request.bytes = w.As + w.Ds1 + std::max({w.w, w.vSrc + w.vDiffuse, w.doaIdxCv});
    request.items = kScratchItems;
    if (made) *handle = made.release();
    return request;
}

ambi_compass_synthesis_state::~ambi_compass_synthesis_state() {
    ambi_pinv_release(&pinv);
}

void ambi_compass_synthesis_release(ambi_compass_synthesis_state** h) {
    if (!h || !*h) return;
    delete *h;
    *h = nullptr;
}

// Nothing to clear: no signal is carried from frame to frame, and cached decoders depend on the
// directions alone.
void ambi_compass_synthesis_reset(ambi_compass_synthesis_state*) {}

void ambi_compass_synthesis_process_frame(ambi_compass_synthesis_state* h, scratch_stack* stack,
                                          const ambi_compass_param_state* param, const c32* const* in,
                                          c32* const* out) {
    if (!h || !param) return;
    float* uncached = h->uncachedDecoder.data();
    for (int b = 0; b + 1 < param->nERBBands; ++b) synthesise_band(*h, stack, *param, b, in, out, uncached);
    // Runs once after the last band, so entries age by frames, not by bands.
    compass_cache_age(&h->cache);
}
