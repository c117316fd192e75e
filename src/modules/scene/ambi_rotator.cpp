#include "modules/scene/ambi_rotator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/vector_ops.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/matrix_crossfade.h"
#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"

namespace {

constexpr int kFrameSamples = MatrixCrossfade::kFrameSamples;
constexpr int kMaxChannels = MatrixCrossfade::kMaxChannels;
constexpr int kStride = MatrixCrossfade::kStride;
constexpr int kMaxOrder = 7;
constexpr int kFirstOrderChannels = 4;
// FuMa's first-order channels are W, X, Y, Z; ACN's rows are W, Y, Z, X.
constexpr std::array<int, kFirstOrderChannels> kFumaChannelOfAcnRow{0, 2, 3, 1};
// The single-precision pi of the angle conversions; stored angles read back exactly as they were set.
constexpr float kPi = 3.1415927f;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kDegreesPerRadian = 180.0f / kPi;

enum class Recalc { current = 1, angles = 2, quaternion = 3 };

}  // namespace

struct ambi_rotator_state {
    MatrixCrossfade::Frame input{};              // the inputs of a frame whose outputs share memory with them
    MatrixCrossfade::Frame spare{};              // the rows that no output takes
    std::array<float, kFrameSamples> silence{};  // the rows of missing inputs
    MatrixCrossfade mixer;                       // harmonic rotation matrix, block diagonal by degree
    int builtRows = 0;                           // the matrix rows that may hold anything but zeros
    std::array<float, kFrameSamples> gainRamp{};
    std::array<float, kMaxChannels> rowGains{};  // 1 for the omnidirectional row, the non-omni gain for the others
    // Where each ACN row of the frame is read from and written to, and the rows of the copied inputs.
    std::array<const float*, kMaxChannels> rowIn{};
    std::array<float*, kMaxChannels> rowOut{};
    std::array<const float*, kMaxChannels> copiedIn{};
    Recalc recalc = Recalc::quaternion;
    int sampleRate = 0;
    float nonOmniGain = 1.0f;
    float previousNonOmniGain = 1.0f;
    quaternion quat{1.0f, 0.0f, 0.0f, 0.0f};
    int flipQuat = 0;
    float yaw = 0.0f;  // radians, negated while the matching flip is on
    float roll = 0.0f;
    float pitch = 0.0f;
    int flipYaw = 0;
    int flipPitch = 0;
    int flipRoll = 0;
    int rpy = 0;
    AmbiFormatSetting format;
    int order = 1;
};

