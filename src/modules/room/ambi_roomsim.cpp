/*
 * Renders mono sources in a simulated box-shaped room to ambisonic signals at one or more
 * receivers, 128 samples at a time. Setters store what is asked for, and
 * ambi_roomsim_process_frame carries it into the room model. A frame first rebuilds the model if
 * needed and adds or removes sources and receivers; it then copies the inputs, pushes positions,
 * dimensions and absorption, updates the echograms, renders each receiver and packs the results
 * into the outputs. Model calls go by the ids kept from the additions, so the counts must be in
 * step before the rest of the frame runs.
 */
#include "modules/room/ambi_roomsim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "modules/common/ambi_format_setting.h"
#include "modules/room/room_model.h"
#include "spatial/coordinates.h"
#include "spatial/direction_presets.h"

namespace {

constexpr int kProcessingDelay = 128;
constexpr int kMaxOrder = 7;
constexpr int kMaxChannels = 64;
constexpr int kReceiverSlot = kRoomSimMaxSources;  // receivers follow the sources in the position table
constexpr float kSpeedOfSoundMps = 343.0f;
constexpr float kBandCentreHz = 250.0f;
constexpr float kNoTimeLimitS = -0.05f;  // images are always limited by order
// Exclusive bound: set_room_dim refuses 0.2 itself.
constexpr float kMinRoomDimensionM = 0.2f;
constexpr int kPresetWithLfe = 13;
constexpr const char* kSourceName = "ambi_roomsim";

constexpr float kDefaultRoomDims[3] = {9.1f, 8.0f, 3.0f};
constexpr float kDefaultAbsorption[6] = {0.341055f, 0.431295f, 0.351295f, 0.344335f, 0.401775f, 0.482095f};
constexpr float kDefaultPositions[6][3] = {
    {5.2f, 1.5f, 1.4f}, {2.1f, 1.0f, 1.3f}, {3.1f, 5.0f, 2.3f}, {7.1f, 2.0f, 1.4f},  // sources 0..3
    {5.2f, 3.5f, 1.4f}, {5.2f, 3.5f, 1.4f},                                          // receivers 0, 1
};

constexpr const char* kSourceIndexText = "Index exceeds the maximum number of sources permitted";
constexpr const char* kReceiverIndexText = "Index exceeds the maximum number of receivers permitted";

// Prints and returns; it does not stop the program, so the caller must still refuse the bad
// argument.
void report_assertion(const char* condition, const char* explanation, unsigned line) {
    std::printf("ZUR ASSERTION FAILED: (%s), %s [%s LINE %u].\n", condition, explanation, kSourceName, line);
    std::fflush(stdout);
}

void report_error(const char* explanation, unsigned line) {
    std::fprintf(stderr, "ZUR ERROR: %s [%s LINE %u] \n", explanation, kSourceName, line);
}

// The line argument is a literal that differs for each accessor, so the printed message tells
// which one received the bad index.
bool source_index_ok(int index, unsigned line) {
    if (index >= 0 && index < kRoomSimMaxSources) return true;
    report_assertion("index>=0 && index<kRoomSimMaxSources", kSourceIndexText, line);
    return false;
}

bool receiver_index_ok(int index, unsigned line) {
    if (index >= 0 && index < kRoomSimMaxReceivers) return true;
    report_assertion("index>=0 && index<kRoomSimMaxReceivers", kReceiverIndexText, line);
    return false;
}

}  // namespace

