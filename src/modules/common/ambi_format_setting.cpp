#include "modules/common/ambi_format_setting.h"

#include "spatial/ambi_format_conversion.h"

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

void AmbiFormatSetting::follow_order(bool firstOrder) {
    if (firstOrder) return;
    if (channelOrder_ == kOrderFuma) channelOrder_ = kOrderAcn;
    if (normalisation_ == kNormFuma) normalisation_ = kNormSn3d;
}

void AmbiFormatSetting::to_acn_n3d(float* frame, int order, int len) const {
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
