#pragma once
// Built-in direction grids: spherical t-designs, sphere coverings and geodesic grids.
//
// A direction is an (azimuth, elevation) pair of floats in degrees: azimuth 0 is ahead and +90 left, elevation +90
// is up; its unit vector is (cos el cos az, cos el sin az, sin el). A set of n directions is 2n consecutive floats.
// Everything here is constant and may be read from any thread. The geodesic grids follow from a rule and are
// built on first use, safely against concurrent first calls; the returned views stay valid until the library
// is unloaded.

#include <array>
#include <span>

/// Spherical t-designs: the mean over the set of every spherical harmonic of degree 1 to t is zero.
inline constexpr int kTdesignMaxDegree = 21;

/// Point count of the design of degree t = 1..21; entry 0 is unused.
inline constexpr std::array<int, kTdesignMaxDegree + 1> tdesign_npoints = {
    0, 2, 4, 6, 12, 12, 24, 24, 36, 48, 60, 70, 84, 94, 108, 120, 144, 156, 180, 204, 216, 240};

/// The design of degree t = 1..21 as tdesign_npoints[t] directions; entry 0 is null. Entries 4 and 5 are the
/// same 12 points (a design of degree 5), entries 6 and 7 the same 24 points (degree 7).
extern const std::array<const float*, kTdesignMaxDegree + 1> tdesign_dirs_deg_table;

/// Design of degree 30.
extern const float tdesign480_dirs_deg[480][2];

/// Design of degree 100.
extern const float tdesign5100_dirs_deg[5100][2];

/// Sphere coverings: n directions whose largest angle from any point of the sphere to the nearest of them (the
/// covering radius) is as small as found; no set has a larger radius than the set of one point fewer.
inline constexpr int kCoveringMinPoints = 4;
inline constexpr int kCoveringMaxPoints = 64;

/// The covering of n = 4..64 points as n directions; entries 0..3 are null.
extern const std::array<const float*, kCoveringMaxPoints + 1> covering_dirs_deg_table;

/// Geodesic grids: the faces of an icosahedron or octahedron cut into k^2 triangles, the corners pushed out to the
/// sphere. Entry 0 is the solid itself, entry 1 adds its face centres (the dodecahedron or cube vertices), entry
/// e >= 2 has k = e. Each begins with the solid's vertices: the icosahedron's at (+-31.717474, 0),
/// (+-148.28253, 0), (0 and 180, +-58.282524), (+-90, +-31.717474); the octahedron's at (0, 0) (180, 0) (90, 0)
/// (-90, 0) (0, 90) (0, -90).
inline constexpr int kGeodesicGridCount = 17;

/// 10k^2 + 2 points; entry 1 has 32.
inline constexpr std::array<int, kGeodesicGridCount> geodesic_ico_sizes = {
    12, 32, 42, 92, 162, 252, 362, 492, 642, 812, 1002, 1212, 1442, 1692, 1962, 2252, 2562};

/// 4k^2 + 2 points; entry 1 has 14.
inline constexpr std::array<int, kGeodesicGridCount> geodesic_oct_sizes = {6,   14,  18,  38,  66,  102, 146, 198, 258,
                                                                           326, 402, 486, 578, 678, 786, 902, 1026};

/// Icosahedral grid of entry 0..16 as geodesic_ico_sizes[entry] directions; an entry outside that range gives an
/// empty view.
std::span<const float> geodesic_ico_dirs(int entry);

/// Octahedral grid of entry 0..16 as geodesic_oct_sizes[entry] directions; outside that range an empty view.
std::span<const float> geodesic_oct_dirs(int entry);

/// The last octahedral grid, 1026 directions.
inline constexpr int grid1026_count = 1026;
std::span<const float> grid1026_dirs_deg();

/// Unit vectors of the grid1026_dirs_deg points in the same order, 1026 (x, y, z) triples.
std::span<const float> grid1026_xyz();

/// The last icosahedral grid in double precision, 2562 (azimuth, elevation) degree pairs.
inline constexpr int grid2562_count = 2562;
std::span<const double> grid2562_dirs_deg();