// The requested_ counts and order hold what the setters asked for; the _in_use fields hold what
// the model was last built or adjusted to. Only the frame path moves the second towards the first.
struct ambi_roomsim {
    float sample_rate = 48000.0f;
    room_model* model = nullptr;
    int source_ids[kRoomSimMaxSources] = {};
    int receiver_ids[kRoomSimMaxReceivers] = {};
    std::vector<float> source_signals;  // [16][128]
    // [64][128] per receiver, made when the receiver is first added: the room encoder node uses one of 16.
    std::array<std::vector<float>, kRoomSimMaxReceivers> receiver_signals;
    // The model is handed the address of an entry here, and take_inputs writes through the same
    // pointer. The sample vectors must therefore not be resized once their row pointers are taken.
    float* source_rows[kRoomSimMaxSources] = {};
    float* receiver_rows[kRoomSimMaxReceivers][kMaxChannels] = {};
    // Starts at 1 so that the first frame builds the model.
    int rebuild = 1;
    int order = 3;
    int requested_sources = 1;
    int requested_receivers = 1;
    // The clamped order the receivers were created with. deliver derives its channel count from
    // this one, so that it matches the rendered blocks.
    int order_in_use = 3;
    int reflections_enabled = 1;
    int reflection_order = 3;
    int sources_in_use = 1;
    int receivers_in_use = 1;
    float room_dims[3] = {kDefaultRoomDims[0], kDefaultRoomDims[1], kDefaultRoomDims[2]};
    // Indexed by axis, then by wall of that axis; the model receives it as six consecutive floats.
    float absorption[3][2] = {};
    float positions[kRoomSimMaxSources + kRoomSimMaxReceivers][3] = {};
    AmbiFormatSetting format;  // ACN, SN3D

    // The body runs before the members are destroyed, so the signal buffers still exist while the
    // model is torn down.
    ~ambi_roomsim() { room_destroy(&model); }

    float* receiver_block(int r) { return receiver_signals[r].data(); }
};

