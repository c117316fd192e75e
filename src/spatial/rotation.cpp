/*
 * Builds frame rotation matrices and converts between Euler angles, quaternions and matrices. The
 * three axis matrices are the building blocks, and compose() chains them so that the first angle
 * acts first. The conversions between Euler angles and quaternions use closed formulas instead and
 * undo each other for the two yaw, pitch and roll conventions. The quaternion matrix pair shares
 * an element order of its own, so these two functions must be changed together.
 */
#include "spatial/rotation.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kHalfPi = 1.5707964f;

float to_radians(float degrees) {
    return degrees * kPi / 180.0f;
}

using Matrix3 = float[3][3];

// R = A B.
void multiply(const Matrix3& A, const Matrix3& B, float R[3][3]) {
    // R is filled while A and B are still being read, so it must be a separate array. That is why
    // compose keeps its inner product in a local matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

// R = third (second first).
void compose(const Matrix3& first, const Matrix3& second, const Matrix3& third, float R[3][3]) {
    Matrix3 inner;
    multiply(second, first, inner);
    multiply(third, inner, R);
}

void set(float R[3][3], float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21,
         float r22) {
    R[0][0] = r00, R[0][1] = r01, R[0][2] = r02;
    R[1][0] = r10, R[1][1] = r11, R[1][2] = r12;
    R[2][0] = r20, R[2][1] = r21, R[2][2] = r22;
}

// A zero sign, negative zero included, gives the positive magnitude, unlike std::copysign.
float with_sign_of(float magnitude, float sign) {
    return sign < 0.0f ? -magnitude : magnitude;
}

// Rounding can push a sum that should be zero slightly below it. The clamp then gives 0 where the
// root would give NaN.
float half_root(float v) {
    return 0.5f * std::sqrt(v > 0.0f ? v : 0.0f);
}

}  // namespace

void rot_matrix_about_x(float t, float R[3][3]) {
    const float c = std::cos(t), s = std::sin(t);
    set(R, 1, 0, 0, 0, c, s, 0, -s, c);
}

void rot_matrix_about_y(float t, float R[3][3]) {
    // The front vector (1, 0, 0) becomes (c, 0, s), so an angle of pi/2 carries it to the top.
    const float c = std::cos(t), s = std::sin(t);
    set(R, c, 0, -s, 0, 1, 0, s, 0, c);
}

void rot_matrix_about_z(float t, float R[3][3]) {
    const float c = std::cos(t), s = std::sin(t);
    set(R, c, s, 0, -s, c, 0, 0, 0, 1);
}

void rot_ypr_to_matrix(float yaw, float pitch, float roll, int rpy, float R[3][3]) {
    Matrix3 Ryaw, Rpitch, Rroll;
    // The flag swaps the axes of the first and third angle; pitch turns about y in both orders, so
    // it is set once after the branch.
    if (rpy == 0) {
        rot_matrix_about_z(yaw, Ryaw);
        rot_matrix_about_x(roll, Rroll);
    } else {
        rot_matrix_about_x(yaw, Ryaw);
        rot_matrix_about_z(roll, Rroll);
    }
    rot_matrix_about_y(pitch, Rpitch);
    compose(Ryaw, Rpitch, Rroll, R);
}

void rot_euler_to_matrix(float a, float b, float c, int degrees, int convention, float R[3][3]) {
    // This check leaves EULER_ROLL_PITCH_YAW as the single value that can reach the default case
    // below.
    if (convention < EULER_ZYZ || convention > EULER_ROLL_PITCH_YAW) return;
    if (degrees) {
        a = to_radians(a);
        b = to_radians(b);
        c = to_radians(c);
    }
    Matrix3 A, B, C;
    switch (convention) {
        case EULER_ZYZ:
            rot_matrix_about_z(a, A), rot_matrix_about_y(b, B), rot_matrix_about_z(c, C);
            break;
        case EULER_ZXZ:
            rot_matrix_about_z(a, A), rot_matrix_about_x(b, B), rot_matrix_about_z(c, C);
            break;
        case EULER_YAW_PITCH_ROLL:
            rot_matrix_about_z(a, A), rot_matrix_about_y(b, B), rot_matrix_about_x(c, C);
            break;
        default:
            rot_matrix_about_x(a, A), rot_matrix_about_y(b, B), rot_matrix_about_z(c, C);
            break;
    }
    compose(A, B, C, R);
}

