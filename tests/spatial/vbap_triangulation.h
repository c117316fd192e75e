#pragma once

// A layout's VBAP triangles and the inverses of their bases, made and owned for the VBAP tests.

#include <cstdlib>
#include <memory>
#include <vector>

#include "spatial/vbap.h"

template <typename T>
using Heap = std::unique_ptr<T, decltype(&std::free)>;

struct Triangulation {
    /// layout: (azimuth, elevation) pairs in degrees.
    explicit Triangulation(const std::vector<float>& layout) : loudspeakers(static_cast<int>(layout.size() / 2)) {
        float* unitsMade = nullptr;
        int* trianglesMade = nullptr;
        vbap_3d_triplets(layout.data(), loudspeakers, 0, &unitsMade, &nUnits, &trianglesMade, &nTri);
        units.reset(unitsMade);
        triangles.reset(trianglesMade);
        float* inversesMade = nullptr;
        vbap_3d_invert_triplets(unitsMade, trianglesMade, nTri, &inversesMade);
        inverses.reset(inversesMade);
    }

    int loudspeakers;
    int nUnits = 0;
    int nTri = 0;
    Heap<float> units{nullptr, &std::free};     // [nUnits][3]
    Heap<int> triangles{nullptr, &std::free};   // [nTri][3]
    Heap<float> inverses{nullptr, &std::free};  // [nTri][3][3]
};