namespace {

void add_source(ambi_roomsim& h, int i) {
    h.source_ids[i] = room_add_source(h.model, h.positions[i], &h.source_rows[i]);
}

// Buffers are sized for 64 channels whatever the order, and they stay allocated when the receiver
// is removed. Adding it again or changing the order thus reuses the same memory and row pointers.
void add_receiver(ambi_roomsim& h, int r) {
    std::vector<float>& signals = h.receiver_signals[r];
    if (signals.empty()) {
        signals.assign(static_cast<size_t>(kMaxChannels) * kRoomSimFrameSize, 0.0f);
        for (int c = 0; c < kMaxChannels; ++c) h.receiver_rows[r][c] = signals.data() + c * kRoomSimFrameSize;
    }
    float** outputs = h.receiver_rows[r];
    h.receiver_ids[r] = room_add_receiver(h.model, h.order_in_use, h.positions[kReceiverSlot + r], &outputs);
}

// Replaces the model and adds the requested sources and receivers anew, which overwrites the ids
// of the old model. The flag is cleared last: if an allocation throws on the way, the next frame
// starts the rebuild again.
void rebuild_model(ambi_roomsim& h) {
    room_destroy(&h.model);
    room_create(&h.model, h.room_dims, &h.absorption[0][0], kBandCentreHz, 1, kSpeedOfSoundMps, h.sample_rate);
    // Must precede add_receiver, which creates receivers at this order. The upper limit of 7 gives
    // (7 + 1)² = 64 channels, exactly the rows a receiver block has.
    h.order_in_use = std::clamp(h.order, 0, kMaxOrder);
    for (int i = 0; i < h.requested_sources; ++i) add_source(h, i);
    for (int r = 0; r < h.requested_receivers; ++r) add_receiver(h, r);
    h.sources_in_use = h.requested_sources;
    h.receivers_in_use = h.requested_receivers;
    h.rebuild = 0;
}

// The counts follow each addition, so that memory running out on the way leaves no slot added twice.
void follow_counts(ambi_roomsim& h) {
    for (; h.sources_in_use < h.requested_sources; ++h.sources_in_use) add_source(h, h.sources_in_use);
    // Runs only when the count has fallen: with 3 in use and 1 requested it removes sources 1 and
    // 2, while the loop above does nothing.
    for (int i = h.requested_sources; i < h.sources_in_use; ++i) room_remove_source(h.model, h.source_ids[i]);
    h.sources_in_use = h.requested_sources;
    for (; h.receivers_in_use < h.requested_receivers; ++h.receivers_in_use) add_receiver(h, h.receivers_in_use);
    for (int r = h.requested_receivers; r < h.receivers_in_use; ++r) room_remove_receiver(h.model, h.receiver_ids[r]);
    h.receivers_in_use = h.requested_receivers;
}

// Sources without an input are filled with silence, as their rows would otherwise still hold the
// samples of an earlier frame. With 4 sources and nIn 2, rows 2 and 3 are zeroed; a negative nIn
// counts as 0.
void take_inputs(ambi_roomsim& h, const float* const* inputs, int nIn) {
    const int fed = std::min(h.sources_in_use, std::max(nIn, 0));
    for (int i = 0; i < h.sources_in_use; ++i) {
        float* row = h.source_rows[i];
        if (i < fed && inputs[i] != nullptr)
            std::copy(inputs[i], inputs[i] + kRoomSimFrameSize, row);
        else
            std::fill(row, row + kRoomSimFrameSize, 0.0f);
    }
}

// Pushes the whole configuration on each full-size frame, which is why the position, dimension and
// absorption setters need no rebuild. It needs valid ids, so follow_counts comes first, and it
// precedes the echogram update so that the update works from the current geometry.
void push_configuration(ambi_roomsim& h) {
    for (int i = 0; i < h.sources_in_use; ++i) room_set_source_position(h.model, h.source_ids[i], h.positions[i]);
    for (int r = 0; r < h.receivers_in_use; ++r)
        room_set_receiver_position(h.model, h.receiver_ids[r], h.positions[kReceiverSlot + r]);
    room_set_dimensions(h.model, h.room_dims);
    room_set_wall_absorption(h.model, &h.absorption[0][0]);
}

// Converts each receiver to the output format and writes its channels to the next free outputs.
void deliver(ambi_roomsim& h, float* const* outputs, int nOut) {
    const int N = std::min(h.order_in_use, kMaxOrder);
    const int nCh = std::min((N + 1) * (N + 1), kMaxChannels);
    const int limit = std::min(nOut, kMaxChannels);
    int written = 0;
    // Stopping at the limit also spares the conversion of receivers that have no output left.
    for (int r = 0; r < h.receivers_in_use && written < limit; ++r) {
        float* block = h.receiver_block(r);
        // Converts the block in place, so it may run only once per rendered frame; a second pass
        // would convert samples already converted.
        h.format.from_acn_n3d(block, N, kRoomSimFrameSize);
        // Receivers are packed without gaps. At order 1 each has 4 channels, so two receivers fill
        // outputs 0 to 3 and 4 to 7; with nOut 6 the second delivers only its first two channels.
        for (int c = 0; c < nCh && written < limit; ++c, ++written)
            std::copy(block + c * kRoomSimFrameSize, block + (c + 1) * kRoomSimFrameSize, outputs[written]);
    }
    // Outputs past the last channel written, including those beyond 64, get silence instead of
    // whatever the caller's buffers held.
    for (int c = written; c < nOut; ++c) std::fill(outputs[c], outputs[c] + kRoomSimFrameSize, 0.0f);
}

bool finite(float v) {
    return std::isfinite(v);
}

// A NaN or infinite coordinate is dropped and the previous one stays.
void set_coordinate(ambi_roomsim* h, int slot, int axis, float metres) {
    if (finite(metres)) h->positions[slot][axis] = metres;
}

// The finite test is needed besides the comparison, as infinity would pass the latter. A refused
// value leaves the dimension as it was.
void set_room_dim(ambi_roomsim* h, int axis, float metres) {
    if (finite(metres) && metres > kMinRoomDimensionM) h->room_dims[axis] = metres;
}

}  // namespace

