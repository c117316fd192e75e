// The hull, the Voronoi weights and VBAP over every built-in direction set: the rings of measured grids
// are co-circular and flat caps are coplanar, the cases that the jitter has to resolve.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "data/builtin_hrirs.h"
#include "data/direction_grids.h"
#include "hull_checks.h"
#include "platform/random.h"
#include "spatial/direction_presets.h"
#include "spatial/voronoi.h"
#include "sphere_sets.h"

namespace {

// One set under test. The name only labels failure messages; dirs holds azimuth and elevation
// pairs in degrees, so a set has dirs.size() / 2 points.
struct NamedSet {
    std::string name;
    std::vector<float> dirs;
};

std::vector<NamedSet> builtin_sets() {
    std::vector<NamedSet> sets;
    // Both tables are indexed by the degree itself, and each design takes two floats per point
    // from its row.
    for (int t = 2; t <= kTdesignMaxDegree; ++t) {
        const float* d = tdesign_dirs_deg_table[t];
        sets.push_back({"t-design " + std::to_string(t), std::vector<float>(d, d + 2 * tdesign_npoints[t])});
    }
    // The end pointer counts floats, not points: 480 pairs are 960 values, and 5100 pairs below
    // are 10200.
    sets.push_back({"t-design 480", std::vector<float>(&tdesign480_dirs_deg[0][0], &tdesign480_dirs_deg[0][0] + 960)});
    sets.push_back(
        {"t-design 5100", std::vector<float>(&tdesign5100_dirs_deg[0][0], &tdesign5100_dirs_deg[0][0] + 10200)});
    for (int n = kCoveringMinPoints; n <= kCoveringMaxPoints; ++n)
        sets.push_back({"covering " + std::to_string(n),
                        std::vector<float>(covering_dirs_deg_table[n], covering_dirs_deg_table[n] + 2 * n)});
    for (int e = 0; e < kGeodesicGridCount; ++e) {
        const auto ico = geodesic_ico_dirs(e), oct = geodesic_oct_dirs(e);
        sets.push_back({"icosahedral " + std::to_string(e), std::vector<float>(ico.begin(), ico.end())});
        sets.push_back({"octahedral " + std::to_string(e), std::vector<float>(oct.begin(), oct.end())});
    }
    const auto g2562 = grid2562_dirs_deg();
    sets.push_back({"grid 2562", std::vector<float>(g2562.begin(), g2562.end())});
    // Loudspeaker layouts; a horizontal one gets the poles that panning adds to it.
    for (int id = PRESET_DEFAULT; id <= PRESET_COVERING_64; ++id) {
        const DirectionList preset = preset_directions(id);
        // This also drops a preset whose list comes back empty.
        if (preset.size() < 3) continue;
        std::vector<float> dirs(preset.pairs.begin(), preset.pairs.end());
        bool flat = true;
        for (int i = 0; i < preset.size(); ++i) flat = flat && preset.elevation(i) == 0.0f;
        // A ring on the horizon encloses no volume, so it has no closed 3-D hull. The poles make
        // it one: five flat directions become seven points, which need 2 * 7 - 4 = 10 faces.
        if (flat) dirs.insert(dirs.end(), {0.0f, -90.0f, 0.0f, 90.0f});
        // Eight floats are four points, the fewest that can enclose a volume. Three flat
        // directions pass because the poles make them five; three that are not flat stay at six
        // floats and are left out.
        if (dirs.size() >= 8) sets.push_back({"preset " + std::to_string(id), dirs});
    }
    sets.push_back({"HRIR directions",
                    std::vector<float>(&builtin_hrir_dirs[0][0], &builtin_hrir_dirs[0][0] + 2 * builtin_hrir_count)});
    return sets;
}

// Large sets take longer per build; they still see several jitter sequences.
int sequences_for(std::size_t points) {
    return points > 1100 ? 3 : 12;
}

}  // namespace

TEST(BuiltinSets, HullIsClosedOutwardWithTwoNMinusFourFacesForEveryJitterSequence) {
    for (const NamedSet& set : builtin_sets()) {
        const std::vector<double> xyz = sphere_sets::unit_vectors(set.dirs);
        const int sequences = sequences_for(set.dirs.size() / 2);
        for (int sequence = 0; sequence < sequences; ++sequence) {
            // The draws move the generator on, so that each build jitters its points differently:
            // no draws before the first build, 101 before the second, 202 before the third.
            for (int skip = 0; skip < 101 * sequence; ++skip) platform::random15();
            ASSERT_TRUE(is_closed_outward_hull(xyz)) << set.name << ", sequence " << sequence;
        }
    }
}

TEST(BuiltinSets, VoronoiWeightsArePositiveAndSumToFourPi) {
    for (const NamedSet& set : builtin_sets()) {
        const int n = static_cast<int>(set.dirs.size() / 2);
        std::vector<float> w(n);
        // Gives one run for the large sets (3 / 3) and four for the others (12 / 3), never zero.
        const int sequences = sequences_for(n) / 3;
        for (int sequence = 0; sequence < sequences; ++sequence) {
            sphvor_weights(set.dirs.data(), n, 0, w.data());
            for (int i = 0; i < n; ++i) ASSERT_GT(w[i], 0.0f) << set.name << ", direction " << i;
            // The 0.0 start value makes accumulate add in double; with 0.0f, rounding would build
            // up over thousands of float weights.
            EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 12.566371, 2e-3) << set.name;
        }
    }
}
