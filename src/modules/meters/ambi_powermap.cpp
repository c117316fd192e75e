/*
 * Turns ambisonic input into a picture of where sound comes from. Samples gather in a fifo; each
 * full frame is converted to ACN/N3D, split into bands and folded into one covariance matrix per
 * band. When a map has been requested, the same frame also sums the bands into one weighted
 * covariance, scans it over a fixed grid of directions, smooths the result over time, interpolates
 * it to the display points and normalises it. Finished maps reach the reader through three buffers
 * swapped by index, so drawing never waits for reading. Setters that change the order or the
 * display only ask for a rebuild, and frames are analysed at the order last built, not the one
 * last set.
 */
#include "modules/meters/ambi_powermap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/matmul.h"
#include "core/tfbank.h"
#include "core/vector_ops.h"
#include "data/direction_grids.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/band_buffer.h"
#include "modules/common/band_order_presets.h"
#include "modules/common/meter_fifo.h"
#include "spatial/spherical_harmonics.h"
#include "spatial/vbap.h"

namespace {

constexpr int kBands = 133;
// Room for order 7, since (7 + 1)^2 = 64; it is also the fixed channel stride of the band buffer,
// whatever the order in use.
constexpr int kMaxChannels = 64;
constexpr int kHopSamples = 128;
constexpr int kSlotsPerFrame = kPowerMapFrameSamples / kHopSamples;
constexpr int kGridEntry = 9;  // the 812-point icosahedral grid
// Must equal the size of the grid that kGridEntry selects, and stay below 65536 because the
// interpolation stores grid indices in 16 bits.
constexpr int kGridPoints = 812;
// Compared with the trace after band weighting: at weight 1 the factor of 1000 is already in it,
// so the limit is 1e-11 on the summed band covariances.
constexpr float kSilenceTrace = 1e-8f;
constexpr float kBandWeightScale = 1000.0f;
constexpr float kMaxBandWeight = 2.0f;
constexpr float kMaxCovarianceAveraging = 0.45f;
constexpr float kMvdrRegularisation = 8.0f;
constexpr float kCrossPatternFloor = 0.0f;
constexpr float kNormalisationEpsilon = 1e-11f;
constexpr int kPeakHoldMaps = 30;
constexpr float kPeakHoldNewWeight = 0.05f;
constexpr float kPeakHoldOldWeight = 0.95f;
constexpr int kReportedFieldOfViewDeg = 360;
constexpr int kReportedAspectRatio = 2;

/// The three maps of the display: the reader's, the latest finished one and the one being drawn. A finished
/// map is swapped into the middle slot, and the reader swaps it out, so neither ever writes the other's map.
constexpr int kFreshMap = 4;

// Harmonics up to and including an order: 4 at order 1, 16 at order 3, 64 at order 7.
int sh_count_of(int order) {
    return (order + 1) * (order + 1);
}

// Code 1 and any unknown code give the full 360 degrees, so an unexpected code still yields a
// usable display.
float field_of_view_deg(int code) {
    switch (code) {
        case 2:
            return 180.0f;
        case 3:
            return 90.0f;
        case 4:
            return 60.0f;
        default:
            return 360.0f;
    }
}

/// What a reader is handed: replaced whole by each rebuild.
struct DisplayBuild {
    std::vector<float> dirs;  // points x (azimuth, elevation), degrees
    // One map each for the reader, the middle slot and the frame being drawn; readerMap,
    // finishedMap and drawingMap hold their indices and are a permutation of 0, 1 and 2 between
    // swaps.
    std::array<std::vector<float>, 3> maps;
    int points = 0;
    int width = 0;
};

/// The loudspeaker triangles of the analysis grid, the same for every rebuild.
struct GridTriangles {
    std::vector<int> triangles;
    std::vector<float> inverses;
    int count = 0;
};

// Copies a malloc'd block into a vector and frees the block, so the caller must not use the
// pointer afterwards. A null block gives an empty vector, whatever n says.
template <class T>
std::vector<T> take_heap(T* block, std::size_t n) {
    std::vector<T> out(block, block + (block ? n : 0));
    std::free(block);
    return out;
}

}  // namespace

struct ambi_powermap_state {
    MeterFifo fifo{kMaxChannels, kPowerMapFrameSamples};
    std::vector<float> shFrame = std::vector<float>(static_cast<std::size_t>(kMaxChannels) * kPowerMapFrameSamples);
    // Row pointers into shFrame, one per channel, set once in the constructor; shFrame must
    // therefore never be resized.
    std::array<float*, kMaxChannels> shRows{};
    BandBuffer bandFrame{kBands, kMaxChannels, kSlotsPerFrame};
    TfbankPtr filterbank;
    // The channel count the filterbank is set to now; it lets a rebuild at the same order leave
    // the bank alone.
    int bankChannels = kMaxChannels;
    std::array<float, kBands> freqs{};
    float sampleRate = 48000.0f;
    std::vector<c32> covariances;  // [band][nSH][nSH] at the built order, upper triangles only
    // The matrix side that covariances is laid out for. It is kept apart from builtOrder because
    // the two change at different points of a rebuild.
    int covarianceSH = 0;
    bool deferredFrame = false;  // the band buffer holds a frame whose covariances are not yet formed
    int masterOrder = 1;
    std::atomic<int> displayWidth{kPowerMapDefaultDisplayWidth};
    InitStatus init;