// Sets up buffers and defaults but no model; the first frame creates that. *handle is written
// last, so if an allocation throws it is left untouched and the partly made object is freed.
void ambi_roomsim_alloc(ambi_roomsim** handle) {
    auto h = std::make_unique<ambi_roomsim>();
    h->source_signals.assign(static_cast<size_t>(kRoomSimMaxSources) * kRoomSimFrameSize, 0.0f);
    for (int i = 0; i < kRoomSimMaxSources; ++i) h->source_rows[i] = h->source_signals.data() + i * kRoomSimFrameSize;
    // Entry k belongs to axis k / 2 and wall k % 2: entry 3, 0.344335, lands in absorption[1][1].
    for (int k = 0; k < 6; ++k) h->absorption[k / 2][k % 2] = kDefaultAbsorption[k];
    // Only the first four sources and two receivers get a place of their own; the remaining slots
    // start at the origin.
    for (int i = 0; i < 4; ++i) std::copy(kDefaultPositions[i], kDefaultPositions[i] + 3, h->positions[i]);
    for (int r = 0; r < 2; ++r)
        std::copy(kDefaultPositions[4 + r], kDefaultPositions[4 + r] + 3, h->positions[kReceiverSlot + r]);
    *handle = h.release();
}

// Nulling the handle makes a second release harmless, since deleting a null pointer does nothing.
void ambi_roomsim_release(ambi_roomsim** handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}

// Only room_create receives the rate, so a running model keeps its old one until the next rebuild,
// which this setter does not request. Zero and negative rates are ignored.
void ambi_roomsim_set_sample_rate(ambi_roomsim* h, int rate) {
    if (rate > 0) h->sample_rate = static_cast<float>(rate);
}

void ambi_roomsim_request_rebuild(ambi_roomsim* h) {
    h->rebuild = 1;
}

void ambi_roomsim_process_frame(ambi_roomsim* h, const float* const* inputs, float* const* outputs, int nIn, int nOut,
                                int nSamples) {
    if (h->rebuild != 0 || h->model == nullptr) rebuild_model(*h);
    follow_counts(*h);
    // A frame of another size yields silence of that length, as the blocks hold exactly
    // kRoomSimFrameSize samples. Pending rebuilds and count changes have been carried out by then;
    // a negative nSamples writes nothing.
    if (nSamples != kRoomSimFrameSize) {
        for (int c = 0; c < nOut; ++c) std::fill(outputs[c], outputs[c] + std::max(nSamples, 0), 0.0f);
        return;
    }
    take_inputs(*h, inputs, nIn);
    push_configuration(*h);
    // Order 0 leaves just the direct sound. The stored reflection order is not touched, so
    // switching reflections on again restores it.
    room_update_echograms(h->model, h->reflections_enabled != 0 ? h->reflection_order : 0, kNoTimeLimitS);
    for (int r = 0; r < h->receivers_in_use; ++r) room_render_block(h->model, h->receiver_ids[r], kRoomSimFrameSize, 0);
    deliver(*h, outputs, nOut);
}

// Setting the same order again returns early and so avoids a costly rebuild. The value is stored
// as given and clamped to 0..7 in rebuild_model.
void ambi_roomsim_set_order(ambi_roomsim* h, int order) {
    if (order == h->order) return;
    h->order = order;
    h->format.follow_order(order == 1);
    h->rebuild = 1;
}

// Changes the request only. The next frame adds or removes the difference in the existing model,
// without a rebuild.
void ambi_roomsim_set_num_sources(ambi_roomsim* h, int n) {
    h->requested_sources = std::clamp(n, 1, kRoomSimMaxSources);
}

void ambi_roomsim_set_num_receivers(ambi_roomsim* h, int n) {
    h->requested_receivers = std::clamp(n, 1, kRoomSimMaxReceivers);
}

