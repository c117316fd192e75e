/*
 * Drives a shoebox room simulation in which each stem is a source around one listener. The list
 * sources_ holds directions in radians and distances in metres, and PlaceSources turns it into
 * room coordinates for the module. Changes of layout, direction or room size update the list, flag
 * the affected entries as moved and then call PlaceSources; a listener move shifts the module's
 * coordinates directly. On the audio path the base class feeds frames to ProcessFrame, while
 * ProcessWithGain folds the room gain into the host's gain.
 */
#include "nodes/encoder_room.h"

#include <algorithm>
#include <cmath>

#include "modules/room/ambi_roomsim.h"
#include "spatial/layout_tables.h"

namespace ambisonics {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kMinSourceDistanceM = 0.5f;
constexpr float kWallGuardM = 0.1f;  // sources stay this far inside the floor and the near walls
constexpr float kLayoutDistanceM = 1.0f;
constexpr int kMaxRoomSources = kRoomSimMaxSources;
constexpr int kSn3dNorm = 2;

// One row describes one room type. The absorption order must match ApplyRoomPreset, which takes
// the axis from wall / 2 and the side from wall % 2.
struct RoomPreset {
    float size[3];
    float absorption[6];  // x far, x near, y far, y near, z far, z near
    int reflectionOrder;
    float gain;
};

constexpr RoomPreset kRoomPresets[] = {
    {{4.0f, 2.0f, 2.2f}, {0.4f, 0.4f, 0.4f, 0.4f, 0.3f, 0.2f}, 3, 2.0f},
    {{9.1f, 8.0f, 3.0f}, {0.41f, 0.43f, 0.41f, 0.43f, 0.4f, 0.48f}, 3, 4.0f},
    {{29.1f, 18.0f, 5.0f}, {0.25f, 0.25f, 0.25f, 0.25f, 0.2f, 0.28f}, 7, 4.0f},
};

using CoordinateSetter = void (*)(ambi_roomsim*, int, float);
using CoordinateGetter = float (*)(const ambi_roomsim*, int);
// These tables are indexed by axis, 0 for x, 1 for y and 2 for z, so the placement code can loop
// over axes instead of repeating itself three times.
constexpr CoordinateSetter kSetSource[3] = {ambi_roomsim_set_source_x, ambi_roomsim_set_source_y,
                                            ambi_roomsim_set_source_z};
constexpr CoordinateGetter kGetSource[3] = {ambi_roomsim_get_source_x, ambi_roomsim_get_source_y,
                                            ambi_roomsim_get_source_z};
constexpr CoordinateSetter kSetReceiver[3] = {ambi_roomsim_set_receiver_x, ambi_roomsim_set_receiver_y,
                                              ambi_roomsim_set_receiver_z};
constexpr CoordinateGetter kGetReceiver[3] = {ambi_roomsim_get_receiver_x, ambi_roomsim_get_receiver_y,
                                              ambi_roomsim_get_receiver_z};

float room_size(const ambi_roomsim* m, int axis) {
    switch (axis) {
        case 0:
            return ambi_roomsim_get_room_dim_x(m);
        case 1:
            return ambi_roomsim_get_room_dim_y(m);
        default:
            return ambi_roomsim_get_room_dim_z(m);
    }
}

void set_room_size(ambi_roomsim* m, int axis, float metres) {
    switch (axis) {
        case 0:
            return ambi_roomsim_set_room_dim_x(m, metres);
        case 1:
            return ambi_roomsim_set_room_dim_y(m, metres);
        default:
            return ambi_roomsim_set_room_dim_z(m, metres);
    }
}

}  // namespace

EncoderRoom::EncoderRoom() {
    ambi_roomsim_alloc(&module_);
}

// The node owns module_ through a raw pointer; the deleted copy operations in the header keep two
// nodes from releasing the same module.
EncoderRoom::~EncoderRoom() {
    ambi_roomsim_release(&module_);
}

int EncoderRoom::GetLatency() const {
    return ambi_roomsim_get_processing_delay(module_) + ambi_roomsim_get_frame_size(module_);
}