namespace {

float signed_by(int flip, float v) {
    return flip ? -v : v;
}

int frame_order(const ambi_rotator_state& rot) {
    return std::min(rot.order, kMaxOrder);
}

// True when the first k inputs and the first c outputs, 64 samples each, may share memory. Their spans are
// compared as wholes: one pass over the pointers, which errs only towards copying the inputs first.
bool channels_may_meet(const float* const* in, int k, float* const* out, int c) {
    if (k <= 0 || c <= 0) return false;
    const std::less<> before;  // orders unrelated pointers, which the built-in comparisons do not promise
    const auto [inFirst, inLast] = std::minmax_element(in, in + k, before);
    const auto [outFirst, outLast] = std::minmax_element(out, out + c, before);
    return before(*inFirst, *outLast + kFrameSamples) && before(*outFirst, *inLast + kFrameSamples);
}

// Points each ACN row of the frame at the caller's channel that holds it: FuMa (first order only) is a
// permutation of the channels, a missing input reads silence, and a row that no output takes goes to a spare row.
void point_rows(ambi_rotator_state& rot, const float* const* in, int k, float* const* out, int c, int nSH) {
    const bool fuma = rot.format.channel_order() == AmbiFormatSetting::kOrderFuma;
    for (int r = 0; r < nSH; ++r) {
        const int channel = fuma && r < kFirstOrderChannels ? kFumaChannelOfAcnRow[r] : r;
        rot.rowIn[r] = channel < k ? in[channel] : rot.silence.data();
        rot.rowOut[r] = channel < c ? out[channel] : rot.spare.data() + static_cast<std::size_t>(r) * kFrameSamples;
    }
}

// The first k inputs copied into the state's frame, for when the outputs may overwrite them.
const float* const* copy_inputs(ambi_rotator_state& rot, const float* const* in, int k) {
    for (int ch = 0; ch < k; ++ch) {
        float* row = rot.input.data() + static_cast<std::size_t>(ch) * kFrameSamples;
        std::copy_n(in[ch], kFrameSamples, row);
        rot.copiedIn[ch] = row;
    }
    return rot.copiedIn.data();
}

quaternion conjugate(const quaternion& q) {
    return {q.w, -q.x, -q.y, -q.z};
}

// The quaternion of the turn that the angles give. Roll-pitch-yaw, Rz(roll) Ry(pitch) Rx(yaw), is the inverse
// of the yaw-pitch-roll turn by -roll, -pitch, -yaw, so its quaternion is the conjugate of that one's.
quaternion quaternion_of_angles(const ambi_rotator_state& rot) {
    quaternion q{};
    if (rot.rpy) {
        rot_euler_to_quaternion(-rot.roll, -rot.pitch, -rot.yaw, 0, EULER_YAW_PITCH_ROLL, &q);
        return conjugate(q);
    }
    rot_euler_to_quaternion(rot.yaw, rot.pitch, rot.roll, 0, EULER_YAW_PITCH_ROLL, &q);
    return q;
}

// The angles of the quaternion's turn in the composition in force; the inverse of quaternion_of_angles.
void angles_of_quaternion(ambi_rotator_state& rot) {
    if (rot.rpy) {
        const quaternion inverse = conjugate(rot.quat);
        float negYaw = 0.0f, negPitch = 0.0f, negRoll = 0.0f;
        rot_quaternion_to_euler(&inverse, 0, EULER_YAW_PITCH_ROLL, &negRoll, &negPitch, &negYaw);
        rot.yaw = -negYaw;
        rot.pitch = -negPitch;
        rot.roll = -negRoll;
        return;
    }
    rot_quaternion_to_euler(&rot.quat, 0, EULER_YAW_PITCH_ROLL, &rot.yaw, &rot.pitch, &rot.roll);
}

// The quaternion's matrix laid out as rot_ypr_to_matrix lays out the same turn. rot_quaternion_to_matrix holds
// at Q[i][j] the textbook entry [2-j][2-i], and the frame's matrix is the textbook one transposed:
// R[i][j] = Q[2-i][2-j].
void frame_matrix_of_quaternion(const quaternion& q, float R[3][3]) {
    float Q[3][3];
    rot_quaternion_to_matrix(&q, Q);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = Q[2 - i][2 - j];
}

// Builds the harmonic rotation matrix from whichever representation was set last, and brings the other one
// up to date with it, so that either gives the same field when it is set again.
void rebuild_matrix(ambi_rotator_state& rot, int order) {
    float R[3][3];
    if (rot.recalc == Recalc::angles) {
        rot_ypr_to_matrix(rot.yaw, rot.pitch, rot.roll, rot.rpy, R);
        rot.quat = quaternion_of_angles(rot);
    } else {
        frame_matrix_of_quaternion(rot.quat, R);
        angles_of_quaternion(rot);
    }
    const int nSH = (order + 1) * (order + 1);
    std::array<float, kMaxChannels * kMaxChannels> packed;  // nSH x nSH, on the stack
    rot_sh_matrix(R, packed.data(), order);
    // Rows past those of this order and of the last build are zero already.
    MatrixCrossfade::Matrix& M = rot.mixer.matrix();
    std::fill_n(M.begin(), static_cast<std::ptrdiff_t>(std::max(nSH, rot.builtRows)) * kStride, 0.0f);
    rot.builtRows = nSH;
    for (int r = 0; r < nSH; ++r)
        std::copy_n(packed.data() + static_cast<std::size_t>(r) * nSH, nSH,
                    M.data() + static_cast<std::size_t>(r) * kStride);
    rot.mixer.mark_changed();
    rot.recalc = Recalc::current;
}

// The gains of the mix's rows when the non-omni gain holds over the whole frame; null when they are all 1.
const float* steady_row_gains(ambi_rotator_state& rot, int nSH) {
    if (rot.nonOmniGain == 1.0f) return nullptr;
    rot.rowGains[0] = 1.0f;
    std::fill_n(rot.rowGains.begin() + 1, nSH - 1, rot.nonOmniGain);
    return rot.rowGains.data();
}

// Scales outputs 1..c-1 in place by the ramp from the previous non-omni gain to the new one.
void ramp_non_omni_gain(ambi_rotator_state& rot, float* const* out, int c) {
    const float gain = rot.nonOmniGain;
    const float before = rot.previousNonOmniGain;
    for (int i = 0; i < kFrameSamples; ++i) {
        const float fade = static_cast<float>(i + 1) / kFrameSamples;
        rot.gainRamp[i] = gain * fade + before * (1.0f - fade);
    }
    rot.previousNonOmniGain = gain;
    for (int ch = 1; ch < c; ++ch) vec_mul_f32(rot.gainRamp.data(), out[ch], kFrameSamples, out[ch]);
}

}  // namespace

