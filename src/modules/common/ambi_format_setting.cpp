/*
 * Keeps a channel order and normalisation compatible with the ambisonic order and applies them to
 * audio. The frame converters act in place on the stored codes, while the routing expresses the
 * output conversion as row indices and gains without touching samples. The converters do not check
 * the codes against the order, so follow_order has to run after the order changes.
 */
#include "modules/common/ambi_format_setting.h"

#include <algorithm>
#include <numbers>
#include <numeric>

#include "spatial/ambi_format_conversion.h"
#include "spatial/spherical_harmonics.h"

namespace {

// The conversion routines take the settings' codes minus one.
constexpr int conversion_code(int setting) {
    return setting - 1;
}

}  // namespace

void AmbiFormatSetting::set_channel_order(int code, bool firstOrder) {
    if (code == kOrderFuma && !firstOrder) return;
    channelOrder_ = code;
}

void AmbiFormatSetting::set_normalisation(int code, bool firstOrder) {
    if (code == kNormFuma && !firstOrder) return;
    normalisation_ = code;
}

// Returning to first order later does not bring FuMa back.
void AmbiFormatSetting::follow_order(bool firstOrder) {
    if (firstOrder) return;
    if (channelOrder_ == kOrderFuma) channelOrder_ = kOrderAcn;
    if (normalisation_ == kNormFuma) normalisation_ = kNormSn3d;
}

void AmbiFormatSetting::to_acn_n3d(float* frame, int order, int len) const {
    // ACN with N3D meets neither condition, so the frame stays as it is.
    if (channelOrder_ == kOrderFuma) hoa_convert_channel_order(frame, order, len, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    if (normalisation_ == kNormSn3d || normalisation_ == kNormFuma) {
        hoa_convert_normalisation(frame, order, len, conversion_code(normalisation_), SHCONV_NORM_N3D);
    }
}

void AmbiFormatSetting::from_acn_n3d(float* frame, int order, int len) const {
    if (channelOrder_ == kOrderFuma) hoa_convert_channel_order(frame, order, len, SHCONV_ORDER_ACN, SHCONV_ORDER_FUMA);
    if (normalisation_ == kNormSn3d || normalisation_ == kNormFuma) {
        hoa_convert_normalisation(frame, order, len, SHCONV_NORM_N3D, conversion_code(normalisation_));
    }
}

void AmbiFormatSetting::from_acn_n3d_routing(int order, std::span<int> source, std::span<float> gain) const {
    const int channels = sh_count(order);
    std::iota(source.begin(), source.begin() + channels, 0);
    std::fill_n(gain.begin(), channels, 1.0f);
    // Order 0 has one channel, so entries 1 to 3 written below would lie outside the channels in
    // use.
    if (order <= 0) return;
    if (channelOrder_ == kOrderFuma) {
        // FuMa's W, X, Y, Z are ACN rows 0, 3, 1, 2.
        source[1] = 3;
        source[2] = 1;
        source[3] = 2;
        // At order 2 this silences channels 4 to 8; at order 1 the range is empty.
        std::fill(source.begin() + std::min(channels, 4), source.begin() + channels, -1);
    }
    // The scaling follows the reordering, as in from_acn_n3d: by the channel's place in the output.
    if (normalisation_ == kNormSn3d) {
        // Degree n fills channels n^2 to n^2 + 2n, so degree 2 covers 4 to 8.
        for (int n = 0; n <= order; ++n) std::fill_n(gain.begin() + n * n, 2 * n + 1, sn3d_from_n3d_factors[n]);
    } else if (normalisation_ == kNormFuma) {
        // FuMa scales the first-order rows only: W by 1/sqrt(2), X, Y and Z by 1/sqrt(3).
        constexpr float kInvSqrt2 = std::numbers::sqrt2_v<float> / 2.0f;
        gain[0] = kInvSqrt2;
        // Channels from 4 up keep the gain of 1 set above.
        std::fill_n(gain.begin() + 1, std::min(channels, 4) - 1, sn3d_from_n3d_factors[1]);
    }
}
