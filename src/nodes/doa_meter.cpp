#include "nodes/doa_meter.h"

#include <algorithm>

#include "nodes/channel_counts.h"
#include "platform/float_mode.h"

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

void DOAMeterImpl::SetOrder(int order) {
    if (order == order_) return;
    order_ = order;
    reconfigure_.store(true);
}

void DOAMeterImpl::SetSampleRate(int rate) {
    if (rate == sampleRate_ || !SampleRateUsable(rate)) return;  // a rate no meter can run at is refused
    sampleRate_ = rate;
    reconfigure_.store(true);
}

int DOAMeterImpl::GetOrder() const {
    return order_;
}

int DOAMeterImpl::GetSampleRate() const {
    return sampleRate_;
}

int DOAMeterImpl::GetLatency() const {
    return ambi_doa_get_processing_delay(module_);
}

void DOAMeterImpl::Reset() {
    if (reconfigure_.load()) Reconfigure();
}

bool DOAMeterImpl::Process(const float* const* in, int frames) {
    if (frames == 0) return true;
    if (!in || frames < 0) return false;
    platform::ScopedFlushDenormals flush;  // a decaying average after the sound stops costs no more than sound
    if (reconfigure_.load()) Reconfigure();
    ambi_doa_process_frame(module_, in, ChannelCountFromOrder(order_), frames, 1);
    return true;
}

void DOAMeterImpl::Reconfigure() {
    if (order_ <= 0 || order_ > kMaxOrder) return;
    reconfigure_.store(false);
    ambi_doa_set_sample_rate(module_, static_cast<float>(sampleRate_));
    ambi_doa_set_master_order(module_, order_);
    ambi_doa_set_norm(module_, kSn3d);
    ambi_doa_set_order_all_bands(module_, std::min(order_, kMaxBandOrder));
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
