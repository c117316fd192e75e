/*
 * Checks the conversions between angles and Cartesian vectors, and the small vector routines,
 * against values worked out by hand. Directions go out to vectors and come back, so an error in
 * one conversion shows even when its inverse is right. The integer after the count selects degrees
 * when 1 and radians when 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "spatial/coordinates.h"

TEST(Coordinates, DirectionsAndVectorsConvertBothWays) {
    const float dirs[6] = {0, 90, 180, 0, -90, -45};
    float xyz[9];
    geo_dirs_to_unit(dirs, 3, 1, xyz);
    // The third direction, azimuth -90 and elevation -45, gives x = 0, y = -cos 45 and z = -sin
    // 45.
    const float expected[9] = {0, 0, 1, -1, 0, 0, 0, -std::sqrt(0.5f), -std::sqrt(0.5f)};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(xyz[i], expected[i], 1e-6f) << i;

    float back[6];
    xyz[0] = 0, xyz[1] = 0, xyz[2] = 1;  // exactly up: azimuth 0
    xyz[3] = -1, xyz[4] = 0, xyz[5] = 0;
    geo_cart_to_dirs(xyz, 3, 1, back);
    EXPECT_NEAR(back[0], 0.0f, 1e-4f);
    EXPECT_NEAR(back[1], 90.0f, 1e-4f);
    EXPECT_EQ(back[2], 180.0f);
    EXPECT_NEAR(back[4], -90.0f, 1e-4f);
    EXPECT_NEAR(back[5], -45.0f, 1e-4f);

    // The angles lie inside the principal ranges, so the way back must return the same triple and
    // not an equivalent one.
    const float sph[3] = {0.5f, -0.25f, 3.0f};
    float point[3], again[3];
    geo_sph_to_cart(sph, 1, 0, point);
    geo_cart_to_sph(point, 1, 0, again);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], sph[i], 1e-6f);
    geo_sph_to_cart(sph, 0, 0, nullptr);  // n = 0 touches nothing
}

TEST(Coordinates, InclinationIsTheComplementOfElevation) {
    const float deg[2] = {30, 20}, rad[2] = {0.5f, 0.25f};
    float out[2];
    geo_elev_to_incl(deg, 1, 1, out);
    EXPECT_EQ(out[0], 30.0f);
    EXPECT_EQ(out[1], 70.0f);
    geo_incl_to_elev(rad, 1, 0, out);
    EXPECT_FLOAT_EQ(out[1], 1.5707964f - 0.25f);
}

TEST(Coordinates, VectorRoutines) {
    const float a[3] = {1, 2, 2}, b[3] = {1, 0, 0};
    EXPECT_FLOAT_EQ(geo_length3(a), 3.0f);
    EXPECT_FLOAT_EQ(geo_distance3(a, b), std::sqrt(8.0f));
    const float x[4] = {1, 1, 1, 1};
    EXPECT_FLOAT_EQ(geo_norm(x, 4), 2.0f);
    float c[3];
    // b x a, not a x b: the swapped order would turn (0, -2, 2) into (0, 2, -2).
    geo_cross3(b, a, c);
    EXPECT_FLOAT_EQ(c[1], -2.0f);
    EXPECT_FLOAT_EQ(c[2], 2.0f);
    const float pair[2] = {-3, 4};
    float absolute[2];
    geo_abs2(pair, absolute);
    EXPECT_EQ(absolute[0], 3.0f);

    const float p[3] = {0, 1, 0}, o[3] = {0, 0, 0}, e[3] = {2, 0, 0};
    EXPECT_NEAR(geo_point_line_distance(p, e, o), 1.0f, 1e-6f);
    // With both line points equal there is no direction to measure against, and the result must be
    // 0 rather than a division by zero length.
    EXPECT_EQ(geo_point_line_distance(p, o, o), 0.0f) << "a line of one point";
}
