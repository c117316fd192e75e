#pragma once

// Rotations of the coordinate frame: x to the front, y to the left, z up. A 3 x 3 matrix is row-major
// float[3][3], rows and columns in the order x, y, z. The matrices rotate the frame, so that a sound
// field turns the other way: a yaw of pi/2 moves a source from straight ahead to azimuth -90 degrees.
// Angles are radians unless a degrees flag is set. Stateless and reentrant; nothing is allocated.

/// {w, x, y, z}, taken as a unit quaternion and never normalised.
struct quaternion {
    float w;
    float x;
    float y;
    float z;
};

/// The order in which rot_euler_to_matrix composes its three angles a, b, c.
enum euler_convention : int {
    EULER_ZYZ = 0,             // Rz(c) Ry(b) Rz(a)
    EULER_ZXZ = 1,             // Rz(c) Rx(b) Rz(a)
    EULER_YAW_PITCH_ROLL = 2,  // Rx(c) Ry(b) Rz(a): a yaw, b pitch, c roll
    EULER_ROLL_PITCH_YAW = 3,  // Rz(c) Ry(b) Rx(a)
};

/// Frame rotations by t about one axis: Rx = [1 0 0; 0 c s; 0 -s c], Ry = [c 0 -s; 0 1 0; s 0 c],
/// Rz = [c s 0; -s c 0; 0 0 1] with c = cos t, s = sin t.
void rot_matrix_about_x(float t, float R[3][3]);
void rot_matrix_about_y(float t, float R[3][3]);
void rot_matrix_about_z(float t, float R[3][3]);

/// rpy 0: R = Rx(roll) Ry(pitch) Rz(yaw); rpy != 0: R = Rz(roll) Ry(pitch) Rx(yaw).
void rot_ypr_to_matrix(float yaw, float pitch, float roll, int rpy, float R[3][3]);

/// The composition that the convention names; a convention outside 0..3 leaves R untouched.
void rot_euler_to_matrix(float a, float b, float c, int degrees, int convention, float R[3][3]);

/// Conventions 2 (a yaw, b pitch, c roll) and 3 (a roll, b pitch, c yaw). Conventions 0 and 1 leave q
/// untouched; any other value gives the zero quaternion.
void rot_euler_to_quaternion(float a, float b, float c, int degrees, int convention, quaternion* q);

/// Conventions 2 and 3 as above; any other convention leaves a, b and c untouched. The pitch is
/// +-pi/2 wherever 2(wy - xz) reaches +-1.
void rot_quaternion_to_euler(const quaternion* q, int degrees, int convention, float* a, float* b, float* c);

/// The matrix of a quaternion in a fixed element order: Q[i][j] holds entry [2-j][2-i] of the textbook
/// rotation matrix of q (both axis orders reversed and transposed), so Q is not laid out like
/// rot_ypr_to_matrix and is not a matrix to hand to rot_sh_matrix as it stands. The two agree for the
/// identity quaternion; the frame rotation of the same turn, in rot_ypr_to_matrix's layout, is
/// R[i][j] = Q[2-i][2-j].
void rot_quaternion_to_matrix(const quaternion* q, float Q[3][3]);

/// Inverse of rot_quaternion_to_matrix, reading the same element positions.
void rot_matrix_to_quaternion(const float Q[3][3], quaternion* q);
