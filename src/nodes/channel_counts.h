#pragma once

#include "orbelane/Types.h"

// Conversions between ambisonic orders, channel counts and layout codes. The module object's slots of the
// same names call these.

/// The highest ambisonic order the module processes.
inline constexpr int kMaxOrder = 7;
/// The highest sample rate a node takes, Hz. Delay lines sized from the rate would otherwise ask for more
/// memory than a machine has at the absurd rates a host may pass.
inline constexpr int kMaxSampleRateHz = 768000;
/// True for a rate a node takes: 1 Hz to kMaxSampleRateHz.
inline constexpr bool SampleRateUsable(int rate) {
    return rate > 0 && rate <= kMaxSampleRateHz;
}
/// (kMaxOrder + 1)^2.
inline constexpr int kMaxChannels = 64;

/// The largest order N with (N + 1)^2 <= nSH for nSH from 1 to 64; 0 (refused) for any other count.
int OrderFromChannelCount(int nSH);

/// (order + 1)^2 for orders 0 to 7; 0 (refused) for any other order.
int ChannelCountFromOrder(int order);

/// Orders 1 to 5 for the square counts 4, 9, 16, 25 and 36; 1 for any other count.
int OrderFromSquareChannelCount(int nSH);

/// code & 0xfff.
int GetLayoutChannelCount(LayoutCode code);

/// (code >> 12) & 0xff.
int GetLayoutVariant(LayoutCode code);

/// (code >> 20) & 0x3f.
int GetLayoutExtra(LayoutCode code);

/// count & 0xfff | (variant & 0xff) << 12 | (extra & 0x3f) << 20.
LayoutCode MakeLayoutCode(int count, int variant, int extra);
