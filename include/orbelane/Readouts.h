#pragma once

// Records through which a host reads a meter's latest result. Every pointer points into memory that the
// meter owns: nothing is copied, and the host must not free or write through them.

#include <cstdint>

/// The latest power map of a power-map meter.
/// The pointers stay valid while the codec lives, but only until its next rebuild (a new display width,
/// field of view or order).
struct PowerMapReadout {
    const float* directions;  ///< pointCount pairs (azimuth, elevation) in degrees: the display grid
    const float* map;         ///< pointCount values, normally in 0..1: the last finished map
    std::int32_t pointCount;  ///< display points, width x height
    std::int32_t width;       ///< display width in points
    std::int32_t hfov;        ///< horizontal field of view in degrees, always 360
    std::int32_t aspect;      ///< width to height, always 2
};

/// One display set of a direction-of-arrival meter. The four float tables are [band][sector], 133 rows of
/// maxSectors columns; the pointers stay valid while the codec lives.
struct DOAReadout {
    float* azimuth;                      ///< degrees
    float* elevation;                    ///< degrees
    float* colour;                       ///< 0..1
    float* alpha;                        ///< 0..1
    const std::int32_t* sectorsPerBand;  ///< bandCount sector counts
    std::int32_t maxSectors;             ///< row length of the tables, 49
    std::int32_t firstBand;              ///< first band inside the analysis range, counted from 1
    std::int32_t lastBand;               ///< last band inside the analysis range, counted from 1
    std::int32_t bandCount;              ///< 133
};
