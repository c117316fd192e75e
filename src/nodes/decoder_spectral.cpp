/*
 * Decodes ambisonic frames to loudspeakers with a spectral module whose directions, matrices and
 * max-rE switches depend on the layout and order. Some layouts carry virtual loudspeakers, decoded
 * like real ones into queues of their own and then folded into the real outputs by the gains in
 * map_. Reconfigure sets defaults, lets ApplyLayout override them, builds the map for pole layouts
 * and sizes the queues. Virtual loudspeakers must hold the highest module indices, because
 * RealCount subtracts their number from the module's count to separate the two kinds.
 */
#include "nodes/decoder_spectral.h"

#include <algorithm>
#include <cmath>

#include "modules/decoding/ambi_dec.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/direction_presets.h"
#include "spatial/layout_tables.h"

namespace ambisonics {

namespace {

// The limit is strict: 89.5 degrees counts as a pole, 89 does not.
constexpr float kPoleThresholdDeg = 89.0f;
constexpr float kTopPoleGain = 1.0f;
constexpr float kBottomPoleGain = 0.5f;

/// The layouts whose hand-tuned matrices or max-rE choices depend on the order.
struct LayoutMatrices {
    const float* low = nullptr;   // range 0, [count][(order+1)^2]
    const float* high = nullptr;  // range 1
    bool maxReOff = false;
};

// Picks by layout code and order. An empty result leaves AllRAD in both ranges with max-rE on, as
// for layout 5 at order 4; from order 5 the same layout switches max-rE off. Layout 16389 at order
// 1 is the case with different matrices for the low and the high range.
LayoutMatrices layout_matrices(int code, int order) {
    const bool highOrder = order >= 5;
    switch (code) {
        case 2:
            if (order == 1) return {fixed_decoder_2ls_o1.data(), fixed_decoder_2ls_o1.data()};
            return {};
        case 5:
            if (order == 1) return {fixed_decoder_5ls_o1.data(), fixed_decoder_5ls_o1.data()};
            if (order == 2) return {fixed_decoder_5ls_o2.data(), fixed_decoder_5ls_o2.data()};
            if (order == 3) return {fixed_decoder_5ls_o3.data(), fixed_decoder_5ls_o3.data()};
            return {nullptr, nullptr, highOrder};
        case 4101:
            return {nullptr, nullptr, order == 1 || highOrder};
        case 16389:
            if (order == 1) return {fixed_decoder_5ls_o1_lf.data(), fixed_decoder_5ls_o1_hf.data(), true};
            if (order == 2) return {fixed_decoder_5ls_o2.data(), fixed_decoder_5ls_o2.data()};
            if (order == 3) return {fixed_decoder_5ls_o3.data(), fixed_decoder_5ls_o3.data()};
            return {nullptr, nullptr, highOrder};
        default:
            return {};
    }
}

}  // namespace

DecoderSpectral::DecoderSpectral() {
    ambi_dec_alloc(&module_);
}

DecoderSpectral::~DecoderSpectral() {
    ambi_dec_release(&module_);
}

int DecoderSpectral::GetLatency() const {
    return ambi_dec_get_processing_delay(module_) + ambi_dec_get_frame_size(module_);
}

int DecoderSpectral::RealCount() const {
    return ambi_dec_get_num_loudspeakers(module_) - static_cast<int>(virtual_.size());
}

float DecoderSpectral::GetAzimuth(int index) const {
    return index >= 0 && index < RealCount() ? ambi_dec_get_loudspeaker_azi(module_, index) : 0.0f;
}

float DecoderSpectral::GetElevation(int index) const {
    return index >= 0 && index < RealCount() ? ambi_dec_get_loudspeaker_elev(module_, index) : 0.0f;
}

void DecoderSpectral::Reconfigure() {
    const int code = state_.layout;
    const int order = state_.order;
    // A layout or order out of range leaves the flag up and the old configuration untouched.
    if (code < 1 || order < 1 || order > kMaxOrder) return;
    state_.reconfigure = false;
    const int n = std::min(ambi_dec_get_max_num_loudspeakers(module_), GetLayoutChannelCount(code));
    const int nSH = ChannelCountFromOrder(order);

    ambi_dec_set_master_order(module_, order);
    ambi_dec_set_order_all_bands(module_, order);
    ambi_dec_set_norm(module_, 2);
    // Starting directions, which remain in use for a layout that the table does not list.
    ambi_dec_load_preset(module_, PRESET_TDESIGN_24);
    ambi_dec_set_num_loudspeakers(module_, n);
    ambi_dec_set_binauralise(module_, 0);
    for (int range = 0; range < 2; ++range) ambi_dec_set_dec_method(module_, range, SPK_METHOD_ALLRAD);
    ambi_dec_set_dec_norm_type(module_, 0, DECODER_NORM_AMPLITUDE);
    ambi_dec_set_dec_norm_type(module_, 1, DECODER_NORM_ENERGY);

    // What a former layout left behind has to go before ApplyLayout, which only adds to or
    // overrides these defaults.
    virtual_.clear();
    map_.clear();
    poleFill_ = false;
    topPoleGain_ = kTopPoleGain;
    bottomPoleGain_ = kBottomPoleGain;
    customLow_.clear();
    customHigh_.clear();
    for (int range = 0; range < 2; ++range) ambi_dec_set_max_re(module_, range, 1);

    ApplyLayout(n);

    ambi_dec_set_sample_rate(module_, state_.sampleRate);
    // For a pole layout this replaces what ApplyLayout put in map_; other layouts keep the gains
    // of their fixed fold-down.
    if (poleFill_) BuildFoldDownMap();
    // One queue per output plus one per virtual loudspeaker: 5 outputs with both poles take 7.
    adapter_.Configure(nSH, n + static_cast<int>(virtual_.size()), ambi_dec_get_frame_size(module_));
    hostOut_.assign(adapter_.OutputCount(), nullptr);
    Reset();
}

void DecoderSpectral::ApplyLayout(int n) {
    const int code = state_.layout;
    const int order = state_.order;
    if (const LayoutDirections* entry = find_layout(spectral_decoder_layouts(), code)) {
        if (entry->preset != 0) {
            ambi_dec_load_preset(module_, entry->preset);
        } else if (!entry->listed.empty()) {
            ambi_dec_set_num_loudspeakers(module_, entry->listed.size());
            for (int l = 0; l < entry->listed.size(); ++l) {
                ambi_dec_set_loudspeaker_azi(module_, l, entry->listed.azimuth(l));
                ambi_dec_set_loudspeaker_elev(module_, l, entry->listed.elevation(l));
            }
        }
        virtual_.assign(entry->virtual_speakers.begin(), entry->virtual_speakers.end());
        poleFill_ = entry->pole_fill;
        if (poleFill_) AddPoleVirtualSpeakers();
    }
    for (const FoldEntry& e : fixed_fold_down(code, order)) SetMap(e.target, e.source, e.gain);

    const int nSH = ChannelCountFromOrder(order);
    // Read after the poles are in, since a matrix needs a row for each module loudspeaker: 5
    // loudspeakers at order 2 take 5 * 9 = 45 values.
    const int count = ambi_dec_get_num_loudspeakers(module_);
    const LayoutMatrices m = layout_matrices(code, order);
    if (code == 1) {
        // Mono: the omnidirectional channel alone, at every order.
        customLow_.assign(nSH, 0.0f);
        customLow_[0] = 1.0f;
        customHigh_ = customLow_;
    } else if (m.low) {
        customLow_.assign(m.low, m.low + static_cast<std::size_t>(count) * nSH);
        customHigh_.assign(m.high, m.high + static_cast<std::size_t>(count) * nSH);
    }
    if (m.maxReOff)
        for (int range = 0; range < 2; ++range) ambi_dec_set_max_re(module_, range, 0);
    (void)n;
}

// Keeps map_ sorted by source, then target, without duplicates: a repeated pair overwrites the
// earlier gain.
void DecoderSpectral::SetMap(int target, int source, float gain) {
    const auto key = [](const FoldEntry& e) { return std::pair(e.source, e.target); };
    const FoldEntry entry{target, source, gain};
    const auto it = std::lower_bound(map_.begin(), map_.end(), entry,
                                     [&](const FoldEntry& a, const FoldEntry& b) { return key(a) < key(b); });
    if (it != map_.end() && key(*it) == key(entry))
        it->gain = gain;
    else
        map_.insert(it, entry);
}

bool DecoderSpectral::ModuleNeedsInit() const {
    return ambi_dec_get_init_status(module_) == INIT_STATUS_NEEDS_INIT;
}

// The matrices are handed over ahead of each rebuild, so that the module builds with them; empty
// ones leave the method chosen in Reconfigure in force.
void DecoderSpectral::RebuildModule() {
    if (!customLow_.empty()) ambi_dec_set_custom_decoder(module_, 0, customLow_.data());
    if (!customHigh_.empty()) ambi_dec_set_custom_decoder(module_, 1, customHigh_.data());
    ambi_dec_rebuild(module_);
}

void DecoderSpectral::ResetFilterbank() {
    ambi_dec_reset_filterbank(module_);
}

// Looks at virtual loudspeakers as well, so calling AddTopVirtualSpeaker twice adds just one.
bool DecoderSpectral::HasTopSpeaker() const {
    const int count = ambi_dec_get_num_loudspeakers(module_);
    for (int l = 0; l < count; ++l)
        if (ambi_dec_get_loudspeaker_elev(module_, l) > kPoleThresholdDeg) return true;
    return false;
}

bool DecoderSpectral::HasBottomSpeaker() const {
    const int count = ambi_dec_get_num_loudspeakers(module_);
    for (int l = 0; l < count; ++l)
        if (ambi_dec_get_loudspeaker_elev(module_, l) < -kPoleThresholdDeg) return true;
    return false;
}

// Appends at the end, which keeps the virtual indices highest. A full module gets no addition, and
// the Find method for that pole then returns -1.
void DecoderSpectral::AddVirtualSpeaker(float elevation) {
    const int count = ambi_dec_get_num_loudspeakers(module_);
    if (count >= ambi_dec_get_max_num_loudspeakers(module_)) return;
    ambi_dec_set_num_loudspeakers(module_, count + 1);
    ambi_dec_set_loudspeaker_azi(module_, count, 0.0f);
    ambi_dec_set_loudspeaker_elev(module_, count, elevation);
    virtual_.push_back(count);
}

void DecoderSpectral::AddTopVirtualSpeaker() {
    if (!HasTopSpeaker()) AddVirtualSpeaker(90.0f);
}

void DecoderSpectral::AddBottomVirtualSpeaker() {
    if (!HasBottomSpeaker()) AddVirtualSpeaker(-90.0f);
}

void DecoderSpectral::AddPoleVirtualSpeakers() {
    AddTopVirtualSpeaker();
    AddBottomVirtualSpeaker();
}

int DecoderSpectral::FindVirtualSpeaker(bool top) const {
    const int real = RealCount();
    for (int v : virtual_) {
        if (v < real) continue;
        const float el = ambi_dec_get_loudspeaker_elev(module_, v);
        if (top ? el > kPoleThresholdDeg : el < -kPoleThresholdDeg) return v;
    }
    return -1;
}

int DecoderSpectral::FindTopVirtualSpeaker() const {
    return FindVirtualSpeaker(true);
}
int DecoderSpectral::FindBottomVirtualSpeaker() const {
    return FindVirtualSpeaker(false);
}

// Closes the gap by moving later loudspeakers down one. With 5 real loudspeakers and virtual_ {5,
// 6}, removing 5 copies the direction of 6 into 5, and dropping the last entry leaves {5}. This
// holds only while virtual_ ascends without gaps and index is one of its entries.
void DecoderSpectral::RemoveVirtualSpeaker(int index) {
    const int count = ambi_dec_get_num_loudspeakers(module_);
    for (int l = index; l + 1 < count; ++l) {
        ambi_dec_set_loudspeaker_azi(module_, l, ambi_dec_get_loudspeaker_azi(module_, l + 1));
        ambi_dec_set_loudspeaker_elev(module_, l, ambi_dec_get_loudspeaker_elev(module_, l + 1));
    }
    ambi_dec_set_num_loudspeakers(module_, count - 1);
    virtual_.pop_back();
    // The removed loudspeaker's entries go; the later loudspeakers' entries
    // follow them to their new index.
    std::erase_if(map_, [&](const FoldEntry& e) { return e.source == index || e.target == index; });
    // Lowering the higher indices by one keeps their relative order, so map_ stays sorted for
    // SetMap.
    for (FoldEntry& e : map_) {
        if (e.source > index) --e.source;
        if (e.target > index) --e.target;
    }
}

void DecoderSpectral::RemoveTopVirtualSpeaker() {
    if (const int v = FindTopVirtualSpeaker(); v >= 0) RemoveVirtualSpeaker(v);
}

void DecoderSpectral::RemoveBottomVirtualSpeaker() {
    if (const int v = FindBottomVirtualSpeaker(); v >= 0) RemoveVirtualSpeaker(v);
}

// Gives each virtual pole's signal to the real loudspeakers nearest to it in elevation, in equal
// parts. With five loudspeakers at 0 degrees and two at 30, the top distance is 60, so the two get
// 1.0 / 2 = 0.5 each; the bottom distance is 90, so the five get 0.5 / 5 = 0.1 each.
void DecoderSpectral::BuildFoldDownMap() {
    map_.clear();
    const int top = FindTopVirtualSpeaker();
    const int bottom = FindBottomVirtualSpeaker();
    const int real = RealCount();
    for (int k = 0; k < real; ++k) SetMap(k, k, 1.0f);
    float dTop = 180.0f, dBottom = 180.0f;
    for (int k = 0; k < real; ++k) {
        const float el = ambi_dec_get_loudspeaker_elev(module_, k);
        dTop = std::min(dTop, 90.0f - el);
        dBottom = std::min(dBottom, el + 90.0f);
    }
    // A real loudspeaker on a pole matches nothing: no share of a virtual one
    // there.
    if (dTop == 0.0f) dTop = -1.0f;
    if (dBottom == 0.0f) dBottom = -1.0f;
    int nTop = 0, nBottom = 0;
    for (int k = 0; k < real; ++k) {
        const float el = ambi_dec_get_loudspeaker_elev(module_, k);
        // Exact comparison works because both sides come from the same expression on the same
        // elevation. Loudspeakers at even slightly different heights do not share a pole.
        nTop += 90.0f - el == dTop;
        nBottom += el + 90.0f == dBottom;
    }
    for (int k = 0; k < real; ++k) {
        const float el = ambi_dec_get_loudspeaker_elev(module_, k);
        if (top >= 0 && 90.0f - el == dTop)
            SetMap(k, top, (nTop ? 1.0f / static_cast<float>(nTop) : 1.0f) * topPoleGain_);
        if (bottom >= 0 && el + 90.0f == dBottom)
            SetMap(k, bottom, (nBottom ? 1.0f / static_cast<float>(nBottom) : 1.0f) * bottomPoleGain_);
    }
}

void DecoderSpectral::SetDirection(int index, float azimuth, float elevation, float) {
    // A hand-tuned matrix belongs to fixed positions, so moves are dropped.
    if (!customLow_.empty() || !customHigh_.empty()) return;
    if (!std::isfinite(azimuth) || std::isnan(elevation)) return;
    // Noted before a pole can be removed. The map is rebuilt even if none is, since the move can
    // change which loudspeakers are nearest. A removed pole does not return when the loudspeaker
    // moves away again, only at the next Reconfigure.
    const bool had = poleFill_ && (FindTopVirtualSpeaker() >= 0 || FindBottomVirtualSpeaker() >= 0);
    if (index < 0 || index >= RealCount()) return;
    ambi_dec_set_loudspeaker_azi(module_, index, azimuth);
    ambi_dec_set_loudspeaker_elev(module_, index, elevation);
    if (elevation > kPoleThresholdDeg) RemoveTopVirtualSpeaker();
    if (elevation < -kPoleThresholdDeg) RemoveBottomVirtualSpeaker();
    if (had) BuildFoldDownMap();
}

// Scaling runs first, over the whole map, so that the shares added in the second pass are not
// scaled by the output's own gain. The second pass takes only virtual sources that have a buffer
// within nOut.
void DecoderSpectral::FoldDown(float* const* frameOut, int nOut) const {
    const int frame = ambi_dec_get_frame_size(module_);
    const int real = RealCount();
    for (const FoldEntry& e : map_) {
        if (e.source != e.target || e.target >= real || e.target >= nOut || e.gain == 1.0f) continue;
        std::for_each(frameOut[e.target], frameOut[e.target] + frame, [g = e.gain](float& x) { x *= g; });
    }
    for (const FoldEntry& e : map_) {
        if (e.source == e.target || e.target >= real || e.target >= nOut || e.source < real || e.source >= nOut)
            continue;
        const float* src = frameOut[e.source];
        float* dst = frameOut[e.target];
        if (e.gain == 1.0f)
            for (int i = 0; i < frame; ++i) dst[i] += src[i];
        else
            for (int i = 0; i < frame; ++i) dst[i] += e.gain * src[i];
    }
}

float* const* DecoderSpectral::FrameOutputs(float* const* out) {
    // The virtual loudspeakers' queues have no host buffer: they are folded into the real outputs.
    const int real = std::min(GetChannelCount(), adapter_.OutputCount() - static_cast<int>(virtual_.size()));
    std::fill(hostOut_.begin(), hostOut_.end(), nullptr);
    std::copy_n(out, std::max(0, real), hostOut_.begin());
    return hostOut_.data();
}

void DecoderSpectral::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    // The virtual loudspeakers' buffers lie behind the real ones in out, which is where FoldDown
    // reads them.
    ambi_dec_process_frame(module_, in, out, nIn, nOut, ambi_dec_get_frame_size(module_));
    if (!virtual_.empty() && !map_.empty()) FoldDown(out, nOut);
}

}  // namespace ambisonics
