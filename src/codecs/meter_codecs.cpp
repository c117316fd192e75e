/*
 * Adapts one owned meter node to the codec interface. The template carries the shared path: the
 * channel count becomes the node's ambisonic order, and blocks go straight to the node without
 * gain. The two concrete classes add creation of their node and the call that copies its latest
 * result into the caller's record.
 */
#include "codecs/meter_codecs.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "nodes/channel_counts.h"
#include "nodes/node_factories.h"

namespace {

constexpr HostFormat kNoHostFormat = -1;

}  // namespace

template <class MeterNode>
MeterCodec<MeterNode>::MeterCodec(int inputs, int outputs, std::unique_ptr<MeterNode> node)
    : AmbisonicsCodec(inputs, outputs, kNoHostFormat), node_(std::move(node)) {
    node_->SetOrder(OrderFromChannelCount(std::min(inputs, outputs)));
}

template <class MeterNode>
int MeterCodec<MeterNode>::SetIO(int inputs, int outputs, HostFormat) {
    // Both counts are checked before anything is stored, so a refusal leaves counts and node as
    // they were. The order is set before Reset, which then works with the new order.
    const auto usable = [](int count) { return count >= kMeterMinChannels && count <= kMeterMaxChannels; };
    if (!usable(inputs) || !usable(outputs)) return 0;
    inputs_ = inputs;
    outputs_ = outputs;
    hostFormat_ = kNoHostFormat;
    node_->SetOrder(OrderFromChannelCount(inputs));
    node_->Reset();
    return 1;
}

template <class MeterNode>
int MeterCodec<MeterNode>::GetLatency() {
    return node_->GetLatency();
}

template <class MeterNode>
bool MeterCodec<MeterNode>::Process(const float* const* in, float* const*, std::int64_t frames, float, float*) {
    // The node takes an int, so the range check must precede the cast: 2147483648 frames would
    // otherwise arrive as a negative count.
    if (frames < 0 || frames > std::numeric_limits<int>::max()) return false;
    return node_->Process(in, static_cast<int>(frames));
}

// The member bodies live in this source file, so other units link only against the instantiations
// listed here; a codec for another node type needs its own line.
template class MeterCodec<ambisonics::PowerMapMeter>;
template class MeterCodec<ambisonics::DOAMeter>;

QZAmbisonicsMeterCoder::QZAmbisonicsMeterCoder(int inputs, int outputs)
    : MeterCodec(inputs, outputs, CreatePowerMapMeterNode(0)) {
    node_->SetNormalisationType(0);
}

int QZAmbisonicsMeterCoder::ReadPowerMap(PowerMapReadout* out) {
    int pointCount = out->pointCount, width = out->width, hfov = out->hfov, aspect = out->aspect;
    // The locals start from the record's own values, so a number that the node leaves unwritten
    // goes back unchanged.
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
    : MeterCodec(inputs, outputs, CreateDOAMeterNode(0)) {}

int QZAmbisonicsMeterDOA::ReadDOA(DOAReadout* out) {
    out->bandCount = node_->GetBandCount();
    // These start as null and zero, so the record never receives indeterminate values for them.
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
