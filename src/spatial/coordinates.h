#pragma once

// Conversions between direction angles and Cartesian coordinates, and small vector routines.
// Frame: x to the front (azimuth 0, elevation 0), y to the left (azimuth +90), z up; the unit vector of
// (azimuth, elevation) is (cos el cos az, cos el sin az, sin el). A degrees flag of 1 selects degrees,
// 0 radians. Arrays are caller-owned and row-major; n <= 0 does nothing. Stateless and reentrant.

/// dirs [n][2] (azimuth, elevation) to unit vectors [n][3].
void geo_dirs_to_unit(const float* dirs, int n, int degrees, float* xyz);
/// sph [n][3] (azimuth, elevation, radius) to points [n][3].
void geo_sph_to_cart(const float* sph, int n, int degrees, float* xyz);
/// Points [n][3] to (azimuth, elevation) [n][2]: atan2(y, x) and atan2(z, sqrt(x^2 + y^2)).
void geo_cart_to_dirs(const float* xyz, int n, int degrees, float* dirs);
/// Points [n][3] to (azimuth, elevation, radius) [n][3]; the flag converts only the angles.
void geo_cart_to_sph(const float* xyz, int n, int degrees, float* sph);
/// Azimuth copied, elevation replaced by the inclination 90 - el (degrees) or 1.5707964 - el (radians).
void geo_elev_to_incl(const float* dirs, int n, int degrees, float* out);
/// The same map, read the other way: inclination to elevation.
void geo_incl_to_elev(const float* dirs, int n, int degrees, float* out);

/// sqrt of the sum of squares of x[0..n).
float geo_norm(const float* x, int n);
float geo_length3(const float a[3]);
float geo_distance3(const float a[3], const float b[3]);
/// out = a x b.
void geo_cross3(const float a[3], const float b[3], float out[3]);
/// out = (|in[0]|, |in[1]|).
void geo_abs2(const float in[2], float out[2]);
/// |(p - b) x (a - b)| / (|a - b| + 2.3e-9): the distance of p from the line through a and b (0 when
/// a = b).
float geo_point_line_distance(const float p[3], const float a[3], const float b[3]);