void rot_euler_to_quaternion(float a, float b, float c, int degrees, int convention, quaternion* q) {
    if (convention == EULER_ZYZ || convention == EULER_ZXZ) return;
    if (convention != EULER_YAW_PITCH_ROLL && convention != EULER_ROLL_PITCH_YAW) {
        *q = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (degrees) {
        a = to_radians(a);
        b = to_radians(b);
        c = to_radians(c);
    }
    // The two conventions differ only in which argument is yaw and which is roll. Angles (a, b, c)
    // under one therefore give the same quaternion as (c, b, a) under the other.
    const float yaw = convention == EULER_YAW_PITCH_ROLL ? a : c;
    const float roll = convention == EULER_YAW_PITCH_ROLL ? c : a;
    const float cy = std::cos(0.5f * yaw), sy = std::sin(0.5f * yaw);
    const float cp = std::cos(0.5f * b), sp = std::sin(0.5f * b);
    const float cr = std::cos(0.5f * roll), sr = std::sin(0.5f * roll);
    // A yaw of pi/2 alone gives w = z = cos(pi/4) = 0.7071 and x = y = 0.
    q->w = cr * cy * cp + sr * sy * sp;
    q->x = sr * cy * cp - cr * sy * sp;
    q->y = cr * cy * sp + sr * sy * cp;
    q->z = cr * sy * cp - sr * cy * sp;
}

void rot_quaternion_to_euler(const quaternion* q, int degrees, int convention, float* a, float* b, float* c) {
    if (convention != EULER_YAW_PITCH_ROLL && convention != EULER_ROLL_PITCH_YAW) return;
    const float w = q->w, x = q->x, y = q->y, z = q->z;
    const float roll = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    const float sinPitch = 2.0f * (w * y - x * z);
    // Rounding can take the sine just past 1, where asin returns NaN, so the pitch is pinned to a
    // quarter turn. Pitch stays within +-pi/2, so a steeper input pitch comes back as another
    // triple for the same rotation.
    const float pitch = std::abs(sinPitch) >= 1.0f ? with_sign_of(kHalfPi, sinPitch) : std::asin(sinPitch);
    const float yaw = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (y * y + z * z));
    const float scale = degrees ? kDegreesPerRadian : 1.0f;
    *a = scale * (convention == EULER_YAW_PITCH_ROLL ? yaw : roll);
    *b = scale * pitch;
    *c = scale * (convention == EULER_YAW_PITCH_ROLL ? roll : yaw);
}

// The diagonal form 2(w^2 + z^2) - 1 holds for unit quaternions only. The zero quaternion that an
// unknown convention yields gives -1 on the diagonal and 0 elsewhere.
void rot_quaternion_to_matrix(const quaternion* q, float Q[3][3]) {
    const float w = q->w, x = q->x, y = q->y, z = q->z;
    set(Q, 2.0f * (w * w + z * z) - 1.0f, 2.0f * (y * z - w * x), 2.0f * (x * z + w * y),  //
        2.0f * (y * z + w * x), 2.0f * (w * w + y * y) - 1.0f, 2.0f * (x * y - w * z),     //
        2.0f * (x * z - w * y), 2.0f * (x * y + w * z), 2.0f * (w * w + x * x) - 1.0f);
}

void rot_matrix_to_quaternion(const float Q[3][3], quaternion* q) {
    // For a unit quaternion the sum is 4w^2, and the sums below are 4z^2, 4y^2 and 4x^2 in the
    // same way. The root leaves w non-negative, so the differences 4wz, 4wy and 4wx supply the
    // signs of the rest. A quaternion with negative w comes back negated, which is the same
    // rotation.
    q->w = half_root(1.0f + Q[0][0] + Q[1][1] + Q[2][2]);
    q->z = with_sign_of(half_root(1.0f + Q[0][0] - Q[1][1] - Q[2][2]), Q[2][1] - Q[1][2]);
    q->y = with_sign_of(half_root(1.0f - Q[0][0] + Q[1][1] - Q[2][2]), Q[0][2] - Q[2][0]);
    q->x = with_sign_of(half_root(1.0f - Q[0][0] - Q[1][1] + Q[2][2]), Q[1][0] - Q[0][1]);
}