void EncoderRoom::Reconfigure() {
    // An early return keeps the reconfigure flag set, and the base then returns false for blocks
    // instead of running on old queues.
    if (!SettingsUsable()) return;
    state_.reconfigure = false;
    const int nIn = std::min(kMaxRoomSources, GetLayoutChannelCount(state_.layout));
    const int nOut = ChannelCountFromOrder(state_.order);
    adapter_.Configure(nIn, nOut, ambi_roomsim_get_frame_size(module_));
    ambi_roomsim_set_order(module_, state_.order);
    ambi_roomsim_set_norm(module_, kSn3dNorm);
    ambi_roomsim_set_num_sources(module_, nIn);
    LoadLayoutSources(nIn);
    // Sources kept from an earlier layout may have a cleared flag, and PlaceSources would skip
    // them. The list must be loaded before this, and placement must follow.
    MarkAllMoved();
    PlaceSources();
    ambi_roomsim_request_rebuild(module_);
    ambi_roomsim_set_sample_rate(module_, state_.sampleRate);
}

// The layout's own sources 1 m from the listener. A layout without a table entry keeps the list it has, grown
// to the node's inputs with sources ahead, so that every stem is heard and can be placed.
void EncoderRoom::LoadLayoutSources(int nIn) {
    const LayoutDirections* entry = find_layout(room_encoder_layouts(), state_.layout);
    if (entry != nullptr) {
        // A non-zero preset wins over the listed directions. Either way the angles come in degrees
        // and are stored in radians.
        const DirectionList dirs = entry->preset != 0 ? preset_directions(entry->preset) : entry->listed;
        const int n = std::min(dirs.size(), kMaxRoomSources);
        sources_.clear();
        for (int i = 0; i < n; ++i)
            sources_.push_back({dirs.azimuth(i) * kDegToRad, dirs.elevation(i) * kDegToRad, kLayoutDistanceM, true});
        if (entry->preset != 0) ambi_roomsim_load_source_preset(module_, entry->preset, kLayoutDistanceM);
        return;
    }
    while (static_cast<int>(sources_.size()) < nIn) sources_.push_back({0.0f, 0.0f, kLayoutDistanceM, true});
}

void EncoderRoom::MarkAllMoved() {
    for (Source& s : sources_) s.moved = true;
}

// Puts the listener at the room centre plus offset_, then writes the flagged sources around it. A
// source at azimuth 90 degrees, elevation 0 and 1 m lies 1 m further along y: in a room with a y
// size of 8 m and no offset, the listener is at y = 4 and the source at y = 5.
void EncoderRoom::PlaceSources() {
    float listener[3];
    for (int axis = 0; axis < 3; ++axis) listener[axis] = offset_[axis] + room_size(module_, axis) * 0.5f;
    ambi_roomsim_set_num_receivers(module_, 1);
    for (int axis = 0; axis < 3; ++axis) kSetReceiver[axis](module_, 0, listener[axis]);
    // The count follows the list, which can be longer than the current inputs when a layout
    // without a table entry keeps sources from a larger one.
    const int n = std::min(kMaxRoomSources, static_cast<int>(sources_.size()));
    ambi_roomsim_set_num_sources(module_, n);
    for (int i = 0; i < n; ++i) {
        Source& s = sources_[i];
        // Skipped sources keep the coordinates the module already has. After a change of room size
        // the centre moves, so MarkAllMoved has to come first or they would stay placed around the
        // old centre.
        if (!s.moved) continue;
        const float unit[3] = {std::cos(s.elevation) * std::cos(s.azimuth), std::cos(s.elevation) * std::sin(s.azimuth),
                               std::sin(s.elevation)};
        // The clamp works per coordinate and on the low side. With the listener at z = 1.1, a
        // source 2 m straight below would land at -0.9 and is raised to 0.1.
        for (int axis = 0; axis < 3; ++axis)
            kSetSource[axis](module_, i, std::max(kWallGuardM, listener[axis] + s.distance * unit[axis]));
    }
    for (Source& s : sources_) s.moved = false;
}

// Converts between the host's relative distance and metres; it reads the room's current size, so
// SetDirection and GetDistance use the same scale.
float EncoderRoom::HalfSmallerSide() const {
    return std::min(ambi_roomsim_get_room_dim_x(module_), ambi_roomsim_get_room_dim_y(module_)) * 0.5f;
}