    // Build data.
    std::vector<float> gridDirs;
    std::vector<std::vector<c32>> gridHarmonics;  // [order][(N+1)^2][812], scaled by 1/(N+1)^2
    // The interpolation: each display point's three grid points and their weights, [display point][3].
    std::unique_ptr<std::uint16_t[]> interpIndices;
    std::unique_ptr<float[]> interpWeights;
    int interpWidth = 0;  // the display the interpolation was made for; 0: none
    int interpHfovCode = 0;
    std::vector<float> rawMap;
    std::vector<float> averagedMap;
    std::unique_ptr<DisplayBuild> display;
    // The display replaced by the latest rebuild, kept alive for a reader that still holds its
    // pointers.
    std::unique_ptr<DisplayBuild> retired;
    std::mutex publishLock;  // the reader and the rebuild's swap of the display; never taken by a frame
    int readerMap = 0;       // under publishLock
    int drawingMap = 2;      // the frame's own
    // Index of the middle map, plus kFreshMap while the reader has not yet taken it: 6 means map
    // 2, unread. Indices 0 to 2 need the low two bits, so the flag never collides with them.
    std::atomic<int> finishedMap{1};

    std::atomic<int> mapNormType{1};
    std::atomic<float> mapMin{0.0f};
    std::atomic<float> mapMax{1.0f};
    std::atomic<int> mapRequested{1};
    std::atomic<int> mapReady{0};
    // The order that the covariances, grid tables and frames work at; it differs from masterOrder
    // between a change of order and the rebuild that follows.
    int builtOrder = 1;
    std::array<int, kBands> bandOrders{};
    std::array<float, kBands> bandWeights{};
    std::atomic<int> hfovCode{1};
    std::atomic<int> aspectCode{1};
    float covAvgCoeff = 0.0f;
    // Share of the old map kept at each new one; 0 shows every map unsmoothed, 1 never lets a new
    // one in.
    float mapAvgCoeff = 0.666f;
    int numSources = 1;
    int method = PMAP_METHOD_MUSIC;
    AmbiFormatSetting format;  // of the input: ACN, SN3D
    // Peak-hold state of normalisation type 2. It is atomic because setters reset it while a frame
    // may be stepping it.
    std::atomic<int> peakCounter{0};
    std::atomic<float> peakValue{0.0f};

    pmap_work_ptr work;
    // The highest order the workspace was made for; lower orders reuse it.
    int workOrder = 0;
    std::vector<c32> weighted = std::vector<c32>(static_cast<std::size_t>(kMaxChannels) * kMaxChannels);