void ambi_roomsim_set_source_x(ambi_roomsim* h, int index, float metres) {
    if (source_index_ok(index, 261)) set_coordinate(h, index, 0, metres);
}
void ambi_roomsim_set_source_y(ambi_roomsim* h, int index, float metres) {
    if (source_index_ok(index, 268)) set_coordinate(h, index, 1, metres);
}
void ambi_roomsim_set_source_z(ambi_roomsim* h, int index, float metres) {
    if (source_index_ok(index, 275)) set_coordinate(h, index, 2, metres);
}
void ambi_roomsim_set_receiver_x(ambi_roomsim* h, int index, float metres) {
    if (receiver_index_ok(index, 496)) set_coordinate(h, kReceiverSlot + index, 0, metres);
}
void ambi_roomsim_set_receiver_y(ambi_roomsim* h, int index, float metres) {
    if (receiver_index_ok(index, 503)) set_coordinate(h, kReceiverSlot + index, 1, metres);
}
void ambi_roomsim_set_receiver_z(ambi_roomsim* h, int index, float metres) {
    if (receiver_index_ok(index, 510)) set_coordinate(h, kReceiverSlot + index, 2, metres);
}

// Places the sources in the directions of a preset, all at the same distance, and sets their count
// to match. Directions beyond the maximum number of sources are left out; the refused preset
// changes nothing.
void ambi_roomsim_load_source_preset(ambi_roomsim* h, int presetId, float distance) {
    if (presetId == kPresetWithLfe) {
        report_error("Not suitable, since it contains LFE channels", 359);
        return;
    }
    const DirectionList dirs = preset_directions(presetId);
    const int n = std::min(dirs.size(), kRoomSimMaxSources);
    float sph[kRoomSimMaxSources][3];
    for (int i = 0; i < n; ++i) {
        sph[i][0] = dirs.azimuth(i);
        sph[i][1] = dirs.elevation(i);
        sph[i][2] = distance;
    }
    ambi_roomsim_set_sources_spherical(h, sph, n);
}

// The count follows n even where a row is skipped: a source with a non-finite value keeps its
// earlier position and still plays. With n 0 the count becomes 1 and nothing moves; an n above the
// maximum is cut to it, for the count and the rows read alike.
void ambi_roomsim_set_sources_spherical(ambi_roomsim* h, const float (*sph)[3], int n) {
    h->requested_sources = std::clamp(n, 1, kRoomSimMaxSources);
    const int placed = std::min(n, kRoomSimMaxSources);
    for (int i = 0; i < placed; ++i) {
        if (!finite(sph[i][0]) || !finite(sph[i][1]) || !finite(sph[i][2])) continue;
        geo_sph_to_cart(sph[i], 1, 1, h->positions[i]);
    }
}

void ambi_roomsim_set_room_dim_x(ambi_roomsim* h, float metres) {
    set_room_dim(h, 0, metres);
}
void ambi_roomsim_set_room_dim_y(ambi_roomsim* h, float metres) {
    set_room_dim(h, 1, metres);
}
void ambi_roomsim_set_room_dim_z(ambi_roomsim* h, float metres) {
    set_room_dim(h, 2, metres);
}

// A bad index is reported, a bad coefficient is dropped silently. The negated range test also
// refuses NaN, for which both comparisons are false.
void ambi_roomsim_set_wall_absorption(ambi_roomsim* h, int xyz_idx, int posNeg_idx, float coefficient) {
    if (xyz_idx < 0 || xyz_idx > 2) {
        report_assertion("xyz_idx>=0 && xyz_idx<=2", "xyz_idx must name one of the three spatial axes (0, 1 or 2)",
                         541);
        return;
    }
    if (posNeg_idx != 0 && posNeg_idx != 1) {
        report_assertion("posNeg_idx==0 || posNeg_idx==1", "posNeg_idx is a bool", 542);
        return;
    }
    // The wall reflects with sqrt(1 - coefficient): only 0..1 is a coefficient.
    if (!(coefficient >= 0.0f && coefficient <= 1.0f)) return;
    h->absorption[xyz_idx][posNeg_idx] = coefficient;
}

// Any value but 0 switches reflections on; the getter returns the value as it was given.
void ambi_roomsim_set_reflections_enabled(ambi_roomsim* h, int flag) {
    h->reflections_enabled = flag;
}

