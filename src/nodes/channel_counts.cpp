/*
 * Converts between orders and channel counts, and packs three bit fields into a layout code, by
 * plain arithmetic with no shared state.
 */
#include "nodes/channel_counts.h"

namespace {

constexpr int kCountBits = 0xfff;
constexpr int kVariantBits = 0xff;
constexpr int kExtraBits = 0x3f;
constexpr int kVariantShift = 12;
constexpr int kExtraShift = 20;

}  // namespace

int OrderFromChannelCount(int nSH) {
    if (nSH < 1 || nSH > kMaxChannels) return 0;
    // For 10 channels, 4 and 9 fit but 16 does not, so the order is 2. Counts 1 to 3 give 0, the
    // same value as a refusal.
    int order = 0;
    while ((order + 2) * (order + 2) <= nSH) ++order;
    return order;
}

int ChannelCountFromOrder(int order) {
    if (order < 0 || order > kMaxOrder) return 0;
    return (order + 1) * (order + 1);
}

int OrderFromSquareChannelCount(int nSH) {
    for (int order = 1; order <= 5; ++order)
        if ((order + 1) * (order + 1) == nSH) return order;
    return 1;
}

int GetLayoutChannelCount(LayoutCode code) {
    return code & kCountBits;
}

int GetLayoutVariant(LayoutCode code) {
    return (code >> kVariantShift) & kVariantBits;
}

int GetLayoutExtra(LayoutCode code) {
    return (code >> kExtraShift) & kExtraBits;
}

// Each part is masked before it is shifted, so an oversized one wraps instead of spilling into its
// neighbour: count 4096 becomes 0. Count 2 with variant 1 gives 2 + 4096 = 4098.
LayoutCode MakeLayoutCode(int count, int variant, int extra) {
    return (count & kCountBits) | ((variant & kVariantBits) << kVariantShift) | ((extra & kExtraBits) << kExtraShift);
}
