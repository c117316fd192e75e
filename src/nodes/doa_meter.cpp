/*
 * Estimates directions of arrival per frequency band by passing each block to an analysis module,
 * which gathers its own frames. Reconfigure brings the module to the current order and rate and
 * rebuilds it; ReadDisplay fetches the results for drawing.
 */
#include "nodes/doa_meter.h"

#include <algorithm>

namespace ambisonics {

namespace {

/// At most 16 sectors per band, whatever the input order.
constexpr int kMaxBandOrder = 4;
constexpr int kSn3d = 2;

}  // namespace

DOAMeterImpl::DOAMeterImpl() {
    ambi_doa_alloc(&module_);
}

DOAMeterImpl::~DOAMeterImpl() {
    ambi_doa_release(&module_);
}

int DOAMeterImpl::GetLatency() const {
    return ambi_doa_get_processing_delay(module_);
}

void DOAMeterImpl::Analyse(const float* const* in, int nCh, int frames) {
    ambi_doa_process_frame(module_, in, nCh, frames, 1);
}

void DOAMeterImpl::Reconfigure() {
    if (!OrderUsable()) return;
    // Cleared before the calls below, so a request raised while they run is not wiped out.
    state_.reconfigure.store(false);
    ambi_doa_set_sample_rate(module_, static_cast<float>(state_.sampleRate));
    ambi_doa_set_master_order(module_, state_.order);
    ambi_doa_set_norm(module_, kSn3d);
    // Input order 7 is analysed at band order 4, while order 3 stays at 3.
    ambi_doa_set_order_all_bands(module_, std::min(state_.order, kMaxBandOrder));
    ambi_doa_rebuild(module_);
}

int DOAMeterImpl::GetBandCount() const {
    return ambi_doa_get_num_bands(module_);
}

int DOAMeterImpl::ReadDisplay(float** azimuth, float** elevation, float** colour, float** alpha,
                              const int** sectorsPerBand, int* maxSectors, int* firstBand, int* lastBand) {
    ambi_doa_get_display_state(module_, azimuth, elevation, colour, alpha, sectorsPerBand, maxSectors, firstBand,
                               lastBand);
    return 1;
}

}  // namespace ambisonics
