#include "modules/scene/ambi_rotator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

#include "modules/common/ambi_format_setting.h"
#include "modules/common/matrix_crossfade.h"
#include "spatial/ambi_format_conversion.h"
#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"

namespace {

constexpr int kFrameSamples = MatrixCrossfade::kFrameSamples;
constexpr int kMaxChannels = MatrixCrossfade::kMaxChannels;
constexpr int kStride = MatrixCrossfade::kStride;
constexpr int kMaxOrder = 7;
// The single-precision pi of the angle conversions; stored angles read back exactly as they were set.
constexpr float kPi = 3.1415927f;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kDegreesPerRadian = 180.0f / kPi;

enum class Recalc { current = 1, angles = 2, quaternion = 3 };

}  // namespace

struct ambi_rotator_state {
    MatrixCrossfade::Frame input{};
    MatrixCrossfade::Frame output{};
    MatrixCrossfade mixer;  // harmonic rotation matrix, block diagonal by degree
    std::array<float, kFrameSamples> gainRamp{};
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

void gather_input(ambi_rotator_state& rot, const float* const* in, int nIn, int nSH) {
    const int k = std::clamp(std::min(nIn, nSH), 0, kMaxChannels);
    for (int c = 0; c < k; ++c)
        std::copy_n(in[c], kFrameSamples, rot.input.data() + static_cast<std::size_t>(c) * kFrameSamples);
    std::fill(rot.input.begin() + static_cast<std::ptrdiff_t>(k) * kFrameSamples, rot.input.end(), 0.0f);
}

// Builds the harmonic rotation matrix from whichever representation was set last, and brings the other one
// up to date with it.
void rebuild_matrix(ambi_rotator_state& rot, int order) {
    const int convention = rot.rpy ? EULER_ROLL_PITCH_YAW : EULER_YAW_PITCH_ROLL;
    float R[3][3];
    if (rot.recalc == Recalc::angles) {
        rot_ypr_to_matrix(rot.yaw, rot.pitch, rot.roll, rot.rpy, R);
        rot_euler_to_quaternion(rot.yaw, rot.pitch, rot.roll, 0, convention, &rot.quat);
    } else {
        rot_quaternion_to_matrix(&rot.quat, R);
        rot_quaternion_to_euler(&rot.quat, 0, convention, &rot.yaw, &rot.pitch, &rot.roll);
    }
    const int nSH = (order + 1) * (order + 1);
    std::array<float, kMaxChannels * kMaxChannels> packed;  // nSH x nSH, on the stack
    rot_sh_matrix(R, packed.data(), order);
    MatrixCrossfade::Matrix& M = rot.mixer.matrix();
    std::fill(M.begin(), M.end(), 0.0f);
    for (int r = 0; r < nSH; ++r)
        std::copy_n(packed.data() + static_cast<std::size_t>(r) * nSH, nSH,
                    M.data() + static_cast<std::size_t>(r) * kStride);
    rot.mixer.mark_changed();
    rot.recalc = Recalc::current;
}

// Copies the frame out with the non-omni gain, ramping over this frame when the gain changed.
void deliver(ambi_rotator_state& rot, float* const* out, int nOut, int nSH) {
    const int c = std::max(0, std::min(nSH, nOut));
    const float* frame = rot.output.data();
    auto row = [frame](int ch) { return frame + static_cast<std::size_t>(ch) * kFrameSamples; };
    if (rot.nonOmniGain == 1.0f && rot.previousNonOmniGain == 1.0f) {
        for (int ch = 0; ch < c; ++ch) std::copy_n(row(ch), kFrameSamples, out[ch]);
    } else {
        if (c >= 1) std::copy_n(row(0), kFrameSamples, out[0]);
        if (c >= 2) {
            const float gain = rot.nonOmniGain;
            if (gain == rot.previousNonOmniGain) {
                for (int ch = 1; ch < c; ++ch)
                    std::transform(row(ch), row(ch) + kFrameSamples, out[ch], [gain](float v) { return gain * v; });
            } else {
                const float before = rot.previousNonOmniGain;
                for (int i = 0; i < kFrameSamples; ++i) {
                    const float fade = static_cast<float>(i + 1) / kFrameSamples;
                    rot.gainRamp[i] = gain * fade + before * (1.0f - fade);
                }
                rot.previousNonOmniGain = gain;
                for (int ch = 1; ch < c; ++ch)
                    std::transform(row(ch), row(ch) + kFrameSamples, rot.gainRamp.begin(), out[ch],
                                   [](float v, float g) { return g * v; });
            }
        }
    }
    for (int ch = c; ch < nOut; ++ch) std::fill_n(out[ch], kFrameSamples, 0.0f);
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
    rot->mixer.clear_previous();
    rot->recalc = Recalc::quaternion;
    rot->nonOmniGain = 1.0f;
    rot->previousNonOmniGain = 1.0f;
}

void ambi_rotator_process_frame(ambi_rotator_state* rot, const float* const* in, float* const* out, int nIn, int nOut) {
    const int order = frame_order(*rot);
    const int nSH = order <= 0 ? 1 : (order + 1) * (order + 1);
    gather_input(*rot, in, nIn, nSH);
    const bool fuma = rot->format.channel_order() == AmbiFormatSetting::kOrderFuma;
    if (fuma) hoa_convert_channel_order(rot->input.data(), order, kFrameSamples, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);

    if (order <= 0) {
        std::copy_n(rot->input.begin(), kFrameSamples, rot->output.begin());
    } else {
        if (rot->recalc != Recalc::current) rebuild_matrix(*rot, order);
        rot->mixer.apply_by_degree(rot->input, rot->output, order);
    }

    if (fuma) hoa_convert_channel_order(rot->output.data(), order, kFrameSamples, SHCONV_ORDER_ACN, SHCONV_ORDER_FUMA);
    deliver(*rot, out, nOut, nSH);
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
