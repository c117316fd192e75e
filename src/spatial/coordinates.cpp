/*
 * Converts arrays of directions and points between angles and Cartesian coordinates, and supplies
 * the small vector operations used with them. The public conversions loop over rows and pass each
 * one to a shared helper, which works in radians; the degrees flag is applied only where angles
 * enter or leave. The distance routines are built on the cross product and the norm.
 */
#include "spatial/coordinates.h"

#include <cmath>

namespace {

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kLineDistanceGuard = 2.3e-9f;

float to_radians(float angle, int degrees) {
    return degrees ? angle * kRadiansPerDegree : angle;
}
float from_radians(float angle, int degrees) {
    return degrees ? angle * kDegreesPerRadian : angle;
}

void unit_vector(float azimuth, float elevation, float radius, float* xyz) {
    // Despite the name, the result has length radius: azimuth 90 degrees, elevation 0 and radius 2
    // give about (0, 2, 0).
    xyz[0] = radius * std::cos(elevation) * std::cos(azimuth);
    xyz[1] = radius * std::cos(elevation) * std::sin(azimuth);
    xyz[2] = radius * std::sin(elevation);
}

void angles(const float* xyz, int degrees, float* out) {
    // atan2 keeps the quadrant and accepts zero components, so points on the z axis need no
    // special case. Since out[0] is written before xyz is read again, the two must not overlap.
    out[0] = from_radians(std::atan2(xyz[1], xyz[0]), degrees);
    out[1] = from_radians(std::atan2(xyz[2], std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1])), degrees);
}

void complement_second_angle(const float* dirs, int n, int degrees, float* out) {
    // The map is its own inverse, which lets both public directions share it. Each entry is read
    // before it is written, so out may be dirs itself.
    const float quarter = degrees ? 90.0f : kHalfPi;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = dirs[2 * i];
        out[2 * i + 1] = quarter - dirs[2 * i + 1];
    }
}

}  // namespace

void geo_dirs_to_unit(const float* dirs, int n, int degrees, float* xyz) {
    for (int i = 0; i < n; ++i)
        unit_vector(to_radians(dirs[2 * i], degrees), to_radians(dirs[2 * i + 1], degrees), 1.0f, xyz + 3 * i);
}

void geo_sph_to_cart(const float* sph, int n, int degrees, float* xyz) {
    for (int i = 0; i < n; ++i)
        unit_vector(to_radians(sph[3 * i], degrees), to_radians(sph[3 * i + 1], degrees), sph[3 * i + 2], xyz + 3 * i);
}

void geo_cart_to_dirs(const float* xyz, int n, int degrees, float* dirs) {
    for (int i = 0; i < n; ++i) angles(xyz + 3 * i, degrees, dirs + 2 * i);
}

void geo_cart_to_sph(const float* xyz, int n, int degrees, float* sph) {
    for (int i = 0; i < n; ++i) {
        const float* p = xyz + 3 * i;
        float dir[2];
        angles(p, degrees, dir);
        sph[3 * i] = dir[0];
        sph[3 * i + 1] = dir[1];
        // The radius is read from p after two outputs are written, so sph must not be the same
        // array as xyz.
        sph[3 * i + 2] = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    }
}

void geo_elev_to_incl(const float* dirs, int n, int degrees, float* out) {
    complement_second_angle(dirs, n, degrees, out);
}

void geo_incl_to_elev(const float* dirs, int n, int degrees, float* out) {
    complement_second_angle(dirs, n, degrees, out);
}

float geo_norm(const float* x, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += x[i] * x[i];
    return std::sqrt(sum);
}

float geo_length3(const float a[3]) {
    return geo_norm(a, 3);
}

float geo_distance3(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return geo_length3(d);
}

void geo_cross3(const float a[3], const float b[3], float out[3]) {
    // The temporaries let out be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

void geo_abs2(const float in[2], float out[2]) {
    out[0] = std::abs(in[0]);
    out[1] = std::abs(in[1]);
}

float geo_point_line_distance(const float p[3], const float a[3], const float b[3]) {
    const float pb[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
    const float ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float c[3];
    geo_cross3(pb, ab, c);
    // The cross product is the area of the parallelogram on pb and ab, and dividing by its base
    // gives the height. For p = (0,1,0), a = (1,0,0) and b at the origin, the area and base are
    // both 1, so the distance is 1. The guard turns 0/0 into 0 when a equals b.
    return geo_length3(c) / (geo_length3(ab) + kLineDistanceGuard);
}
