#include "modules/meters/ambi_doa.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "core/complex.h"
#include "core/matmul.h"
#include "core/tfbank.h"
#include "data/direction_grids.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/band_buffer.h"
#include "modules/common/band_order_presets.h"
#include "modules/common/meter_fifo.h"
#include "modules/meters/harmonic_fit.h"
#include "spatial/coordinates.h"
#include "spatial/grid2562_harmonics.h"
#include "spatial/vbap.h"

namespace {

constexpr int kBands = 133;
constexpr int kMaxChannels = 64;
constexpr int kMaxOrder = 7;
constexpr int kHopSamples = 128;
constexpr int kSlotsPerFrame = kDoaFrameSamples / kHopSamples;
constexpr int kBeamsPerSector = 4;  // the pressure and the three dipoles
constexpr int kGridPoints = grid2562_count;
constexpr int kCells = kBands * kDoaMaxSectors;
constexpr float kSqrt4Pi = 3.5449078f;  // orthonormal to N3D
constexpr float kSqrt3 = 1.7320508f;
constexpr float kInvSqrt3 = 1.0f / kSqrt3;
constexpr float kEnergyScale = 1e6f * 0.5f;
constexpr float kShortestAveragingMs = 10.0f;
constexpr float kSlotsPerSecond = 128.0f;  // fixed, whatever the sample rate
constexpr float kMaxSmoothing = 0.99999f;
constexpr float kTinyDenominator = 2.23e-9f;
constexpr float kEnergyMinStart = 2.3e13f;
constexpr float kEnergyMaxStart = 2.3e-13f;
constexpr float kAlphaEpsilon = 2.3e-10f;
constexpr float kMinAlpha = 0.05f;
constexpr float kDefaultUpperHz = 5000.0f;
constexpr float kDefaultLowerHz = 500.0f;
constexpr float kDefaultAveragingMs = 500.0f;
constexpr int kNoFrame = -1;

int sh_count_of(int order) {
    return (order + 1) * (order + 1);
}

/// The unit vector of a direction (azimuth, elevation) = (0, 0), which is where every estimate starts.
void reset_units(std::vector<float>& units) {
    for (std::size_t i = 0; i < units.size(); i += 3) {
        units[i] = 1.0f;
        units[i + 1] = 0.0f;
        units[i + 2] = 0.0f;
    }
}

/// v scaled to unit length; a zero vector has the direction (0, 0), as atan2(0, 0) gives.
void normalise_or_ahead(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        v[0] = 1.0f;
        v[1] = v[2] = 0.0f;
    }
}

/// One display set: azimuth, elevation, colour, alpha, each [band][sector].
struct DisplaySet {
    std::array<std::vector<float>, 4> tables;
    /// [band] the entries of its rows that may be other than 0: every entry from there on is 0, so a frame
    /// clears only what an earlier frame wrote.
    std::array<int, kBands> written{};
    DisplaySet() {
        for (auto& t : tables) t.assign(kCells, 0.0f);
    }
    /// Writes only the values that are not zero yet: a reader may be looking at a set that no frame has
    /// written, and reading it beside this then races with nothing.
    void clear() {
        for (auto& t : tables)
            for (float& v : t)
                if (v != 0.0f) v = 0.0f;
        written.fill(0);
    }
    /// Zeroes entries from..written of band b's rows; they are the row's last ones that may be other than 0.
    void clear_row_from(int b, int from) {
        const std::size_t row = static_cast<std::size_t>(b) * kDoaMaxSectors;
        for (auto& t : tables)
            for (int s = from; s < written[b]; ++s) t[row + s] = 0.0f;
        written[b] = std::min(written[b], from);
    }
};

}  // namespace