void ambi_rotator_alloc(ambi_rotator_state** handle) {
    *handle = std::make_unique<ambi_rotator_state>().release();
}

void ambi_rotator_release(ambi_rotator_state** handle) {
    if (!handle) return;
    delete *handle;
    *handle = nullptr;
}

void ambi_rotator_set_sample_rate(ambi_rotator_state* rot, int rate) {
    rot->sampleRate = rate;
    rot->mixer.matrix().fill(0.0f);
    rot->builtRows = 0;
    rot->mixer.clear_previous();
    rot->recalc = Recalc::quaternion;
    rot->nonOmniGain = 1.0f;
    rot->previousNonOmniGain = 1.0f;
}

void ambi_rotator_process_frame(ambi_rotator_state* rot, const float* const* in, float* const* out, int nIn, int nOut) {
    const int order = frame_order(*rot);
    const int nSH = order <= 0 ? 1 : (order + 1) * (order + 1);
    const int k = std::clamp(std::min(nIn, nSH), 0, kMaxChannels);
    const int c = std::max(0, std::min(nSH, nOut));
    // The mix reads and writes the caller's channels where they lie, unless an output could overwrite an input
    // that a later row still reads.
    point_rows(*rot, channels_may_meet(in, k, out, c) ? copy_inputs(*rot, in, k) : in, k, out, c, nSH);
    // A gain that holds over the frame scales the mix's rows; one that changed ramps over the mixed outputs.
    const bool ramping = c >= 2 && rot->nonOmniGain != rot->previousNonOmniGain;

    if (order <= 0) {
        std::copy_n(rot->rowIn[0], kFrameSamples, rot->rowOut[0]);
    } else {
        if (rot->recalc != Recalc::current) rebuild_matrix(*rot, order);
        rot->mixer.apply_by_degree(rot->rowIn.data(), rot->rowOut.data(), order,
                                   ramping ? nullptr : steady_row_gains(*rot, nSH));
    }

    if (ramping) ramp_non_omni_gain(*rot, out, c);
    for (int ch = c; ch < nOut; ++ch) std::fill_n(out[ch], kFrameSamples, 0.0f);
}

int ambi_rotator_get_frame_size(const ambi_rotator_state*) {
    return kFrameSamples;
}

int ambi_rotator_get_processing_delay(const ambi_rotator_state*) {
    return 0;
}

void ambi_rotator_set_yaw(ambi_rotator_state* rot, float degrees) {
    if (!std::isfinite(degrees)) return;
    rot->yaw = signed_by(rot->flipYaw, degrees * kRadiansPerDegree);
    rot->recalc = Recalc::angles;
}

void ambi_rotator_set_pitch(ambi_rotator_state* rot, float degrees) {
    if (!std::isfinite(degrees)) return;
    rot->pitch = signed_by(rot->flipPitch, degrees * kRadiansPerDegree);
    rot->recalc = Recalc::angles;
}

void ambi_rotator_set_roll(ambi_rotator_state* rot, float degrees) {
    if (!std::isfinite(degrees)) return;
    rot->roll = signed_by(rot->flipRoll, degrees * kRadiansPerDegree);
    rot->recalc = Recalc::angles;
}

float ambi_rotator_get_yaw(const ambi_rotator_state* rot) {
    return signed_by(rot->flipYaw, rot->yaw * kDegreesPerRadian);
}

float ambi_rotator_get_pitch(const ambi_rotator_state* rot) {
    return signed_by(rot->flipPitch, rot->pitch * kDegreesPerRadian);
}

float ambi_rotator_get_roll(const ambi_rotator_state* rot) {
    return signed_by(rot->flipRoll, rot->roll * kDegreesPerRadian);
}

void ambi_rotator_set_quat_w(ambi_rotator_state* rot, float w) {
    if (!std::isfinite(w)) return;
    rot->quat.w = w;
    rot->recalc = Recalc::quaternion;
}

