#pragma once

#include <vector>

// Narrows the triangles of a VBAP layout to those that may hold a direction, so that a table of
// thousands of directions over a dense layout does not test every triangle for every direction.
//
// The sphere is cut into 10-degree azimuth-elevation cells inside 30-degree cells. Each triangle gets a
// cap that holds every direction whose gains all pass the panning threshold, and is listed for the cells
// whose caps meet it. The caps are conservative, so scanning a cell's list in ascending order finds the
// same triangles, in the same order, as scanning them all.
class VbapTriangleSearch {
public:
    /// inverses float[nTri][9]. A triangle whose inverse is all zero (a singular basis) is never listed.
    VbapTriangleSearch(const float* inverses, int nTri);

    /// Ascending indices of the triangles that may give p (a unit vector) gains all above -0.001.
    const std::vector<int>& candidates(const float p[3]);

private:
    struct Cap {
        double centre[3];
        double cosRadius;
        double sinRadius;
        bool whole;  // the cap covers the sphere
        bool never;  // a singular basis: the triangle holds no direction
    };

    Cap cell(int azIndex, int elIndex, int azCells, int elCells) const;
    static Cap triangle_cap(const float* inverse);
    bool may_hold(int triangle, const Cap& c) const;

    std::vector<Cap> caps_;
    std::vector<std::vector<int>> coarse_;
    std::vector<std::vector<int>> fine_;
    std::vector<char> fineBuilt_;
};