struct ambi_doa_state {
    MeterFifo fifo{kMaxChannels, kDoaFrameSamples};
    std::vector<float> shFrame = std::vector<float>(static_cast<std::size_t>(kMaxChannels) * kDoaFrameSamples);
    std::array<float*, kMaxChannels> shRows{};
    BandBuffer bandFrame{kBands, kMaxChannels, kSlotsPerFrame};
    TfbankPtr filterbank;
    int bankChannels = kMaxChannels;
    std::array<float, kBands> freqs{};
    float sampleRate = 48000.0f;
    InitStatus init;
    std::vector<float> gridHarmonics;                     // [64][2562], N3D
    std::vector<float> gridDipoles;                       // [3][2562], unit dipoles y, z, x
    std::vector<float> gridDirs;                          // [2562][2], degrees
    std::array<std::vector<float>, kMaxOrder + 1> beams;  // order N: [4][N^2][(N+1)^2], real
    // The smoothed directions as unit vectors (x, y, z): the smoothing adds unit vectors, so keeping them
    // spares the angle conversions of every slot; the display converts once per frame.
    std::vector<float> smoothedUnits = std::vector<float>(static_cast<std::size_t>(kCells) * 3);
    std::vector<float> smoothedEnergy = std::vector<float>(kCells);
    std::array<int, kBands> sectorsPerBand{};
    int masterOrder = 1;
    std::array<DisplaySet, 2> display;
    std::atomic<int> displayIndex{0};
    std::atomic<int> frameWriting{kNoFrame};  // the display set a frame is writing, while it does
    std::atomic<int> firstBand{1};
    std::atomic<int> lastBand{1};
    int builtOrder = 1;
    std::array<int, kBands> bandOrders{};
    float upperHz = kDefaultUpperHz;
    float lowerHz = kDefaultLowerHz;
    float averagingMs = kDefaultAveragingMs;
    AmbiFormatSetting format;  // of the input: ACN, SN3D

    // Per-frame scratch of the band analysis: [sector][slot] directions (unit vectors) and energies.
    std::array<float, kDoaMaxSectors * kSlotsPerFrame * 3> bandUnits{};
    std::array<float, kDoaMaxSectors * kSlotsPerFrame> bandEnergy{};
    std::array<c32, kBeamsPerSector * kDoaMaxSectors * kSlotsPerFrame> beamSlots{};  // [k][sector][slot]