// Checks the list as well as the module's count, because callers index sources_ directly.
bool EncoderRoom::IsSource(int index) const {
    return index >= 0 && index < ambi_roomsim_get_num_sources(module_) && index < static_cast<int>(sources_.size());
}

void EncoderRoom::SetDirection(int index, float azimuth, float elevation, float distance) {
    // One non-finite value rejects the whole call, so direction and distance are not half updated.
    if (!IsSource(index) || !std::isfinite(azimuth) || !std::isfinite(elevation) || !std::isfinite(distance)) return;
    Source& s = sources_[index];
    s.azimuth = azimuth * kDegToRad;
    s.elevation = elevation * kDegToRad;
    // In a 9.1 by 8 m room half the smaller side is 4 m: a distance of 0.5 becomes 2 m, while 0.1
    // gives 0.4 m and is raised to 0.5 m, which GetDistance reports as 0.125.
    s.distance = std::max(kMinSourceDistanceM, HalfSmallerSide() * distance);
    s.moved = true;
    PlaceSources();
}

float EncoderRoom::GetAzimuth(int index) const {
    return IsSource(index) ? sources_[index].azimuth * kRadToDeg : 0.0f;
}

float EncoderRoom::GetElevation(int index) const {
    return IsSource(index) ? sources_[index].elevation * kRadToDeg : 0.0f;
}

float EncoderRoom::GetDistance(int index) const {
    if (!IsSource(index)) return 1.0f;
    const float half = HalfSmallerSide();
    // A zero room side would divide by zero, so the distance is then returned in metres.
    return half != 0.0f ? sources_[index].distance / half : sources_[index].distance;
}

bool EncoderRoom::ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                                  GainRampState* gainState) {
    using Base = FramedNode<Encoder, EncoderRoom>;
    if (gainState == nullptr) return Base::ProcessWithGain(out, in, frames, roomGain_ * gain, nullptr);
    // The ramp runs in room-gain units.
    float state = roomGain_ * *gainState;
    // With a room gain of 4, a host state of 0.5 and a host gain of 1, the ramp starts at 2 and
    // heads for 4. A ramp that reaches 4 goes back to the host as 4 * 0.25 = 1.
    const bool handled = Base::ProcessWithGain(out, in, frames, roomGain_ * gain, &state);
    // A refused or empty call leaves the caller's state untouched.
    if (handled && frames > 0) *gainState = state * roomGainReciprocal_;
    return handled;
}

bool EncoderRoom::Process(float* const* out, const float* const* in, int frames) {
    return ProcessWithGain(out, in, frames, 1.0f, nullptr);
}

void EncoderRoom::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_roomsim_process_frame(module_, in, out, nIn, nOut, adapter_.FrameSize());
}

void EncoderRoom::SetReflectionOrder(int order) {
    ambi_roomsim_set_reflection_order(module_, order);
}
int EncoderRoom::GetReflectionOrder() const {
    return ambi_roomsim_get_reflection_order(module_);
}
void EncoderRoom::SetReflectionsEnabled(bool on) {
    ambi_roomsim_set_reflections_enabled(module_, on ? 1 : 0);
}
bool EncoderRoom::GetReflectionsEnabled() const {
    return ambi_roomsim_get_reflections_enabled(module_) == 1;
}

void EncoderRoom::SetRoomGain(float gain) {
    if (gain == roomGain_ || !std::isfinite(gain)) return;
    roomGain_ = gain;
    // A zero gain gets a zero reciprocal, which avoids a division by zero when the ramp state is
    // converted back.
    roomGainReciprocal_ = gain != 0.0f ? 1.0f / gain : 0.0f;
}

float EncoderRoom::GetRoomGain() const {
    return roomGain_;
}

void EncoderRoom::SetWallAbsorption(int xyz_idx, int posNeg_idx, float coefficient) {
    ambi_roomsim_set_wall_absorption(module_, xyz_idx, posNeg_idx, coefficient);
}

float EncoderRoom::GetWallAbsorption(int xyz_idx, int posNeg_idx) const {
    return ambi_roomsim_get_wall_absorption(module_, xyz_idx, posNeg_idx);
}

