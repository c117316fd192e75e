#include "nodes/powermap_meter.h"

#include <algorithm>

#include "nodes/channel_counts.h"
#include "platform/float_mode.h"

namespace ambisonics {

namespace {

/// The map is always drawn by steered response power, at band order at most this.
constexpr int kMaxBandOrder = 2;

int field_of_view_code(int degrees) {
    switch (degrees) {
        case 60:
            return 4;
        case 90:
            return 3;
        case 180:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

PowerMapMeterImpl::PowerMapMeterImpl() {
    ambi_powermap_alloc(&module_);
}

PowerMapMeterImpl::~PowerMapMeterImpl() {
    ambi_powermap_release(&module_);
}

void PowerMapMeterImpl::SetOrder(int order) {
    if (order == order_) return;
    order_ = order;
    reconfigure_.store(true);
}

void PowerMapMeterImpl::SetSampleRate(int rate) {
    if (rate == sampleRate_ || !SampleRateUsable(rate)) return;  // a rate no meter can run at is refused
    sampleRate_ = rate;
    reconfigure_.store(true);
}

int PowerMapMeterImpl::GetOrder() const {
    return order_;
}

int PowerMapMeterImpl::GetSampleRate() const {
    return sampleRate_;
}

int PowerMapMeterImpl::GetLatency() const {
    return ambi_powermap_get_processing_delay(module_);
}

void PowerMapMeterImpl::Reset() {
    if (reconfigure_.load()) Reconfigure();
}

bool PowerMapMeterImpl::Process(const float* const* in, int frames) {
    if (frames == 0) return true;
    if (!in || frames < 0) return false;
    platform::ScopedFlushDenormals flush;  // a decaying average after the sound stops costs no more than sound
    if (reconfigure_.load()) Reconfigure();
    ambi_powermap_process_frame(module_, in, ChannelCountFromOrder(order_), frames, 1);
    return true;
}

void PowerMapMeterImpl::Reconfigure() {
    if (order_ <= 0 || order_ > kMaxOrder) return;
    // Cleared first: a display change made while the rebuild runs marks the node again.
    reconfigure_.store(false);
    ambi_powermap_set_sample_rate(module_, static_cast<float>(sampleRate_));
    ambi_powermap_set_master_order(module_, order_);
    ambi_powermap_set_method(module_, PMAP_METHOD_PWD);
    ambi_powermap_set_order_all_bands(module_, std::min(order_, kMaxBandOrder));
    ambi_powermap_rebuild(module_);
    displayWidth_.store(ambi_powermap_get_display_width(module_));
}

int PowerMapMeterImpl::ReadMap(const float** dirs, const float** map, int* pointCount, int* width, int* hfov,
                               int* aspect) {
    const int ready = ambi_powermap_get_map(module_, dirs, map, pointCount, width, hfov, aspect);
    ambi_powermap_request_map(module_);
    return ready;
}

void PowerMapMeterImpl::SetNormalisationType(int type) {
    if (type >= 0 && type <= 2) ambi_powermap_set_map_norm_type(module_, type + 1);
}

void PowerMapMeterImpl::SetMaximum(float value) {
    ambi_powermap_set_map_max(module_, value);
}

void PowerMapMeterImpl::SetMinimum(float value) {
    ambi_powermap_set_map_min(module_, value);
}

int PowerMapMeterImpl::GetNormalisationType() const {
    switch (ambi_powermap_get_map_norm_type(module_)) {
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return 2;
    }
}

float PowerMapMeterImpl::GetMaximum() const {
    return ambi_powermap_get_map_max(module_);
}

float PowerMapMeterImpl::GetMinimum() const {
    return ambi_powermap_get_map_min(module_);
}

void PowerMapMeterImpl::SetDisplayWidth(int points) {
    if (points == displayWidth_.load()) return;
    ambi_powermap_set_display_width(module_, points);
    displayWidth_.store(ambi_powermap_get_display_width(module_));
    reconfigure_.store(true);
}

void PowerMapMeterImpl::SetHorizontalFieldOfView(int degrees) {
    const int code = field_of_view_code(degrees);
    if (code == ambi_powermap_get_hfov(module_)) return;
    ambi_powermap_set_hfov(module_, code);
    reconfigure_.store(true);
}

void PowerMapMeterImpl::SetReservedPair(float, float) {}

}  // namespace ambisonics
