#pragma once

/// Encodes up to 16 mono sources into the ambisonic signals of up to 16 receivers inside a simulated shoebox
/// room, in frames of 128 samples.
///
/// Positions are metres in room coordinates ([0, size] on each axis); receivers give ACN channels in the
/// chosen channel order and normalisation, one receiver after another. Setters store plain values and take
/// effect in the next frame: moves, size and absorption crossfade over that frame, counts add or remove
/// sources and receivers, and an order or sample-rate change rebuilds the room, whose first frame starts
/// from silence. No locks: the owner serialises every call.
///
/// Refusals change nothing. An index outside 0..15 in a coordinate call, or a wall outside 0..2 / 0..1, is
/// reported on standard output as "ZUR ASSERTION FAILED: (condition), explanation [ambi_roomsim LINE n].";
/// a non-finite value, a room dimension of 0.2 m or less, an absorption outside 0..1, a reflection order
/// outside 0..32 and a sample rate of 0 or less are ignored silently.
struct ambi_roomsim;

inline constexpr int kRoomSimFrameSize = 128;
inline constexpr int kRoomSimMaxSources = 16;
inline constexpr int kRoomSimMaxReceivers = 16;
inline constexpr int kRoomSimMaxReflectionOrder = 32;

void ambi_roomsim_alloc(ambi_roomsim** handle);
void ambi_roomsim_release(ambi_roomsim** handle);

/// Reaches the room at the next rebuild.
void ambi_roomsim_set_sample_rate(ambi_roomsim* h, int rate);
/// The next frame destroys and re-creates the room (its first frame starts silent).
void ambi_roomsim_request_rebuild(ambi_roomsim* h);

/// One frame: inputs[0..nIn-1] are source signals, outputs[0..nOut-1] receive the receivers' channels.
/// A frame length other than 128 gives nOut silent outputs of nSamples each (count changes still apply).
void ambi_roomsim_process_frame(ambi_roomsim* h, const float* const* inputs, float* const* outputs, int nIn, int nOut,
                                int nSamples);

/// Spherical-harmonic order of the receivers; a change rebuilds the room. Above order 1 the FuMa channel
/// order and normalisation fall back to ACN and SN3D. Orders above 7 are processed as 7.
void ambi_roomsim_set_order(ambi_roomsim* h, int order);
/// Clamped to 1..16.
void ambi_roomsim_set_num_sources(ambi_roomsim* h, int n);
void ambi_roomsim_set_num_receivers(ambi_roomsim* h, int n);
void ambi_roomsim_set_source_x(ambi_roomsim* h, int index, float metres);
void ambi_roomsim_set_source_y(ambi_roomsim* h, int index, float metres);
void ambi_roomsim_set_source_z(ambi_roomsim* h, int index, float metres);
void ambi_roomsim_set_receiver_x(ambi_roomsim* h, int index, float metres);
void ambi_roomsim_set_receiver_y(ambi_roomsim* h, int index, float metres);
void ambi_roomsim_set_receiver_z(ambi_roomsim* h, int index, float metres);
/// Sources on the directions of a direction preset, distance metres around the room corner (0, 0, 0); the
/// source count becomes the preset's, at most 16. Id 13 (a layout with LFE channels) is refused with a
/// "ZUR ERROR" line on standard error.
void ambi_roomsim_load_source_preset(ambi_roomsim* h, int presetId, float distance);
/// n entries of (azimuth deg, elevation deg, distance m) around the room corner; the source count becomes n.
void ambi_roomsim_set_sources_spherical(ambi_roomsim* h, const float (*sph)[3], int n);
void ambi_roomsim_set_room_dim_x(ambi_roomsim* h, float metres);
void ambi_roomsim_set_room_dim_y(ambi_roomsim* h, float metres);
void ambi_roomsim_set_room_dim_z(ambi_roomsim* h, float metres);
/// xyz_idx 0..2 names the axis, posNeg_idx 0 its far wall (at the room size) and 1 its near wall (at 0).
void ambi_roomsim_set_wall_absorption(ambi_roomsim* h, int xyz_idx, int posNeg_idx, float coefficient);
void ambi_roomsim_set_reflections_enabled(ambi_roomsim* h, int flag);
void ambi_roomsim_set_reflection_order(ambi_roomsim* h, int order);
/// 1 ACN, 2 FuMa (order 1 only).
void ambi_roomsim_set_ch_order(ambi_roomsim* h, int code);
/// 1 N3D, 2 SN3D, 3 FuMa (order 1 only).
void ambi_roomsim_set_norm(ambi_roomsim* h, int code);

int ambi_roomsim_get_frame_size(const ambi_roomsim* h);
int ambi_roomsim_get_processing_delay(const ambi_roomsim* h);
int ambi_roomsim_get_max_num_sources(const ambi_roomsim* h);
int ambi_roomsim_get_max_num_receivers(const ambi_roomsim* h);
int ambi_roomsim_get_order(const ambi_roomsim* h);
int ambi_roomsim_get_num_sh(const ambi_roomsim* h);
int ambi_roomsim_get_num_sources(const ambi_roomsim* h);
int ambi_roomsim_get_num_receivers(const ambi_roomsim* h);
/// 0 after the index message for an index outside 0..15.
float ambi_roomsim_get_source_x(const ambi_roomsim* h, int index);
float ambi_roomsim_get_source_y(const ambi_roomsim* h, int index);
float ambi_roomsim_get_source_z(const ambi_roomsim* h, int index);
float ambi_roomsim_get_receiver_x(const ambi_roomsim* h, int index);
float ambi_roomsim_get_receiver_y(const ambi_roomsim* h, int index);
float ambi_roomsim_get_receiver_z(const ambi_roomsim* h, int index);
float ambi_roomsim_get_room_dim_x(const ambi_roomsim* h);
float ambi_roomsim_get_room_dim_y(const ambi_roomsim* h);
float ambi_roomsim_get_room_dim_z(const ambi_roomsim* h);
/// 0 for a wall outside 0..2 / 0..1.
float ambi_roomsim_get_wall_absorption(const ambi_roomsim* h, int xyz_idx, int posNeg_idx);
int ambi_roomsim_get_reflections_enabled(const ambi_roomsim* h);
int ambi_roomsim_get_reflection_order(const ambi_roomsim* h);
int ambi_roomsim_get_ch_order(const ambi_roomsim* h);
int ambi_roomsim_get_norm(const ambi_roomsim* h);
