#pragma once

#include <vector>

// Narrows the triangles of a VBAP layout to those that may hold a direction, so that a table of
// thousands of directions over a dense layout does not test every triangle for every direction.
//
// The sphere is cut into 10-degree azimuth-elevation cells inside 30-degree cells. Each triangle gets a
// cap that holds every direction whose gains all pass the panning threshold, and is listed for the cells
// whose caps meet it and, for the 10-degree cells, in which each of its three gains can pass the threshold.
// Both tests are conservative, so scanning a cell's list in ascending order finds the same triangles, in the
// same order, as scanning them all. The same tests between triangles give each one its rivals.
class VbapTriangleSearch {
public:
    /// inverses float[nTri][9]. A triangle whose inverse is all zero (a singular basis) is never listed.
    VbapTriangleSearch(const float* inverses, int nTri);

    /// Ascending indices of the triangles that may give p (a unit vector) gains all above -0.001.
    const std::vector<int>& candidates(const float p[3]);
    /// The same for a direction given by its angles, degrees, azimuth within [-180, 180] and elevation within
    /// [-90, 90], whose unit vector is p to within float rounding: the cells' caps reach past their edges by more.
    const std::vector<int>& candidates_at(double azimuthDeg, double elevationDeg);
    /// A triangle before another one that may hold some of the directions that the other holds, and where: only
    /// where the other's gain `row` is at most `below`.
    struct Rival {
        int triangle;
        int row;
        float below;
    };
    /// The rivals of a triangle, ascending: where it gives a direction gains all above -0.001, the first rival
    /// that does so too, if any, comes first in the scan. Neighbouring points of a picture mostly share their
    /// triangle, most of them far from its edges, where no rival can hold them: where every gain row k is above
    /// reach[k], the largest of the rivals' bounds on it, none can.
    struct Rivals {
        std::vector<Rival> list;
        float reach[3];
    };
    const Rivals& rivals(int triangle);

private:
    struct Cap {
        double centre[3];
        double cosRadius;
        double sinRadius;
        bool whole;  // the cap covers the sphere
        bool never;  // a singular basis: the triangle holds no direction
    };

    /// A row r of a triangle's inverse basis, whose gain for p is r·p.
    struct GainRow {
        double direction[3];  // r / |r|
        double length;        // |r|
    };

    Cap cell(int azIndex, int elIndex, int azCells, int elCells) const;
    static Cap triangle_cap(const float* inverse, double* vertices);
    void build_rivals();
    /// The least bound, over the rows of `triangle`'s gains, that the row stays below wherever `earlier` holds.
    Rival rival(int earlier, int triangle) const;
    static bool caps_meet(const Cap& a, const Cap& b);
    bool may_hold(int triangle, const Cap& c) const;
    bool gains_may_pass(int triangle, const Cap& c) const;
    /// The list of the fine cell at a place in [0, 1] of the azimuth and of the elevation range.
    const std::vector<int>& fine_list(double azimuthPosition, double elevationPosition);
    const std::vector<int>& fine_list_at(int azIndex, int elIndex);

    std::vector<Cap> caps_;
    std::vector<GainRow> rows_;  // [triangle][3]
    std::vector<std::vector<int>> coarse_;
    std::vector<std::vector<int>> fine_;
    std::vector<char> fineBuilt_;
    std::vector<double> vertices_;  // [triangle][3][3], the unit vectors that the inverse bases invert
    std::vector<Rivals> rivals_;
    bool rivalsBuilt_ = false;  // on first asking
};