// An order out of range is ignored, not clamped as the source and receiver counts are.
void ambi_roomsim_set_reflection_order(ambi_roomsim* h, int order) {
    if (order >= 0 && order <= kRoomSimMaxReflectionOrder) h->reflection_order = order;
}

void ambi_roomsim_set_ch_order(ambi_roomsim* h, int code) {
    h->format.set_channel_order(code, h->order == 1);
}

void ambi_roomsim_set_norm(ambi_roomsim* h, int code) {
    h->format.set_normalisation(code, h->order == 1);
}

int ambi_roomsim_get_frame_size(const ambi_roomsim*) {
    return kRoomSimFrameSize;
}
int ambi_roomsim_get_processing_delay(const ambi_roomsim*) {
    return kProcessingDelay;
}
int ambi_roomsim_get_max_num_sources(const ambi_roomsim*) {
    return kRoomSimMaxSources;
}
int ambi_roomsim_get_max_num_receivers(const ambi_roomsim*) {
    return kRoomSimMaxReceivers;
}
// The order last asked for, which the model takes up only at the next frame.
int ambi_roomsim_get_order(const ambi_roomsim* h) {
    return h->order;
}
int ambi_roomsim_get_num_sh(const ambi_roomsim* h) {
    return (h->order + 1) * (h->order + 1);
}
// The requested count, which can be ahead of the model until the next frame runs.
int ambi_roomsim_get_num_sources(const ambi_roomsim* h) {
    return h->requested_sources;
}
int ambi_roomsim_get_num_receivers(const ambi_roomsim* h) {
    return h->requested_receivers;
}

// A bad index is reported and gives 0, which a caller cannot tell from a real coordinate of 0.
float ambi_roomsim_get_source_x(const ambi_roomsim* h, int index) {
    return source_index_ok(index, 608) ? h->positions[index][0] : 0.0f;
}
float ambi_roomsim_get_source_y(const ambi_roomsim* h, int index) {
    return source_index_ok(index, 615) ? h->positions[index][1] : 0.0f;
}
float ambi_roomsim_get_source_z(const ambi_roomsim* h, int index) {
    return source_index_ok(index, 622) ? h->positions[index][2] : 0.0f;
}
float ambi_roomsim_get_receiver_x(const ambi_roomsim* h, int index) {
    return receiver_index_ok(index, 640) ? h->positions[kReceiverSlot + index][0] : 0.0f;
}
float ambi_roomsim_get_receiver_y(const ambi_roomsim* h, int index) {
    return receiver_index_ok(index, 647) ? h->positions[kReceiverSlot + index][1] : 0.0f;
}
float ambi_roomsim_get_receiver_z(const ambi_roomsim* h, int index) {
    return receiver_index_ok(index, 654) ? h->positions[kReceiverSlot + index][2] : 0.0f;
}

float ambi_roomsim_get_room_dim_x(const ambi_roomsim* h) {
    return h->room_dims[0];
}
float ambi_roomsim_get_room_dim_y(const ambi_roomsim* h) {
    return h->room_dims[1];
}
float ambi_roomsim_get_room_dim_z(const ambi_roomsim* h) {
    return h->room_dims[2];
}

// Unlike the setter, this returns 0 for a bad index without printing a message.
float ambi_roomsim_get_wall_absorption(const ambi_roomsim* h, int xyz_idx, int posNeg_idx) {
    if (xyz_idx < 0 || xyz_idx > 2 || posNeg_idx < 0 || posNeg_idx > 1) return 0.0f;
    return h->absorption[xyz_idx][posNeg_idx];
}

int ambi_roomsim_get_reflections_enabled(const ambi_roomsim* h) {
    return h->reflections_enabled;
}
int ambi_roomsim_get_reflection_order(const ambi_roomsim* h) {
    return h->reflection_order;
}
int ambi_roomsim_get_ch_order(const ambi_roomsim* h) {
    return h->format.channel_order();
}
int ambi_roomsim_get_norm(const ambi_roomsim* h) {
    return h->format.normalisation();
}
