#pragma once

// Sound-field rotator: turns an ambisonic signal of order 1 to 7 by yaw, pitch and roll (or by a quaternion),
// one 64-sample frame per call, with no delay. The frame in which a new rotation takes effect crossfades
// linearly from the old matrix's output to the new one's. A separate gain acts on every channel but the
// omnidirectional one and ramps over one frame when it changes.
//
// Setters only store; the rotation matrix is rebuilt in the next frame, on the caller's thread. Angles are
// degrees at the interface and radians inside. The last representation set (angles or quaternion) decides
// the rotation, and the other one is updated from it. One owner thread: the handle has no lock.

struct ambi_rotator_state;

/// Creates a rotator: order 1, ACN/SN3D, identity quaternion, angles 0, no flips, yaw-pitch-roll order.
/// Call ambi_rotator_set_sample_rate before the first frame. Throws std::bad_alloc when memory is exhausted.
void ambi_rotator_alloc(ambi_rotator_state** handle);

/// Destroys the rotator and nulls the handle; a null handle does nothing.
void ambi_rotator_release(ambi_rotator_state** handle);

/// Stores the rate (nothing depends on it), clears both rotation matrices so that the next frame fades in from
/// silence, rebuilds the matrix from the quaternion and puts the non-omni gain back to 1.
void ambi_rotator_set_sample_rate(ambi_rotator_state* rot, int rate);

/// Rotates one frame of 64 samples: in[0..nIn-1] are ambisonic channels (missing ones are silent, surplus ones
/// ignored), out[0..nOut-1] receive the rotated channels (those beyond (order+1)^2 are zeroed). Order 0 passes
/// the omnidirectional channel. The channels are read and written where they lie; out may equal in or overlap
/// it in any other way (the inputs are then copied first), but no two outputs may overlap. Allocates nothing.
void ambi_rotator_process_frame(ambi_rotator_state* rot, const float* const* in, float* const* out, int nIn, int nOut);

int ambi_rotator_get_frame_size(const ambi_rotator_state* rot);        ///< 64
int ambi_rotator_get_processing_delay(const ambi_rotator_state* rot);  ///< 0

/// Degrees; stored as radians, negated while that angle's flip is on. Always marks the rotation for rebuild,
/// also for an unchanged value. A non-finite angle is ignored.
void ambi_rotator_set_yaw(ambi_rotator_state* rot, float degrees);
void ambi_rotator_set_pitch(ambi_rotator_state* rot, float degrees);
void ambi_rotator_set_roll(ambi_rotator_state* rot, float degrees);
/// Degrees: the value last set (or derived from the quaternion at the last rebuild).
float ambi_rotator_get_yaw(const ambi_rotator_state* rot);
float ambi_rotator_get_pitch(const ambi_rotator_state* rot);
float ambi_rotator_get_roll(const ambi_rotator_state* rot);

/// Quaternion components, taken as given (never normalised); x, y and z are stored negated while the
/// quaternion flip is on. Each marks the rotation for rebuild from the quaternion; a non-finite one is ignored.
/// Like the angles, the quaternion turns the listener's head: (cos t/2, n sin t/2) turns it by t about the
/// unit axis n, so the field turns by -t; (cos(pi/4), 0, 0, sin(pi/4)) is a yaw of 90 degrees. After a frame
/// has rebuilt from the angles, the getters report the same turn, in either composition order, so that
/// writing them back changes nothing.
void ambi_rotator_set_quat_w(ambi_rotator_state* rot, float w);
void ambi_rotator_set_quat_x(ambi_rotator_state* rot, float x);
void ambi_rotator_set_quat_y(ambi_rotator_state* rot, float y);
void ambi_rotator_set_quat_z(ambi_rotator_state* rot, float z);
float ambi_rotator_get_quat_w(const ambi_rotator_state* rot);
float ambi_rotator_get_quat_x(const ambi_rotator_state* rot);
float ambi_rotator_get_quat_y(const ambi_rotator_state* rot);
float ambi_rotator_get_quat_z(const ambi_rotator_state* rot);

/// Flips reverse the sense of one angle (or of the quaternion's axis) while the getters keep returning the
/// value last set. A flag equal to the stored one does nothing.
void ambi_rotator_set_flip_yaw(ambi_rotator_state* rot, int flag);
void ambi_rotator_set_flip_pitch(ambi_rotator_state* rot, int flag);
void ambi_rotator_set_flip_roll(ambi_rotator_state* rot, int flag);
void ambi_rotator_set_flip_quat(ambi_rotator_state* rot, int flag);
int ambi_rotator_get_flip_yaw(const ambi_rotator_state* rot);
int ambi_rotator_get_flip_pitch(const ambi_rotator_state* rot);
int ambi_rotator_get_flip_roll(const ambi_rotator_state* rot);
int ambi_rotator_get_flip_quat(const ambi_rotator_state* rot);

/// Non-zero composes roll-pitch-yaw instead of yaw-pitch-roll, from the next rebuild of the matrix on.
void ambi_rotator_set_rpy_order(ambi_rotator_state* rot, int flag);
int ambi_rotator_get_rpy_order(const ambi_rotator_state* rot);

/// Stored without clamping (frames use at most order 7); marks the rotation for rebuild from the quaternion.
/// Above order 1 a FuMa channel order falls back to ACN and a FuMa normalisation to SN3D.
void ambi_rotator_set_order(ambi_rotator_state* rot, int order);
int ambi_rotator_get_order(const ambi_rotator_state* rot);
int ambi_rotator_get_num_sh(const ambi_rotator_state* rot);  ///< (order+1)^2 of the stored order

/// Channel order: 1 ACN, 2 FuMa (refused unless the order is 1).
void ambi_rotator_set_ch_order(ambi_rotator_state* rot, int code);
/// Normalisation: 1 N3D, 2 SN3D, 3 FuMa (refused unless the order is 1). Only reported: a rotation acts within
/// each degree, so every normalisation rotates alike.
void ambi_rotator_set_norm(ambi_rotator_state* rot, int code);
int ambi_rotator_get_ch_order(const ambi_rotator_state* rot);
int ambi_rotator_get_norm(const ambi_rotator_state* rot);

/// Linear gain of channels 1 and up; the next frame ramps to it. A non-finite gain is ignored.
void ambi_rotator_set_non_omni_gain(ambi_rotator_state* rot, float gain);
float ambi_rotator_get_non_omni_gain(const ambi_rotator_state* rot);