// Sources keep their distance relative to half the smaller horizontal side, never closer than 0.5 m.
void EncoderRoom::SetHorizontalSize(int axis, float metres) {
    const float old = room_size(module_, axis);
    if (metres == old) return;
    set_room_size(module_, axis, metres);
    // The setter returns nothing, so reading the size back is how a refusal is noticed; the
    // sources then stay as they are.
    if (room_size(module_, axis) == old) return;  // refused by the room
    // Swaps x and y, so axis must be 0 or 1.
    const float other = room_size(module_, 1 - axis);
    // If x shrinks from 8 to 4 m beside a y of 6 m, the scale is 4 / 6. A source at 3 m moves to 2
    // m, and its relative distance stays 1.0. Growing x from 8 to 10 m gives a scale of 1, since y
    // remains the smaller side.
    const float scale = old != 0.0f ? std::min(other, metres) / std::min(other, old) : 0.0f;
    for (Source& s : sources_) s.distance = std::max(kMinSourceDistanceM, scale * s.distance);
    MarkAllMoved();
    PlaceSources();
}

void EncoderRoom::SetRoomSizeX(float metres) {
    SetHorizontalSize(0, metres);
}
void EncoderRoom::SetRoomSizeY(float metres) {
    SetHorizontalSize(1, metres);
}

// Height plays no part in the relative distance, so distances in metres stay. The centre still
// moves vertically, which is why all sources are placed again.
void EncoderRoom::SetRoomSizeZ(float metres) {
    const float old = ambi_roomsim_get_room_dim_z(module_);
    if (metres == old) return;
    ambi_roomsim_set_room_dim_z(module_, metres);
    if (ambi_roomsim_get_room_dim_z(module_) == old) return;
    MarkAllMoved();
    PlaceSources();
}

float EncoderRoom::GetRoomSizeX() const {
    return ambi_roomsim_get_room_dim_x(module_);
}
float EncoderRoom::GetRoomSizeY() const {
    return ambi_roomsim_get_room_dim_y(module_);
}
float EncoderRoom::GetRoomSizeZ() const {
    return ambi_roomsim_get_room_dim_z(module_);
}

// The listener and every source move together; the source list keeps its directions and distances.
void EncoderRoom::MoveListener(int axis, float metres) {
    if (!std::isfinite(metres)) return;
    // Works with the difference from the stored offset: going from 0.5 to -0.2 m shifts the
    // listener and sources by -0.7 m. The new offset is stored because PlaceSources computes the
    // listener's position from it.
    const float delta = metres - offset_[axis];
    offset_[axis] = metres;
    kSetReceiver[axis](module_, 0, kGetReceiver[axis](module_, 0) + delta);
    const int n = ambi_roomsim_get_num_sources(module_);
    for (int i = 0; i < n; ++i) kSetSource[axis](module_, i, kGetSource[axis](module_, i) + delta);
}

void EncoderRoom::SetListenerOffsetX(float metres) {
    MoveListener(0, metres);
}
void EncoderRoom::SetListenerOffsetY(float metres) {
    MoveListener(1, metres);
}
void EncoderRoom::SetListenerOffsetZ(float metres) {
    MoveListener(2, metres);
}
float EncoderRoom::GetListenerOffsetX() const {
    return offset_[0];
}
float EncoderRoom::GetListenerOffsetY() const {
    return offset_[1];
}
float EncoderRoom::GetListenerOffsetZ() const {
    return offset_[2];
}

bool ApplyRoomPreset(Room* room, int roomType) {
    if (room == nullptr || roomType == 0) return false;
    if (roomType < 1 || roomType > 3) return true;
    const RoomPreset& p = kRoomPresets[roomType - 1];
    // Going through the size setters rescales the distances of existing sources, so they keep
    // their place relative to the new room.
    room->SetRoomSizeX(p.size[0]);
    room->SetRoomSizeY(p.size[1]);
    room->SetRoomSizeZ(p.size[2]);
    // Wall 3, for example, gives axis 1 and side 1, the near y wall.
    for (int wall = 0; wall < 6; ++wall) room->SetWallAbsorption(wall / 2, wall % 2, p.absorption[wall]);
    room->SetReflectionOrder(p.reflectionOrder);
    room->SetReflectionsEnabled(true);
    room->SetRoomGain(p.gain);
    return true;
}

}  // namespace ambisonics