void ambi_rotator_set_quat_x(ambi_rotator_state* rot, float x) {
    if (!std::isfinite(x)) return;
    rot->quat.x = signed_by(rot->flipQuat, x);
    rot->recalc = Recalc::quaternion;
}

void ambi_rotator_set_quat_y(ambi_rotator_state* rot, float y) {
    if (!std::isfinite(y)) return;
    rot->quat.y = signed_by(rot->flipQuat, y);
    rot->recalc = Recalc::quaternion;
}

void ambi_rotator_set_quat_z(ambi_rotator_state* rot, float z) {
    if (!std::isfinite(z)) return;
    rot->quat.z = signed_by(rot->flipQuat, z);
    rot->recalc = Recalc::quaternion;
}

float ambi_rotator_get_quat_w(const ambi_rotator_state* rot) {
    return rot->quat.w;
}

float ambi_rotator_get_quat_x(const ambi_rotator_state* rot) {
    return signed_by(rot->flipQuat, rot->quat.x);
}

float ambi_rotator_get_quat_y(const ambi_rotator_state* rot) {
    return signed_by(rot->flipQuat, rot->quat.y);
}

float ambi_rotator_get_quat_z(const ambi_rotator_state* rot) {
    return signed_by(rot->flipQuat, rot->quat.z);
}

namespace {

// A flip negates the stored angle, so that the getter still reads the value set while the rotation applied
// turns the other way.
void flip_angle(ambi_rotator_state& rot, int& stored, float& angle, int flag) {
    if (flag == stored) return;
    stored = flag;
    angle = -angle;
    rot.recalc = Recalc::angles;
}

}  // namespace

void ambi_rotator_set_flip_yaw(ambi_rotator_state* rot, int flag) {
    flip_angle(*rot, rot->flipYaw, rot->yaw, flag);
}

void ambi_rotator_set_flip_pitch(ambi_rotator_state* rot, int flag) {
    flip_angle(*rot, rot->flipPitch, rot->pitch, flag);
}

void ambi_rotator_set_flip_roll(ambi_rotator_state* rot, int flag) {
    flip_angle(*rot, rot->flipRoll, rot->roll, flag);
}

void ambi_rotator_set_flip_quat(ambi_rotator_state* rot, int flag) {
    if (flag == rot->flipQuat) return;
    rot->flipQuat = flag;
    rot->quat.x = -rot->quat.x;
    rot->quat.y = -rot->quat.y;
    rot->quat.z = -rot->quat.z;
    rot->recalc = Recalc::quaternion;
}

int ambi_rotator_get_flip_yaw(const ambi_rotator_state* rot) {
    return rot->flipYaw;
}

int ambi_rotator_get_flip_pitch(const ambi_rotator_state* rot) {
    return rot->flipPitch;
}

int ambi_rotator_get_flip_roll(const ambi_rotator_state* rot) {
    return rot->flipRoll;
}

int ambi_rotator_get_flip_quat(const ambi_rotator_state* rot) {
    return rot->flipQuat;
}

void ambi_rotator_set_rpy_order(ambi_rotator_state* rot, int flag) {
    rot->rpy = flag;
}

int ambi_rotator_get_rpy_order(const ambi_rotator_state* rot) {
    return rot->rpy;
}

void ambi_rotator_set_order(ambi_rotator_state* rot, int order) {
    rot->order = order;
    rot->recalc = Recalc::quaternion;
    rot->format.follow_order(order == 1);
}

int ambi_rotator_get_order(const ambi_rotator_state* rot) {
    return rot->order;
}

int ambi_rotator_get_num_sh(const ambi_rotator_state* rot) {
    return (rot->order + 1) * (rot->order + 1);
}

void ambi_rotator_set_ch_order(ambi_rotator_state* rot, int code) {
    rot->format.set_channel_order(code, rot->order == 1);
}

void ambi_rotator_set_norm(ambi_rotator_state* rot, int code) {
    rot->format.set_normalisation(code, rot->order == 1);
}

int ambi_rotator_get_ch_order(const ambi_rotator_state* rot) {
    return rot->format.channel_order();
}

int ambi_rotator_get_norm(const ambi_rotator_state* rot) {
    return rot->format.normalisation();
}

void ambi_rotator_set_non_omni_gain(ambi_rotator_state* rot, float gain) {
    if (!std::isfinite(gain)) return;
    rot->nonOmniGain = gain;
}

float ambi_rotator_get_non_omni_gain(const ambi_rotator_state* rot) {
    return rot->nonOmniGain;
}
