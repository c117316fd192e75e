#include "codecs/meter_codecs.h"

#include <algorithm>
#include <limits>

#include "nodes/channel_counts.h"
#include "nodes/node_factories.h"

namespace {

constexpr HostFormat kNoHostFormat = -1;

bool usable_counts(int inputs, int outputs) {
    return inputs >= kMeterMinChannels && inputs <= kMeterMaxChannels && outputs >= kMeterMinChannels &&
           outputs <= kMeterMaxChannels;
}

bool feed(ambisonics::Meter& node, const float* const* in, std::int64_t frames) {
    if (frames < 0 || frames > std::numeric_limits<int>::max()) return false;
    return node.Process(in, static_cast<int>(frames));
}

}  // namespace

QZAmbisonicsMeterCoder::QZAmbisonicsMeterCoder(int inputs, int outputs)
    : AmbisonicsCodec(inputs, outputs, kNoHostFormat), node_(CreatePowerMapMeterNode(0)) {
    node_->SetOrder(OrderFromChannelCount(std::min(inputs, outputs)));
    node_->SetNormalisationType(0);
}

int QZAmbisonicsMeterCoder::SetIO(int inputs, int outputs, HostFormat) {
    if (!usable_counts(inputs, outputs)) return 0;
    inputs_ = inputs;
    outputs_ = outputs;
    hostFormat_ = kNoHostFormat;
    node_->SetOrder(OrderFromChannelCount(inputs));
    node_->Reset();
    return 1;
}

int QZAmbisonicsMeterCoder::GetLatency() {
    return node_->GetLatency();
}

bool QZAmbisonicsMeterCoder::Process(const float* const* in, float* const*, std::int64_t frames, float, float*) {
    return feed(*node_, in, frames);
}

int QZAmbisonicsMeterCoder::ReadPowerMap(PowerMapReadout* out) {
    int pointCount = out->pointCount, width = out->width, hfov = out->hfov, aspect = out->aspect;
    const int ready = node_->ReadMap(&out->directions, &out->map, &pointCount, &width, &hfov, &aspect);
    out->pointCount = pointCount;
    out->width = width;
    out->hfov = hfov;
    out->aspect = aspect;
    return ready;
}

void QZAmbisonicsMeterCoder::SetDisplayWidth(int points) {
    node_->SetDisplayWidth(points);
}

void QZAmbisonicsMeterCoder::SetHorizontalFieldOfView(int degrees) {
    node_->SetHorizontalFieldOfView(degrees);
}

void QZAmbisonicsMeterCoder::SetReservedPair(float first, float second) {
    node_->SetReservedPair(first, second);
}

QZAmbisonicsMeterDOA::QZAmbisonicsMeterDOA(int inputs, int outputs)
    : AmbisonicsCodec(inputs, outputs, kNoHostFormat), node_(CreateDOAMeterNode(0)) {
    node_->SetOrder(OrderFromChannelCount(std::min(inputs, outputs)));
}

int QZAmbisonicsMeterDOA::SetIO(int inputs, int outputs, HostFormat) {
    if (!usable_counts(inputs, outputs)) return 0;
    inputs_ = inputs;
    outputs_ = outputs;
    hostFormat_ = kNoHostFormat;
    node_->SetOrder(OrderFromChannelCount(inputs));
    node_->Reset();
    return 1;
}

int QZAmbisonicsMeterDOA::GetLatency() {
    return node_->GetLatency();
}

bool QZAmbisonicsMeterDOA::Process(const float* const* in, float* const*, std::int64_t frames, float, float*) {
    return feed(*node_, in, frames);
}

int QZAmbisonicsMeterDOA::ReadDOA(DOAReadout* out) {
    out->bandCount = node_->GetBandCount();
    const int* sectors = nullptr;
    int maxSectors = 0, firstBand = 0, lastBand = 0;
    node_->ReadDisplay(&out->azimuth, &out->elevation, &out->colour, &out->alpha, &sectors, &maxSectors, &firstBand,
                       &lastBand);
    out->sectorsPerBand = sectors;
    out->maxSectors = maxSectors;
    out->firstBand = firstBand;
    out->lastBand = lastBand;
    return 1;
}
