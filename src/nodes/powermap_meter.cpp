/*
 * Drives an ambi_powermap module as a meter node; the handle is allocated in the constructor and
 * released in the destructor. Changes of order, rate, display width or field of view mark the
 * node, and the next Reset or block runs Reconfigure, which passes on the settings and rebuilds
 * the module. The normalisation type and the map limits go straight to the module and need no
 * rebuild.
 */
#include "nodes/powermap_meter.h"

#include <algorithm>

namespace ambisonics {

namespace {

/// The map is always drawn by steered response power, at band order at most this.
constexpr int kMaxBandOrder = 2;

// Matches exact degrees only: 90 gives 3, while 91 falls through to 1 like every other unlisted
// value.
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

int PowerMapMeterImpl::GetLatency() const {
    return ambi_powermap_get_processing_delay(module_);
}

void PowerMapMeterImpl::Analyse(const float* const* in, int nCh, int frames) {
    ambi_powermap_process_frame(module_, in, nCh, frames, 1);
}

void PowerMapMeterImpl::Reconfigure() {
    // An unusable order, such as the initial -1, leaves the mark set, so the configuration is
    // tried again at the next Reset or block.
    if (!OrderUsable()) return;
    // Cleared first: a display change made while the rebuild runs marks the node again.
    state_.reconfigure.store(false);
    ambi_powermap_set_sample_rate(module_, static_cast<float>(state_.sampleRate));
    ambi_powermap_set_master_order(module_, state_.order);
    ambi_powermap_set_method(module_, PMAP_METHOD_PWD);
    // Order 1 stays 1, while order 5 is held to 2; the master order above still follows the input.
    ambi_powermap_set_order_all_bands(module_, std::min(state_.order, kMaxBandOrder));
    ambi_powermap_rebuild(module_);
    displayWidth_.store(ambi_powermap_get_display_width(module_));
}

int PowerMapMeterImpl::ReadMap(const float** dirs, const float** map, int* pointCount, int* width, int* hfov,
                               int* aspect) {
    // The map is fetched before the next one is requested, so the returned value describes this
    // read and not the new request.
    const int ready = ambi_powermap_get_map(module_, dirs, map, pointCount, width, hfov, aspect);
    ambi_powermap_request_map(module_);
    return ready;
}

void PowerMapMeterImpl::SetNormalisationType(int type) {
    // The node counts types from 0 and the module from 1: type 2 is passed on as 3, and -1 or 3 is
    // ignored. GetNormalisationType undoes the shift.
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
    // Reads the width back, so that the comparison above works with what the module holds and not
    // with what was asked for. The mark comes last: a rebuild that it starts finds the new width
    // already in the module.
    displayWidth_.store(ambi_powermap_get_display_width(module_));
    state_.reconfigure.store(true);
}

void PowerMapMeterImpl::SetHorizontalFieldOfView(int degrees) {
    const int code = field_of_view_code(degrees);
    // Compares codes and not degrees, so going from 360 to 45, both code 1, causes no rebuild.
    if (code == ambi_powermap_get_hfov(module_)) return;
    ambi_powermap_set_hfov(module_, code);
    state_.reconfigure.store(true);
}

void PowerMapMeterImpl::SetReservedPair(float, float) {}

}  // namespace ambisonics