    // Sets up a state of order 1 that can take settings at once; the grids, the interpolation and
    // the display stay empty until the first rebuild. A filterbank that cannot be made is reported
    // as std::bad_alloc.
    ambi_powermap_state() {
        for (int c = 0; c < kMaxChannels; ++c)
            shRows[c] = shFrame.data() + static_cast<std::size_t>(c) * kPowerMapFrameSamples;
        bandOrders.fill(1);
        bandWeights.fill(1.0f);
        covariances.assign(static_cast<std::size_t>(kBands) * sh_count_of(builtOrder) * sh_count_of(builtOrder), c32{});
        covarianceSH = sh_count_of(builtOrder);
        filterbank = tfbank_make(kMaxChannels, 0, kHopSamples, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
        if (!filterbank) throw std::bad_alloc();
        tfbank_band_centre_freqs(filterbank.get(), sampleRate, kBands, freqs.data());
    }
    // A copy's shRows would still point into the original's shFrame.
    ambi_powermap_state(const ambi_powermap_state&) = delete;
    ambi_powermap_state& operator=(const ambi_powermap_state&) = delete;
};

namespace {

void zero(std::vector<c32>& v) {
    std::fill(v.begin(), v.end(), c32{});
}

// Runs before the grids are built, because it compares the new order with builtOrder, which
// build_grids overwrites at its end. A rebuild at an unchanged order keeps the filterbank's
// history and the averaged covariances.
void ambi_powermap_setup_filterbank(ambi_powermap_state& h) {
    const int nSH = sh_count_of(h.masterOrder);
    // Only the channels in use are analysed: the bank follows the order.
    if (h.bankChannels != nSH) {
        tfbank_set_channels(h.filterbank.get(), nSH, 0);
        h.bankChannels = nSH;
    }
    // The second test covers a rebuild that resized the covariances but stopped before builtOrder
    // was updated: going back to the old order would pass the first test while the matrices still
    // had the other size.
    if (nSH != sh_count_of(h.builtOrder) || h.covarianceSH != nSH) {
        tfbank_clear(h.filterbank.get());
        h.covariances.assign(static_cast<std::size_t>(kBands) * nSH * nSH, c32{});
        h.covarianceSH = nSH;
        // The waiting frame was analysed with the old channel count, so it cannot be folded into
        // matrices of the new size.
        h.deferredFrame = false;
    }
}

// Evaluates the harmonics once at the highest order and cuts a table for each lower order from it.
// Y is stored harmonic by harmonic, so the first (N + 1)^2 rows are exactly the table of order N
// and the same index i serves both. For order 1 that is 4 x 812 = 3248 values, each scaled by 1/4.
// Entry 0 stays empty, as no map is made below order 1.
void build_grid_harmonics(ambi_powermap_state& h) {
    const std::span<const float> grid = geodesic_ico_dirs(kGridEntry);
    h.gridDirs.assign(grid.begin(), grid.end());
    const int order = h.masterOrder;
    std::vector<float> Y(static_cast<std::size_t>(sh_count_of(order)) * kGridPoints);
    sh_real_n3d(order, h.gridDirs.data(), kGridPoints, Y.data());
    h.gridHarmonics.assign(order + 1, {});
    for (int N = 1; N <= order; ++N) {
        const int n = sh_count_of(N);
        const float scale = 1.0f / static_cast<float>(n);
        std::vector<c32>& out = h.gridHarmonics[N];
        out.resize(static_cast<std::size_t>(n) * kGridPoints);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = c32(Y[i] * scale, 0.0f);
    }
}

/// The display's axes: W azimuths a_i = -F/2 + i F/W and H = W/2 (rounded) elevations e_j = -F/4 + j (F/2)/H.
struct DisplayAxes {
    std::vector<float> azimuths;
    std::vector<float> elevations;
};

DisplayAxes display_axes(int code, int width) {
    const float F = field_of_view_deg(code);
    const int W = width;
    // The vertical field is half the horizontal one, so half as many rows keep the angular step
    // equal on both axes: 100 columns over 360 degrees and 50 rows over 180 both step by 3.6. An
    // odd width of 101 gives 51 rows.
    const int H = (W + 1) / 2;  // half the width, rounded up
    DisplayAxes axes{std::vector<float>(W), std::vector<float>(H)};
    // The range is open at its upper end: with F = 360 and W = 100 the azimuths run from -180 to
    // 176.4, so the seam at 180 degrees is not drawn twice.
    for (int i = 0; i < W; ++i) axes.azimuths[i] = -F / 2.0f + static_cast<float>(i) * F / static_cast<float>(W);
    for (int j = 0; j < H; ++j)
        axes.elevations[j] = -F / 4.0f + static_cast<float>(j) * (F / 2.0f) / static_cast<float>(H);
    return axes;
}

/// Point j·W + i is (a_i, e_j): rows of constant elevation from the bottom up, azimuth rising within a row.
std::vector<float> display_directions(const DisplayAxes& axes) {
    const std::size_t W = axes.azimuths.size();
    std::vector<float> dirs(2 * W * axes.elevations.size());
    for (std::size_t j = 0; j < axes.elevations.size(); ++j)
        for (std::size_t i = 0; i < W; ++i) {
            dirs[2 * (j * W + i)] = axes.azimuths[i];
            dirs[2 * (j * W + i) + 1] = axes.elevations[j];
        }
    return dirs;
}

/// The triangles of the analysis grid, made once for the process: every rebuild of every power map uses them.
const GridTriangles& grid_triangles(const float* gridDirs) {
    static const GridTriangles triangles = [gridDirs] {
        GridTriangles g;
        float* units = nullptr;
        int* tri = nullptr;
        int nUnits = 0, nTri = 0;
        vbap_3d_triplets(gridDirs, kGridPoints, 0, &units, &nUnits, &tri, &nTri);
        // Frees the unit vectors when the lambda returns, which is after the inversion below has
        // read them.
        const std::unique_ptr<float, decltype(&std::free)> ownUnits(units, &std::free);
        g.triangles = take_heap(tri, static_cast<std::size_t>(nTri) * 3);
        float* inverses = nullptr;
        vbap_3d_invert_triplets(units, g.triangles.data(), nTri, &inverses);
        // Nine values per triangle, the inverse of its 3 x 3 matrix of corner vectors.
        g.inverses = take_heap(inverses, static_cast<std::size_t>(nTri) * 9);
        g.count = nTri;
        return g;
    }();
    return triangles;
}

/// VBAP gains of the display points over the grid, each row normalised to sum 1, kept as three gains per
/// point: the compression scales each row's gains to sum 1, so the rows come out normalised.
void build_interpolation(ambi_powermap_state& h, const DisplayAxes& axes) {
    const GridTriangles& g = grid_triangles(h.gridDirs.data());
    const std::size_t points = axes.azimuths.size() * axes.elevations.size();
    // Every entry is written: the memory is touched once.
    h.interpIndices = std::make_unique_for_overwrite<std::uint16_t[]>(3 * points);
    h.interpWeights = std::make_unique_for_overwrite<float[]>(3 * points);
    vbap_3d_grid_gain_triplets(axes.azimuths.data(), static_cast<int>(axes.azimuths.size()), axes.elevations.data(),
                               static_cast<int>(axes.elevations.size()), g.triangles.data(), g.count, g.inverses.data(),
                               h.interpWeights.get(), h.interpIndices.get());
}

// Prepares the new display completely before publishing it, so a reader sees either the old one or
// the new one. The grid harmonics must come first because the interpolation reads gridDirs.
void ambi_powermap_build_grids(ambi_powermap_state& h) {
    build_grid_harmonics(h);
    auto display = std::make_unique<DisplayBuild>();
    // Width and field of view are each read once and used throughout: a setter running during the
    // rebuild cannot give the directions, the maps and the interpolation different sizes.
    display->width = h.displayWidth.load();
    const int hfovCode = h.hfovCode.load();
    const DisplayAxes axes = display_axes(hfovCode, display->width);
    display->dirs = display_directions(axes);
    display->points = display->width * static_cast<int>(axes.elevations.size());
    // The interpolation depends on the display alone: a rebuild for another order or rate keeps it.
    if (h.interpWidth != display->width || h.interpHfovCode != hfovCode) {
        // Should making the tables fail half way, the 0 forces the next rebuild to make them
        // again, even for the same display.
        h.interpWidth = 0;  // claimed again only once made whole
        build_interpolation(h, axes);
        h.interpWidth = display->width;
        h.interpHfovCode = hfovCode;
    }
    for (auto& map : display->maps) map.assign(display->points, 0.0f);
    h.rawMap.assign(kGridPoints, 0.0f);
    h.averagedMap.assign(kGridPoints, 0.0f);
    // A workspace made for a higher order also serves a lower one, so only a rise in order
    // allocates.
    if (!h.work || h.workOrder < h.masterOrder) {
        h.work = pmap_work_create(h.masterOrder, kGridPoints);
        h.workOrder = h.masterOrder;
    }
    // Declared outside the locked block, so the oldest display is freed after the lock is released
    // and a reader does not wait for it.
    std::unique_ptr<DisplayBuild> freed;
    {
        std::lock_guard lock(h.publishLock);
        // The build before this one lives on until the next rebuild: a reader that was handed its pointers
        // just before this swap may still be reading them.
        freed = std::exchange(h.retired, std::exchange(h.display, std::move(display)));
        // The new display's maps are all blank, so the three indices start over; 1 without the
        // fresh flag means the reader has nothing to swap in yet.
        h.readerMap = 0;
        h.finishedMap.store(1);
        h.drawingMap = 2;
    }
    // Set last, once everything sized by the order is in place.
    h.builtOrder = h.masterOrder;
}

/// C_b := c·C_b + (1 − c)·X_b·X_bᴴ for every band, from the frame in the band buffer.
void update_covariances(ambi_powermap_state& h, int nSH, float c) {
    const std::size_t stride = static_cast<std::size_t>(kMaxChannels) * kSlotsPerFrame;
    const std::size_t matrix = static_cast<std::size_t>(nSH) * nSH;
    // Rows are kSlotsPerFrame apart and bands a full kMaxChannels rows apart, since the band
    // buffer keeps its size when fewer channels are in use.
    mat_gram_batch_c32(kBands, nSH, kSlotsPerFrame, 1.0f - c, h.bandFrame.data(), kSlotsPerFrame, stride, c,
                       h.covariances.data(), nSH, matrix);
    for (int b = 0; b < kBands; ++b) {
        c32* C = h.covariances.data() + b * matrix;
        float trace = 0.0f;
        for (int i = 0; i < nSH; ++i) trace += C[i * nSH + i].real();
        // An overflowing frame would stay in the average for ever; drop it instead.
        if (!std::isfinite(trace)) std::fill(C, C + nSH * nSH, c32{});
    }
}

// The order may have been set against a master order that has since changed or is not built yet,
// so it is limited again here: 5 asked for while order 3 is built gives 3.
int band_order_in_use(const ambi_powermap_state& h, int b) {
    return std::max(std::min(h.bandOrders[b], h.builtOrder), 1);
}

/// The band-weighted covariance J of the map order; returns that order.
int weighted_covariance(ambi_powermap_state& h, int nSH) {
    int M = 1;
    for (int b = 0; b < kBands; ++b) M = std::max(M, band_order_in_use(h, b));
    const int m = sh_count_of(M);
    c32* J = h.weighted.data();
    std::fill(J, J + m * m, c32{});
    for (int b = 0; b < kBands; ++b) {
        const int n = sh_count_of(band_order_in_use(h, b));
        // Weights are stored as they were set and limited only here: 1 becomes 1000, and 5 is cut
        // to 2 and becomes 2000.
        const float w = kBandWeightScale * std::clamp(h.bandWeights[b], 0.0f, kMaxBandWeight);
        if (w == 0.0f) continue;
        // The covariances hold their upper triangles only.
        const float* C = reinterpret_cast<const float*>(h.covariances.data() + static_cast<std::size_t>(b) * nSH * nSH);
        // Complex values are handled as pairs of floats, so one real factor scales both parts in a
        // plain loop.
        auto* Jf = reinterpret_cast<float*>(J);
        // Adds each row from the diagonal to the right. For a band of order 1 in a map of order 3
        // (n = 4, m = 16), row 1 starts at float 2 x (1 x 16 + 1) = 34 and adds 2 x 3 = 6 floats.
        // Source and target have different row lengths whenever M is below the built order.
        for (int i = 0; i < n; ++i) {
            float* to = Jf + 2 * (i * m + i);
            const float* from = C + 2 * (i * nSH + i);
            for (int q = 0; q < 2 * (n - i); ++q) to[q] += w * from[q];
        }
    }
    // The matrix is Hermitian, so the lower triangle is the conjugate of the upper; the scans
    // below are given the full matrix.
    for (int i = 1; i < m; ++i)
        for (int j = 0; j < i; ++j) J[i * m + j] = std::conj(J[j * m + i]);
    return M;
}

// Scans J over the grid with the chosen method and leaves one value per grid direction in rawMap.
// The harmonics must be those of order M, so that their row count matches the side of J.
void raw_map(ambi_powermap_state& h, int M) {
    const int m = sh_count_of(M);
    const c32* J = h.weighted.data();
    const c32* Y = h.gridHarmonics[M].data();
    float* P = h.rawMap.data();
    pmap_work* w = h.work.get();
    // A method code outside 1..7 falls back to plane-wave decomposition instead of leaving rawMap
    // unwritten.
    const int method = (h.method >= 1 && h.method <= 7) ? h.method : PMAP_METHOD_PWD;
    if (method != PMAP_METHOD_PWD) {
        float trace = 0.0f;
        for (int i = 0; i < m; ++i) trace += J[i * m + i].real();
        // Written as a negation so that a NaN trace also counts as silence; the map is then blank
        // and still goes through smoothing, so the picture fades instead of freezing.
        if (!(trace > kSilenceTrace)) {
            std::fill(P, P + kGridPoints, 0.0f);
            return;
        }
    }
    switch (method) {
        case PMAP_METHOD_MVDR:
            pmap_mvdr(M, J, Y, kGridPoints, kMvdrRegularisation, P, nullptr, w);
            break;
        case PMAP_METHOD_CROSS_PATTERN:
            pmap_cross_pattern_lcmv(M, J, Y, kGridPoints, kMvdrRegularisation, kCrossPatternFloor, P, w);
            break;
        case PMAP_METHOD_MUSIC:
        case PMAP_METHOD_LOG_MUSIC:
            pmap_music(M, J, Y, h.numSources, kGridPoints, method == PMAP_METHOD_LOG_MUSIC, P, w);
            break;
        case PMAP_METHOD_MIN_NORM:
        case PMAP_METHOD_LOG_MIN_NORM:
            pmap_min_norm(M, J, Y, h.numSources, kGridPoints, method == PMAP_METHOD_LOG_MIN_NORM, P, w);
            break;
        default:
            pmap_pwd(M, J, Y, kGridPoints, P, w);
            break;
    }
}

// Blends in place, so rawMap holds the smoothed map that draw_display reads next. With a = 0.5, an
// old value of 3 and a new one of 6 give 4.5.
void smooth_map(ambi_powermap_state& h) {
    const float a = h.mapAvgCoeff;
    bool finite = true;
    for (int d = 0; d < kGridPoints; ++d) {
        h.rawMap[d] = (1.0f - a) * h.rawMap[d] + a * h.averagedMap[d];
        finite = finite && std::isfinite(h.rawMap[d]);
    }
    // A map that is not finite would stay in the average for ever: start the average again.
    if (!finite) std::fill(h.rawMap.begin(), h.rawMap.end(), 0.0f);
    // Both vectors have the same size after a rebuild, so the copy reuses the memory and does not
    // allocate during a frame.
    h.averagedMap = h.rawMap;
}

// Each display point is a weighted mean of three grid values. As its weights sum to 1, a flat map
// stays flat and no point stands out merely for lying between grid directions.
void draw_display(ambi_powermap_state& h, float* out, int points) {
    const float* P = h.rawMap.data();
    const std::uint16_t* idx = h.interpIndices.get();
    const float* w = h.interpWeights.get();
    for (int p = 0; p < points; ++p) {
        const int k = 3 * p;
        out[p] = w[k] * P[idx[k]] + w[k + 1] * P[idx[k + 1]] + w[k + 2] * P[idx[k + 2]];
    }
}

// Maps lo to 0 and hi to 1. Type 1 takes both from the entries of smallest and largest magnitude
// in this map, type 2 uses 0 and the held peak, and the other types use the range set by the
// owner; type 3 also clips to it. With lo = 2 and hi = 6, a value of 3 becomes 0.25.
void normalise_display(ambi_powermap_state& h, float* v, int points) {
    // Without points there is no entry to take a peak from.
    if (points < 1) return;
    const int type = h.mapNormType.load();
    float lo = h.mapMin.load();
    float hi = h.mapMax.load();
    if (type == 1 || type == 2) {
        int largest = 0, smallest = 0;
        vec_max_abs_index_f32(v, points, &largest);
        if (type == 1) vec_min_abs_index_f32(v, points, &smallest);
        if (type == 1) {
            lo = v[smallest];
            hi = v[largest];
        } else {
            powermap_peak_hold hold{h.peakCounter.load(), h.peakValue.load()};
            // Under type 2 the scale jumps up with a louder map but falls slowly, so the colours
            // do not pump with every short pause.
            ambi_powermap_peak_hold_step(v[largest], &hold, kPeakHoldNewWeight, kPeakHoldOldWeight);
            h.peakCounter.store(hold.counter);
            h.peakValue.store(hold.value);
            lo = 0.0f;
            hi = hold.value;
        }
    }
    // The small term keeps the division finite for a flat map, where hi equals lo; every point
    // then becomes 0.
    const float scale = 1.0f / (hi - lo + kNormalisationEpsilon);
    for (int p = 0; p < points; ++p) {
        v[p] = (v[p] - lo) * scale;
        if (type == 3) v[p] = std::clamp(v[p], 0.0f, 1.0f);
    }
}

void make_map(ambi_powermap_state& h, int nSH) {
    const int M = weighted_covariance(h, nSH);
    raw_map(h, M);
    smooth_map(h);
    DisplayBuild& display = *h.display;
    float* out = display.maps[h.drawingMap].data();
    draw_display(h, out, display.points);
    normalise_display(h, out, display.points);
    // Publishes the finished map and takes the middle one to draw on next: drawing 2 with 1 in the
    // middle stores 6 and goes on with 1. A map the reader never fetched is simply drawn over. The
    // swap must follow the normalisation, or the reader could see half-scaled values.
    h.drawingMap = h.finishedMap.exchange(h.drawingMap | kFreshMap) & ~kFreshMap;
    h.mapReady.store(1);
}

void analyse_frame(ambi_powermap_state& h) {
    const int order = h.builtOrder;
    const int nSH = sh_count_of(order);
    // The setter accepts up to 1, but the analysis caps the averaging: a coefficient of 0.9 acts
    // as 0.45.
    const float c = std::min(h.covAvgCoeff, kMaxCovarianceAveraging);
    const bool mapWanted = h.mapRequested.load() == 1;
    // Without averaging, a frame's covariances are read only by a map made in the same frame, so they are
    // formed only then. Should averaging start, the frame still in the band buffer is formed first, and the
    // covariances come out as if every frame had been.
    if (h.deferredFrame && c > 0.0f) update_covariances(h, nSH, 0.0f);
    h.deferredFrame = false;
    const float* const* fifo = h.fifo.rows();
    for (int ch = 0; ch < nSH; ++ch) std::copy_n(fifo[ch], kPowerMapFrameSamples, h.shRows[ch]);
    // Converts in place to the N3D scaling that the grid harmonics use; shRows point into the same
    // memory, so the filterbank reads converted samples.
    h.format.to_acn_n3d(h.shFrame.data(), order, kPowerMapFrameSamples);
    // Runs for every analysed frame, whether or not a map is wanted, because the filterbank
    // carries history from one frame to the next.
    tfbank_forward_strided(h.filterbank.get(), h.shRows.data(), kPowerMapFrameSamples, kMaxChannels, kSlotsPerFrame,
                           h.bandFrame.tables());
    if (c == 0.0f && !mapWanted)
        h.deferredFrame = true;
    else
        update_covariances(h, nSH, c);
    if (mapWanted) {
        // Cleared before the map is made, so a request arriving during the drawing stays set and
        // is served by the next frame.
        h.mapRequested.store(0);
        h.mapReady.store(0);
        make_map(h, nSH);
    }
}

}  // namespace

void ambi_powermap_alloc(ambi_powermap* h) {
    *h = new ambi_powermap_state();
}

// Does nothing for a null handle or one already released. It waits before deleting because a
// rebuild or frame still running would go on using the state.
void ambi_powermap_release(ambi_powermap* h) {
    if (!h || !*h) return;
    (*h)->init.WaitUntilQuiet();
    delete *h;
    *h = nullptr;
}

// Needs no rebuild, as the grids and the display do not depend on the rate. What was averaged
// belongs to other band frequencies and is cleared, and a deferred frame is dropped so that it
// cannot be folded in later.
void ambi_powermap_set_sample_rate(ambi_powermap h, float rate) {
    h->sampleRate = rate;
    tfbank_band_centre_freqs(h->filterbank.get(), rate, kBands, h->freqs.data());
    zero(h->covariances);
    h->deferredFrame = false;
    std::fill(h->averagedMap.begin(), h->averagedMap.end(), 0.0f);
    h->mapReady.store(0);
}

// Returns at once when the status does not admit a rebuild. The filterbank step has to come before
// the grids, which overwrite the order it compares with.
void ambi_powermap_rebuild(ambi_powermap h) {
    if (!h->init.BeginRebuild()) return;
    const RebuildScope scope(h->init);
    ambi_powermap_setup_filterbank(*h);
    ambi_powermap_build_grids(*h);
    h->peakCounter.store(0);
    h->peakValue.store(0.0f);
    h->init.FinishRebuild();
}

// The fifo takes blocks of any length and calls the lambda for each full frame, so one call may
// analyse none or several. The channel count is that of the built order. EndFrame must follow each
// successful BeginFrame, or a waiting rebuild or release would not see the frame end.
void ambi_powermap_process_frame(ambi_powermap h, const float* const* in, int nIn, int nSamples, int isPlaying) {
    h->fifo.feed(in, nIn, sh_count_of(h->builtOrder), nSamples, [h, isPlaying] {
        if (isPlaying && h->init.BeginFrame()) {
            analyse_frame(*h);
            h->init.EndFrame();
        }
    });
}

// Only marks the module; the work is done when the owner next calls ambi_powermap_rebuild.
void ambi_powermap_request_rebuild(ambi_powermap h) {
    h->init.Set(INIT_STATUS_NEEDS_INIT);
}

void ambi_powermap_set_method(ambi_powermap h, int method) {
    h->method = method;
    // The methods give values on very different scales, so the new map must not be blended with
    // one made by the old method.
    std::fill(h->averagedMap.begin(), h->averagedMap.end(), 0.0f);
}

// The caller keeps the order within 1..7, the range the channel buffers hold. Band orders are left
// as they are and limited when used. The format is told even if the order is unchanged, as its
// FuMa options depend on order 1.
void ambi_powermap_set_master_order(ambi_powermap h, int order) {
    if (order != h->masterOrder) {
        h->masterOrder = order;
        ambi_powermap_request_rebuild(h);
    }
    h->format.follow_order(order == 1);
}

void ambi_powermap_set_band_order(ambi_powermap h, int order, int band) {
    if (band < 0 || band >= kBands) return;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    h->bandOrders[band] = std::clamp(order, 1, std::max(h->masterOrder, 1));
}

void ambi_powermap_set_order_all_bands(ambi_powermap h, int order) {
    for (int b = 0; b < kBands; ++b) ambi_powermap_set_band_order(h, order, b);
}

void ambi_powermap_set_band_eq(ambi_powermap h, float weight, int band) {
    if (band >= 0 && band < kBands) h->bandWeights[band] = weight;
}

void ambi_powermap_set_eq_all_bands(ambi_powermap h, float weight) {
    h->bandWeights.fill(weight);
}

void ambi_powermap_set_cov_avg_coeff(ambi_powermap h, float c) {
    h->covAvgCoeff = std::clamp(c, 0.0f, 1.0f);
}

void ambi_powermap_set_map_avg_coeff(ambi_powermap h, float a) {
    h->mapAvgCoeff = std::clamp(a, 0.0f, 1.0f);
}

void ambi_powermap_set_ch_order(ambi_powermap h, int code) {
    h->format.set_channel_order(code, h->masterOrder == 1);
}

void ambi_powermap_set_norm(ambi_powermap h, int code) {
    h->format.set_normalisation(code, h->masterOrder == 1);
}

// A width outside the allowed range is ignored and the old one stays. A valid one asks for a
// rebuild even when it is unchanged, but the interpolation is then reused.
void ambi_powermap_set_display_width(ambi_powermap h, int points) {
    if (points < kPowerMapMinDisplayWidth || points > kPowerMapMaxDisplayWidth) return;
    h->displayWidth.store(points);
    ambi_powermap_request_rebuild(h);
}

void ambi_powermap_set_hfov(ambi_powermap h, int code) {
    // Exchange stores the code and returns the old one in a single step, so setting the same code
    // again costs no rebuild.
    if (h->hfovCode.exchange(code) != code) ambi_powermap_request_rebuild(h);
}

void ambi_powermap_set_aspect_ratio(ambi_powermap h, int code) {
    if (h->aspectCode.exchange(code) != code) ambi_powermap_request_rebuild(h);
}

void ambi_powermap_set_map_norm_type(ambi_powermap h, int type) {
    if (h->mapNormType.exchange(type) == type) return;
    // A peak held under the previous type says nothing about the new scale, so the hold starts
    // over.
    h->peakCounter.store(0);
    h->peakValue.store(0.0f);
}

void ambi_powermap_set_map_max(ambi_powermap h, float v) {
    h->mapMax.store(v);
    // Also seeds the held peak, so type 2 starts from this maximum. With the counter at 0, the
    // first map that stays below it already lets the peak decay.
    h->peakValue.store(v);
    h->peakCounter.store(0);
}

void ambi_powermap_set_map_min(ambi_powermap h, float v) {
    h->mapMin.store(v);
}

void ambi_powermap_set_num_sources(ambi_powermap h, int n) {
    h->numSources = n;
}

// Type 1 changes the orders alone. The other presets also set the weight of every band above their
// last threshold to 0, and those weights stay 0 until an eq setter raises them. An unknown type
// changes nothing. The bands are placed by the current sample rate; a later change of rate leaves
// these orders and weights alone.
void ambi_powermap_set_band_order_preset(ambi_powermap h, int type) {
    if (type == 1) {
        h->bandOrders.fill(std::max(h->masterOrder, 1));
        return;
    }
    const BandOrderPreset* preset = band_order_preset(type);
    if (!preset) return;
    band_order_preset_fill(*preset, h->freqs.data(), kBands, std::max(h->masterOrder, 1), h->bandOrders.data());
    const float top = preset->thresholdsHz.back();
    for (int b = 0; b < kBands; ++b)
        if (h->freqs[b] > top) h->bandWeights[b] = 0.0f;
}

void ambi_powermap_request_map(ambi_powermap h) {
    h->mapRequested.store(1);
}

int ambi_powermap_get_map(ambi_powermap h, const float** dirs, const float** map, int* points, int* width, int* hfov,
                          int* aspect) {
    // Keeps a rebuild from replacing the display between the checks and the pointer reads. Frames
    // do not take this lock.
    std::lock_guard lock(h->publishLock);
    const int ready = h->mapReady.load();
    // A ready flag left from before a pending rebuild is no map: the read then writes nothing and says so.
    if (ready != 1 || h->init.Get() != INIT_STATUS_READY || !h->display) return 0;
    // Swaps only for an unread map; otherwise the reader gets its previous map again. A frame may
    // publish between the load and the exchange, but that only puts a newer fresh map in the slot.
    // The map handed out is not drawn on until a later call gives it back.
    if (h->finishedMap.load() & kFreshMap) h->readerMap = h->finishedMap.exchange(h->readerMap) & ~kFreshMap;
    const DisplayBuild& display = *h->display;
    *dirs = display.dirs.data();
    *map = display.maps[h->readerMap].data();
    *points = display.points;
    *width = display.width;
    *hfov = kReportedFieldOfViewDeg;
    *aspect = kReportedAspectRatio;
    return ready;
}

// Rises at once to a larger value, then holds it for 30 smaller ones; from the 31st on it moves
// towards the input. With a = 0.05 and b = 0.95, a held 10 and an input of 2 give 0.1 + 9.5 = 9.6.
// An equal value counts as smaller and does not restart the hold.
int ambi_powermap_peak_hold_step(float value, powermap_peak_hold* hold, float a, float b) {
    if (value > hold->value) {
        hold->value = value;
        hold->counter = kPeakHoldMaps;
    } else {
        hold->counter -= 1;
        if (hold->counter < 0) hold->value = a * value + b * hold->value;
    }
    return hold->counter;
}

void ambi_powermap_set_init_status(ambi_powermap h, int status) {
    h->init.Set(status);
}

int ambi_powermap_get_display_width(ambi_powermap h) {
    return h->displayWidth.load();
}
int ambi_powermap_get_frame_size(ambi_powermap) {
    return kPowerMapFrameSamples;
}
int ambi_powermap_get_init_status(ambi_powermap h) {
    return h->init.Get();
}
float ambi_powermap_get_progress_fraction(ambi_powermap h) {
    return h->init.GetProgress();
}
void ambi_powermap_get_progress_text(ambi_powermap h, char* text) {
    h->init.CopyProgressText(text);
}
int ambi_powermap_get_master_order(ambi_powermap h) {
    return h->masterOrder;
}
int ambi_powermap_get_method(ambi_powermap h) {
    return h->method;
}
int ambi_powermap_get_sample_rate(ambi_powermap h) {
    return static_cast<int>(std::lround(h->sampleRate));
}
// Returns the coefficient as set, which may lie above the cap applied in the analysis.
float ambi_powermap_get_cov_avg_coeff(ambi_powermap h) {
    return h->covAvgCoeff;
}
int ambi_powermap_get_num_bands(ambi_powermap) {
    return kBands;
}
// Follows the order last set, so it can differ from the channel count of the frames until the
// rebuild has run.
int ambi_powermap_get_num_sh(ambi_powermap h) {
    return sh_count_of(h->masterOrder);
}
float ambi_powermap_get_band_eq(ambi_powermap h, int band) {
    return band >= 0 && band < kBands ? h->bandWeights[band] : 0.0f;
}
// Reports band 0 and speaks for all bands only while they share one weight.
float ambi_powermap_get_eq_all_bands(ambi_powermap h) {
    return h->bandWeights[0];
}
// The pointers lead into the module's own arrays: they show later changes and end with the module.
// Any of the three may be null if not wanted.
void ambi_powermap_get_band_freqs_and_eqs(ambi_powermap h, float** freqs, float** eqs, int* count) {
    if (freqs) *freqs = h->freqs.data();
    if (eqs) *eqs = h->bandWeights.data();
    if (count) *count = kBands;
}
// A band outside the filterbank gives 0, which no real band can have, as stored orders start at 1.
int ambi_powermap_get_band_order(ambi_powermap h, int band) {
    return band >= 0 && band < kBands ? h->bandOrders[band] : 0;
}
int ambi_powermap_get_order_all_bands(ambi_powermap h) {
    return h->bandOrders[0];
}
void ambi_powermap_get_band_freqs_and_orders(ambi_powermap h, float** freqs, int** orders, int* count) {
    if (freqs) *freqs = h->freqs.data();
    if (orders) *orders = h->bandOrders.data();
    if (count) *count = kBands;
}
int ambi_powermap_get_ch_order(ambi_powermap h) {
    return h->format.channel_order();
}
int ambi_powermap_get_norm(ambi_powermap h) {
    return h->format.normalisation();
}
int ambi_powermap_get_map_norm_type(ambi_powermap h) {
    return h->mapNormType.load();
}
int ambi_powermap_get_num_sources(ambi_powermap h) {
    return h->numSources;
}
int ambi_powermap_get_hfov(ambi_powermap h) {
    return h->hfovCode.load();
}
int ambi_powermap_get_aspect_ratio(ambi_powermap h) {
    return h->aspectCode.load();
}
float ambi_powermap_get_map_avg_coeff(ambi_powermap h) {
    return h->mapAvgCoeff;
}
float ambi_powermap_get_map_max(ambi_powermap h) {
    return h->mapMax.load();
}
float ambi_powermap_get_map_min(ambi_powermap h) {
    return h->mapMin.load();
}
int ambi_powermap_get_processing_delay(ambi_powermap) {
    return kPowerMapProcessingDelay;
}