    ambi_doa_state() {
        for (int c = 0; c < kMaxChannels; ++c)
            shRows[c] = shFrame.data() + static_cast<std::size_t>(c) * kDoaFrameSamples;
        sectorsPerBand.fill(1);
        bandOrders.fill(1);
        reset_units(smoothedUnits);
        const std::span<const double> Y = grid2562_sh_real();
        gridHarmonics.resize(Y.size());
        for (std::size_t i = 0; i < Y.size(); ++i) gridHarmonics[i] = static_cast<float>(Y[i]) * kSqrt4Pi;
        gridDipoles.resize(3 * static_cast<std::size_t>(kGridPoints));
        for (std::size_t i = 0; i < gridDipoles.size(); ++i) gridDipoles[i] = gridHarmonics[kGridPoints + i] / kSqrt3;
        const std::span<const double> dirs = grid2562_dirs_deg();
        gridDirs.assign(dirs.begin(), dirs.end());
        filterbank = tfbank_make(kMaxChannels, 0, kHopSamples, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
        if (!filterbank) throw std::bad_alloc();
        tfbank_band_centre_freqs(filterbank.get(), sampleRate, kBands, freqs.data());
    }
    ambi_doa_state(const ambi_doa_state&) = delete;
    ambi_doa_state& operator=(const ambi_doa_state&) = delete;
};

namespace {

void update_band_range(ambi_doa_state& h) {
    int first = 1, last = 1;
    for (int b = 0; b < kBands - 1; ++b) {
        if (h.freqs[b] < h.lowerHz) first = b + 2;
        if (h.freqs[b] < h.upperHz) last = b + 1;
    }
    h.firstBand.store(first);
    h.lastBand.store(last);
}

void ambi_doa_setup_filterbank(ambi_doa_state& h) {
    const int nSH = sh_count_of(h.masterOrder);
    // Only the channels in use are analysed: the bank follows the order.
    if (h.bankChannels != nSH || nSH != sh_count_of(h.builtOrder)) {
        tfbank_set_channels(h.filterbank.get(), nSH, 0);
        tfbank_clear(h.filterbank.get());
        h.bankChannels = nSH;
    }
}

/// For each sector of order N, the least-squares order-N fits of its pattern and of the pattern times each
/// unit dipole: beams[k][s][channel].
void ambi_doa_build_sector_beams(ambi_doa_state& h, const HarmonicFit& fit, int N) {
    const int S = N * N;
    const int n = sh_count_of(N);
    float* gains = nullptr;
    int nDirs = 0, nTri = 0;
    vbap_3d_gain_table(h.gridDirs.data(), kGridPoints, covering_dirs_deg_table[S], S, 0, 0, 0.0f, &gains, &nDirs,
                       &nTri);
    const std::unique_ptr<float, decltype(&std::free)> own(gains, &std::free);
    if (!gains) throw std::bad_alloc();
    vbap_normalise_rows(gains, kGridPoints, S);

    // The grid functions, [k][s][point]: pattern p_s times 1, y, z, x.
    std::vector<float> functions(static_cast<std::size_t>(kBeamsPerSector) * S * kGridPoints);
    for (int k = 0; k < kBeamsPerSector; ++k)
        for (int s = 0; s < S; ++s) {
            float* f = functions.data() + (static_cast<std::size_t>(k) * S + s) * kGridPoints;
            const float* dipole =
                k == 0 ? nullptr : h.gridDipoles.data() + static_cast<std::size_t>(k - 1) * kGridPoints;
            for (int g = 0; g < kGridPoints; ++g)
                f[g] = gains[static_cast<std::size_t>(g) * S + s] * (dipole ? dipole[g] : 1.0f);
        }
    std::vector<float>& beams = h.beams[N];
    beams.assign(static_cast<std::size_t>(kBeamsPerSector) * S * n, 0.0f);
    fit.fit(functions.data(), kBeamsPerSector * S, n, beams.data());
}

/// Directions and energies of every sector and slot of one band at order N. The direction of the active
/// intensity (I_x, I_y, I_z) is kept as its unit vector: azimuth atan2(I_y, I_x) and elevation
/// atan2(I_z, sqrt(I_x^2 + I_y^2)) are the angles of that vector.
void ambi_doa_analyse_band(ambi_doa_state& h, const c32* X, int N) {
    N = std::clamp(N, 1, kMaxOrder);
    const int n = sh_count_of(N);
    std::fill(h.bandUnits.begin(), h.bandUnits.end(), 0.0f);
    std::fill(h.bandEnergy.begin(), h.bandEnergy.end(), 0.0f);
    const bool beamed = N != 1 && !h.beams[N].empty();
    const int sectors = N * N;
    if (beamed) {
        // Every beam of every sector over the band's slots in one product: the beams are real, so their
        // product with the slots' values, read as interleaved real and imaginary parts, is the complex one.
        mat_mul_f32(mat_op::none, mat_op::none, kBeamsPerSector * sectors, 2 * kSlotsPerFrame, n, 1.0f,
                    h.beams[N].data(), n, reinterpret_cast<const float*>(X), 2 * kSlotsPerFrame, 0.0f,
                    reinterpret_cast<float*>(h.beamSlots.data()), 2 * kSlotsPerFrame);
    }
    for (int s = 0; s < sectors; ++s) {
        c32 S[kBeamsPerSector * kSlotsPerFrame];
        if (beamed) {
            for (int k = 0; k < kBeamsPerSector; ++k)
                std::copy_n(h.beamSlots.data() + (k * sectors + s) * kSlotsPerFrame, kSlotsPerFrame,
                            S + k * kSlotsPerFrame);
        } else {
            std::copy(X, X + kBeamsPerSector * kSlotsPerFrame, S);
        }
        for (int i = kSlotsPerFrame; i < kBeamsPerSector * kSlotsPerFrame; ++i) S[i] *= kInvSqrt3;
        for (int t = 0; t < kSlotsPerFrame; ++t) {
            const c32 p = S[t];
            const float Iy = (std::conj(p) * S[kSlotsPerFrame + t]).real();
            const float Iz = (std::conj(p) * S[2 * kSlotsPerFrame + t]).real();
            const float Ix = (std::conj(p) * S[3 * kSlotsPerFrame + t]).real();
            float* unit = h.bandUnits.data() + 3 * (s * kSlotsPerFrame + t);
            unit[0] = Ix;
            unit[1] = Iy;
            unit[2] = Iz;
            normalise_or_ahead(unit);
            float e = 0.0f;
            for (int k = 0; k < kBeamsPerSector; ++k) e += std::norm(S[k * kSlotsPerFrame + t]);
            h.bandEnergy[s * kSlotsPerFrame + t] = kEnergyScale * e;
        }
    }
}

float smoothing_factor(float averagingMs) {
    float H =
        averagingMs < kShortestAveragingMs ? 1.0f : 1.0f / (averagingMs / 1000.0f * kSlotsPerSecond + kTinyDenominator);
    H = std::min(H, kMaxSmoothing);
    return H > 0.0f ? H : 0.0f;
}

void smooth_band(ambi_doa_state& h, int b, float H) {
    for (int s = 0; s < h.sectorsPerBand[b] && s < kDoaMaxSectors; ++s) {
        const std::size_t cell = static_cast<std::size_t>(b) * kDoaMaxSectors + s;
        float* unit = h.smoothedUnits.data() + 3 * cell;
        float& energy = h.smoothedEnergy[cell];
        for (int t = 0; t < kSlotsPerFrame; ++t) {
            const float* fresh = h.bandUnits.data() + 3 * (s * kSlotsPerFrame + t);
            const float e = h.bandEnergy[s * kSlotsPerFrame + t];
            // A slot that overflowed would stay in the averages for ever: skip it.
            if (!std::isfinite(e) || !std::isfinite(fresh[0]) || !std::isfinite(fresh[1]) || !std::isfinite(fresh[2]))
                continue;
            for (int k = 0; k < 3; ++k) unit[k] = (1.0f - H) * unit[k] + H * fresh[k];
            normalise_or_ahead(unit);
            energy = H * e + (1.0f - H) * energy;
        }
    }
}

bool in_range(const ambi_doa_state& h, int b) {
    return h.freqs[b] >= h.lowerHz && h.freqs[b] <= h.upperHz;
}

void fill_display(ambi_doa_state& h, DisplaySet& set) {
    int below = 0, inside = 0;
    for (int b = 1; b < kBands; ++b) {
        if (h.freqs[b] <= h.lowerHz) below = b;
        if (in_range(h, b)) ++inside;
    }
    constexpr float kDegreesPerRadian = 180.0f / std::numbers::pi_v<float>;
    for (int b = 1; b < kBands; ++b) {
        const std::size_t row = static_cast<std::size_t>(b) * kDoaMaxSectors;
        if (!in_range(h, b)) {
            set.clear_row_from(b, 0);
            continue;
        }
        const int sectors = std::min(h.sectorsPerBand[b], kDoaMaxSectors);
        set.clear_row_from(b, sectors);
        set.written[b] = sectors;
        const float* E = h.smoothedEnergy.data() + row;
        float lo = kEnergyMinStart, hi = kEnergyMaxStart;
        for (int s = 0; s < sectors; ++s) {
            lo = std::min(lo, E[s]);
            hi = std::max(hi, E[s]);
        }
        const float colour = static_cast<float>(b - below) / static_cast<float>(inside + 1);
        for (int s = 0; s < sectors; ++s) {
            float dir[2];
            geo_cart_to_dirs(h.smoothedUnits.data() + 3 * (row + s), 1, 0, dir);
            set.tables[0][row + s] = dir[0] * kDegreesPerRadian;
            set.tables[1][row + s] = dir[1] * kDegreesPerRadian;
            set.tables[2][row + s] = colour;
            set.tables[3][row + s] = h.bandOrders[b] == 1
                                         ? 1.0f
                                         : std::min(1.0f, std::max(kMinAlpha, (E[s] - lo) / (hi - lo + kAlphaEpsilon)));
        }
    }
}

/// Claims the display set that the frames write: the reader hands it out only once no frame writes it.
int claim_display_set(ambi_doa_state& h) {
    for (;;) {
        const int set = h.displayIndex.load();
        h.frameWriting.store(set);
        if (h.displayIndex.load() == set) return set;
    }
}

void analyse_frame(ambi_doa_state& h) {
    const int order = h.builtOrder;
    const int nSH = sh_count_of(order);
    const float* const* fifo = h.fifo.rows();
    for (int c = 0; c < nSH; ++c) std::copy_n(fifo[c], kDoaFrameSamples, h.shRows[c]);
    h.format.to_acn_n3d(h.shFrame.data(), order, kDoaFrameSamples);
    tfbank_forward_strided(h.filterbank.get(), h.shRows.data(), kDoaFrameSamples, kMaxChannels, kSlotsPerFrame,
                           h.bandFrame.tables());
    const float H = smoothing_factor(h.averagingMs);
    const std::size_t stride = static_cast<std::size_t>(kMaxChannels) * kSlotsPerFrame;
    for (int b = 1; b < kBands; ++b) {
        if (!in_range(h, b)) continue;
        ambi_doa_analyse_band(h, h.bandFrame.data() + b * stride, std::min(h.bandOrders[b], order));
        smooth_band(h, b, H);
    }
    const int set = claim_display_set(h);
    fill_display(h, h.display[set]);
    h.frameWriting.store(kNoFrame);
}

}  // namespace

void ambi_doa_alloc(ambi_doa* h) {
    *h = new ambi_doa_state();
    update_band_range(**h);
}

void ambi_doa_release(ambi_doa* h) {
    if (!h || !*h) return;
    (*h)->init.WaitUntilQuiet();
    delete *h;
    *h = nullptr;
}

void ambi_doa_set_sample_rate(ambi_doa h, float rate) {
    h->sampleRate = rate;
    tfbank_band_centre_freqs(h->filterbank.get(), rate, kBands, h->freqs.data());
    h->displayIndex.store(0);
    reset_units(h->smoothedUnits);
    std::fill(h->smoothedEnergy.begin(), h->smoothedEnergy.end(), 0.0f);
    for (DisplaySet& set : h->display) set.clear();
    update_band_range(*h);
}

void ambi_doa_rebuild(ambi_doa h) {
    if (!h->init.BeginRebuild()) return;
    const RebuildScope scope(h->init);
    ambi_doa_setup_filterbank(*h);
    const int top = std::min(h->masterOrder, kMaxOrder);
    if (top >= 2) {
        const HarmonicFit fit(h->gridHarmonics.data(), sh_count_of(top), kGridPoints);
        for (int N = 2; N <= top; ++N) ambi_doa_build_sector_beams(*h, fit, N);
    }
    for (int N = h->masterOrder + 1; N <= kMaxOrder; ++N) h->beams[N] = {};
    h->builtOrder = h->masterOrder;
    h->init.FinishRebuild();
}

void ambi_doa_process_frame(ambi_doa h, const float* const* in, int nIn, int nSamples, int isPlaying) {
    h->fifo.feed(in, nIn, sh_count_of(h->builtOrder), nSamples, [h, isPlaying] {
        if (isPlaying && h->init.BeginFrame()) {
            analyse_frame(*h);
            h->init.EndFrame();
        }
    });
}

void ambi_doa_set_master_order(ambi_doa h, int order) {
    if (order != h->masterOrder) {
        h->masterOrder = order;
        ambi_doa_request_rebuild(h);
    }
    h->format.follow_order(order == 1);
}

void ambi_doa_request_rebuild(ambi_doa h) {
    h->init.Set(INIT_STATUS_NEEDS_INIT);
}

void ambi_doa_set_max_freq(ambi_doa h, float f) {
    h->upperHz = std::clamp(f, 0.0f, h->sampleRate / 2.0f);
    if (h->upperHz < h->lowerHz) h->lowerHz = h->upperHz;
    update_band_range(*h);
}

void ambi_doa_set_min_freq(ambi_doa h, float f) {
    h->lowerHz = std::clamp(f, 0.0f, h->sampleRate / 2.0f);
    if (h->lowerHz > h->upperHz) h->upperHz = h->lowerHz;
    update_band_range(*h);
}

void ambi_doa_set_avg_time(ambi_doa h, float ms) {
    h->averagingMs = ms;
}

void ambi_doa_set_band_order(ambi_doa h, int order, int band) {
    if (band < 0 || band >= kBands) return;
    const int clamped = std::clamp(order, 1, std::max(h->masterOrder, 1));
    h->bandOrders[band] = clamped;
    // Written only on a change: a reader may be looking at the counts.
    if (h->sectorsPerBand[band] != clamped * clamped) h->sectorsPerBand[band] = clamped * clamped;
}

void ambi_doa_set_order_all_bands(ambi_doa h, int order) {
    for (int b = 0; b < kBands; ++b) ambi_doa_set_band_order(h, order, b);
}

void ambi_doa_set_ch_order(ambi_doa h, int code) {
    h->format.set_channel_order(code, h->masterOrder == 1);
}

void ambi_doa_set_norm(ambi_doa h, int code) {
    h->format.set_normalisation(code, h->masterOrder == 1);
}

void ambi_doa_set_band_order_preset(ambi_doa h, int type) {
    const int master = std::max(h->masterOrder, 1);
    if (type == 1) {
        h->bandOrders.fill(master);
    } else if (const BandOrderPreset* preset = band_order_preset(type)) {
        band_order_preset_fill(*preset, h->freqs.data(), kBands, master, h->bandOrders.data());
        h->upperHz = preset->thresholdsHz.back();
        if (h->upperHz < h->lowerHz) h->lowerHz = h->upperHz;
        update_band_range(*h);
    }
    for (int b = 0; b < kBands; ++b) ambi_doa_set_band_order(h, h->bandOrders[b], b);
}

void ambi_doa_set_init_status(ambi_doa h, int status) {
    h->init.Set(status);
}

void ambi_doa_get_display_state(ambi_doa h, float** azimuth, float** elevation, float** colour, float** alpha,
                                const int** sectorsPerBand, int* maxSectors, int* firstBand, int* lastBand) {
    const int set = h->displayIndex.fetch_xor(1);
    // A frame that claimed this set before the flip finishes writing it first.
    while (h->frameWriting.load() == set) std::this_thread::yield();
    DisplaySet& d = h->display[set];
    *azimuth = d.tables[0].data();
    *elevation = d.tables[1].data();
    *colour = d.tables[2].data();
    *alpha = d.tables[3].data();
    *sectorsPerBand = h->sectorsPerBand.data();
    *maxSectors = kDoaMaxSectors;
    *firstBand = h->firstBand.load();
    *lastBand = h->lastBand.load();
}

int ambi_doa_get_num_bands(ambi_doa) {
    return kBands;
}
int ambi_doa_get_frame_size(ambi_doa) {
    return kDoaFrameSamples;
}
int ambi_doa_get_init_status(ambi_doa h) {
    return h->init.Get();
}
float ambi_doa_get_progress_fraction(ambi_doa h) {
    return h->init.GetProgress();
}
void ambi_doa_get_progress_text(ambi_doa h, char* text) {
    h->init.CopyProgressText(text);
}
int ambi_doa_get_master_order(ambi_doa h) {
    return h->masterOrder;
}
int ambi_doa_get_sample_rate(ambi_doa h) {
    return static_cast<int>(std::lround(h->sampleRate));
}
float ambi_doa_get_max_freq(ambi_doa h) {
    return h->upperHz;
}
float ambi_doa_get_min_freq(ambi_doa h) {
    return h->lowerHz;
}
float ambi_doa_get_avg_time(ambi_doa h) {
    return h->averagingMs;
}
int ambi_doa_get_num_sh(ambi_doa h) {
    return sh_count_of(h->masterOrder);
}
int ambi_doa_get_band_order(ambi_doa h, int band) {
    return band >= 0 && band < kBands ? h->bandOrders[band] : 0;
}
int ambi_doa_get_order_all_bands(ambi_doa h) {
    return h->bandOrders[0];
}
void ambi_doa_get_band_freqs_and_orders(ambi_doa h, float** freqs, int** orders, int* count) {
    if (freqs) *freqs = h->freqs.data();
    if (orders) *orders = h->bandOrders.data();
    if (count) *count = kBands;
}
int ambi_doa_get_ch_order(ambi_doa h) {
    return h->format.channel_order();
}
int ambi_doa_get_norm(ambi_doa h) {
    return h->format.normalisation();
}
int ambi_doa_get_processing_delay(ambi_doa) {
    return kDoaProcessingDelay;
}
