#pragma once

#include <vector>

// Narrows the triangles of a VBAP layout to those that may hold a direction, so that a table of
// thousands of directions over a dense layout does not test every triangle for every direction.
//
// The sphere is cut into 10-degree azimuth-elevation cells inside 30-degree cells. A triangle is listed
// for a cell unless one of its three gains (the rows of its inverse basis) stays at or below the
// panning threshold everywhere on a cap that covers the cell; the test is conservative, so scanning a
// cell's list in ascending order finds the same triangles, in the same order, as scanning them all.
class VbapTriangleSearch {
public:
    /// inverses float[nTri][9], kept by reference while the search lives. A triangle whose inverse is
    /// all zero (a singular basis) is never listed.
    VbapTriangleSearch(const float* inverses, int nTri);

    /// Ascending indices of the triangles that may give p (a unit vector) gains all above -0.001.
    const std::vector<int>& candidates(const float p[3]);

private:
    struct Cell {
        double centre[3];
        double cosRadius;
        double sinRadius;
    };

    Cell cell(int azIndex, int elIndex, int azCells, int elCells) const;
    bool may_hold(int triangle, const Cell& c) const;

    const float* inverses_;
    int nTri_;
    std::vector<std::vector<int>> coarse_;
    std::vector<std::vector<int>> fine_;
    std::vector<char> fineBuilt_;
};
