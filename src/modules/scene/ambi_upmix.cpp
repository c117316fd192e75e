/*
 * Raises an ambisonic signal to a higher order, 128 samples per call. Each frame is converted to
 * ACN/N3D, split into 133 bands, analysed, resynthesised at the output order, transformed back and
 * returned in the caller's format. The order setters store their value and mark a rebuild, which
 * the next frame or sample rate call carries out on its own thread, resizing the buffers and the
 * stages. Until a usable sample rate is set, frames come out silent. The bands of two successive
 * frames are kept, because parameters from the newer are applied to the older.
 */
#include "modules/scene/ambi_upmix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <span>
#include <vector>

#include "core/complex.h"
#include "core/numeric.h"
#include "core/tfbank.h"
#include "data/direction_grids.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/scene/ambi_compass_analysis.h"
#include "modules/scene/ambi_compass_param.h"
#include "modules/scene/ambi_compass_synthesis.h"
#include "modules/scene/scratch_stack.h"
#include "spatial/coordinates.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kFrameSamples = 128;
constexpr int kHopSamples = 128;
constexpr int kBands = 133;
constexpr int kMaxOrder = 7;
constexpr int kProcessingDelay = 1664;
constexpr float kErbUpperHz = 12000.0f;
constexpr float kRadiansPerDegree = 0.017453292f;

// For the arrays that the ERB partition hands over, which are released with free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

struct ambi_upmix_state {
    std::vector<float> inFrame, outFrame;                // [channel][128]
    std::vector<c32> bandsNow, bandsPrevious, bandsOut;  // [band][channel]
    // Row pointers into the band buffers above, one per band. They dangle once a buffer is
    // reassigned, so a rebuild sets them again.
    std::vector<const c32*> nowRows, previousRows;
    std::vector<c32*> outRows;
    TfbankPtr bank;
    ambi_compass_analysis_state* analysis = nullptr;
    ambi_compass_param_state* param = nullptr;
    ambi_compass_synthesis_state* synthesis = nullptr;
    std::unique_ptr<std::byte[]> scratchBlock;
    // Hands out memory inside scratchBlock, so it must be initialised again whenever that block is
    // replaced.
    scratch_stack stack;
    std::vector<int> bandOrders;
    std::vector<int> erbEdges;
    std::vector<float> erbCentres;
    std::vector<float> gridXYZ;  // [1026][3]
    // The synthesis borrows this table, so it must stay in place for as long as that stage runs.
    std::vector<float> gridSH;   // [1026][nSHOut], orthonormal
    float sampleRate = 0.0f;
    bool rebuildPending = true;
    AmbiFormatSetting format;
    int inputOrder = 1;
    int outputOrder = 1;
    int nSHIn = 0;
    int nSHOut = 0;

    // The body runs before the members are destroyed, so the stages go while the grid tables they
    // were given still exist.
    ~ambi_upmix_state() {
        ambi_compass_analysis_release(&analysis);
        ambi_compass_param_release(&param);
        ambi_compass_synthesis_release(&synthesis);
        stack_free(&stack);
    }
};

namespace {

int effective_output_order(const ambi_upmix_state& h) {
    return std::clamp(h.outputOrder, 1, kMaxOrder);
}

// Never above the output order, as the synthesis needs nSHIn <= nSHOut: a stored input order of 5
// with an output order of 3 runs as 3 to 3.
int effective_input_order(const ambi_upmix_state& h) {
    return std::clamp(h.inputOrder, 1, effective_output_order(h));
}

// The band centres and so the ERB bands follow from the rate: only a positive, finite one gives a frequency axis.
bool rate_usable(float rate) {
    // A NaN fails the first comparison and infinity the second.
    return rate > 0.0f && std::isfinite(rate);
}

// Tests the stored orders, not the clamped ones: a stored order of 0 runs as 1 but does not count
// as first order here.
bool first_order(const ambi_upmix_state& h) {
    return h.inputOrder == 1 && h.outputOrder == 1;
}

void point_rows(std::vector<c32>& bands, int channels, std::vector<const c32*>& rows) {
    rows.resize(kBands);
    for (int k = 0; k < kBands; ++k)
        rows[static_cast<std::size_t>(k)] = bands.data() + static_cast<std::size_t>(k) * channels;
}

// Tabulates the harmonics and unit vectors of the 1026 grid directions. Needs h.nSHOut to be set
// already, and to match the order given.
void build_grid(ambi_upmix_state& h, int order) {
    const std::span<const float> dirs = grid1026_dirs_deg();
    const int n = grid1026_count;
    std::vector<float> radians(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        radians[2 * i] = dirs[2 * i] * kRadiansPerDegree;
        // The harmonics take the angle from the zenith, the table holds elevation: 30 degrees up
        // becomes 60 degrees, about 1.047 radians.
        radians[2 * i + 1] = std::numbers::pi_v<float> / 2.0f - dirs[2 * i + 1] * kRadiansPerDegree;
    }
    std::vector<float> byChannel(static_cast<std::size_t>(h.nSHOut) * n);
    sh_real_orthonormal(order, radians.data(), n, byChannel.data());
    h.gridSH.assign(static_cast<std::size_t>(n) * h.nSHOut, 0.0f);
    // Transposes from [channel][direction] to [direction][channel], the layout in which the
    // synthesis reads the grid.
    for (int c = 0; c < h.nSHOut; ++c)
        for (int i = 0; i < n; ++i)
            h.gridSH[static_cast<std::size_t>(i) * h.nSHOut + c] = byChannel[static_cast<std::size_t>(c) * n + i];
    h.gridXYZ.assign(3 * static_cast<std::size_t>(n), 0.0f);
    geo_dirs_to_unit(dirs.data(), n, 1, h.gridXYZ.data());
}

// Groups the filterbank bands into ERB bands. It asks the bank for its centre frequencies, so the
// bank must exist first.
void build_erb_partition(ambi_upmix_state& h) {
    float centres[kBands];
    tfbank_band_centre_freqs(h.bank.get(), h.sampleRate, kBands, centres);
    int* indices = nullptr;
    float* erbCentres = nullptr;
    int count = 0;
    math_erb_partition(centres, kBands, kErbUpperHz, &indices, &erbCentres, &count);
    // Ownership is taken before the copies below, which may throw.
    const std::unique_ptr<int, FreeDeleter> ownIndices(indices);
    const std::unique_ptr<float, FreeDeleter> ownCentres(erbCentres);
    h.erbEdges.assign(indices, indices + count);
    h.erbCentres.assign(erbCentres, erbCentres + count);
    if (!h.erbEdges.empty()) h.erbEdges.back() = kBands;  // the top band reaches the last filterbank band
}

// Sizes everything for the current orders and rate. Orders 1 to 3, for example, give 4 input and
// 16 output channels, so bandsNow holds 133 * 4 = 532 values and bandsOut 2128. The steps depend
// on each other: the bank comes before the ERB partition, and the grid and partition before the
// stages.
void ambi_upmix_rebuild(ambi_upmix_state& h) {
    const int orderOut = effective_output_order(h);
    h.nSHIn = (effective_input_order(h) + 1) * (effective_input_order(h) + 1);
    h.nSHOut = (orderOut + 1) * (orderOut + 1);

    h.bank.reset();  // the old bank goes before the new one is made
    h.bank = tfbank_make(h.nSHIn, h.nSHOut, kHopSamples, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    h.inFrame.assign(static_cast<std::size_t>(h.nSHIn) * kFrameSamples, 0.0f);
    h.outFrame.assign(static_cast<std::size_t>(h.nSHOut) * kFrameSamples, 0.0f);
    h.bandsNow.assign(static_cast<std::size_t>(kBands) * h.nSHIn, c32{});
    h.bandsPrevious.assign(static_cast<std::size_t>(kBands) * h.nSHIn, c32{});
    h.bandsOut.assign(static_cast<std::size_t>(kBands) * h.nSHOut, c32{});
    point_rows(h.bandsNow, h.nSHIn, h.nowRows);
    point_rows(h.bandsPrevious, h.nSHIn, h.previousRows);
    h.outRows.resize(kBands);
    for (int k = 0; k < kBands; ++k)
        h.outRows[static_cast<std::size_t>(k)] = h.bandsOut.data() + static_cast<std::size_t>(k) * h.nSHOut;
    h.bandOrders.assign(kBands, 0);

    build_grid(h, orderOut);
    build_erb_partition(h);
    const int nERB = static_cast<int>(h.erbEdges.size());
    scratch_size request = ambi_compass_analysis_alloc(&h.analysis, nERB, h.nSHIn, h.gridXYZ.data(), h.gridSH.data(),
                                                       grid1026_count, h.nSHOut);
    const scratch_size synthesis =
        ambi_compass_synthesis_alloc(&h.synthesis, kBands, h.nSHIn, h.nSHOut, h.gridSH.data(), grid1026_count);
    // The two stages run one after the other within a frame, so one stack that meets the larger
    // request serves both.
    stack_size_max(&request, &synthesis);
    h.scratchBlock = std::make_unique<std::byte[]>(request.bytes + 31);
    auto base = reinterpret_cast<std::uintptr_t>(h.scratchBlock.get());
    // Moves up to the next multiple of 32, which the 31 spare bytes leave room for: a remainder of
    // 8 skips 24 bytes. The outer modulo turns a skip of 32 into 0 when the block is aligned
    // already.
    std::byte* aligned = h.scratchBlock.get() + ((32 - base % 32) % 32);
    stack_init(&h.stack, aligned, request);
    // The stack reports a size table it could not allocate by a capacity of 0: memory ran out, which the
    // caller hears of like any other failed allocation of the rebuild.
    if (h.stack.capacity < request.items) throw std::bad_alloc();
    // Comes after the analysis, whose source limit it reads.
    ambi_compass_param_alloc(&h.param, nERB, h.analysis->nSrcMax, h.erbEdges.data());
    // Cleared last, so that a rebuild that throws stays pending and is tried again by the next
    // call.
    h.rebuildPending = false;
}

// What set_sample_rate leaves after every rebuild: no filter memory, no band history, no covariances.
void clear_state(ambi_upmix_state& h) {
    tfbank_clear(h.bank.get());
    std::fill(h.bandsNow.begin(), h.bandsNow.end(), c32{});
    std::fill(h.bandsPrevious.begin(), h.bandsPrevious.end(), c32{});
    ambi_compass_analysis_reset(h.analysis, h.param);
    ambi_compass_synthesis_reset(h.synthesis);
    ambi_compass_param_reset(h.param);
    // Each band starts at the full input order in use.
    std::fill(h.bandOrders.begin(), h.bandOrders.end(), effective_input_order(h));
}

}  // namespace

// The new state has a rate of 0, so its frames are silent until a sample rate is set.
void ambi_upmix_alloc(ambi_upmix_state** handle) {
    *handle = std::make_unique<ambi_upmix_state>().release();
}

void ambi_upmix_release(ambi_upmix_state** handle) {
    if (!handle) return;
    delete *handle;
    *handle = nullptr;
}

// Setting the same rate again skips the rebuild but still clears the signal state, so the call
// also serves as a reset.
void ambi_upmix_set_sample_rate(ambi_upmix_state* h, float rate) {
    if (rate != h->sampleRate || std::isnan(rate)) h->rebuildPending = true;
    h->sampleRate = rate;
    if (!rate_usable(rate)) return;  // the rebuild stays pending for a usable rate
    if (h->rebuildPending) ambi_upmix_rebuild(*h);
    clear_state(*h);
}

void ambi_upmix_process_frame(ambi_upmix_state* h, const float* const* in, float* const* out, int nIn, int nOut) {
    if (!rate_usable(h->sampleRate)) {
        for (int ch = 0; ch < nOut; ++ch) std::fill_n(out[ch], kFrameSamples, 0.0f);
        return;
    }
    // Reached after an order change or a rebuild that failed. This frame then allocates, may
    // throw, and starts from cleared history.
    if (h->rebuildPending) {
        ambi_upmix_rebuild(*h);
        clear_state(*h);
    }
    const int orderIn = effective_input_order(*h), orderOut = effective_output_order(*h);
    const int k = std::clamp(nIn, 0, h->nSHIn);
    // Every input is copied before any output is written, so out may share memory with in. Missing
    // inputs become silence.
    for (int c = 0; c < k; ++c)
        std::copy_n(in[c], kFrameSamples, h->inFrame.data() + static_cast<std::size_t>(c) * kFrameSamples);
    std::fill(h->inFrame.begin() + static_cast<std::ptrdiff_t>(k) * kFrameSamples, h->inFrame.end(), 0.0f);
    h->format.to_acn_n3d(h->inFrame.data(), orderIn, kFrameSamples);

    tfbank_forward_flat(h->bank.get(), h->inFrame.data(), kFrameSamples, h->bandsNow.data());
    ambi_compass_analysis_process_frame(h->analysis, &h->stack, h->param, h->nowRows.data(), h->bandOrders.data());
    // Takes the previous frame's bands with the parameters just derived from the current one,
    // which gives the analysis a look-ahead of one frame. After a clear, the first frame therefore
    // synthesises from zeros.
    ambi_compass_synthesis_process_frame(h->synthesis, &h->stack, h->param, h->previousRows.data(), h->outRows.data());
    tfbank_inverse_flat(h->bank.get(), h->bandsOut.data(), kFrameSamples, h->outFrame.data());
    // Swapping vectors leaves their elements where they are, so the row pointers must be swapped
    // along with them. If either swap were dropped, the filterbank would write into one buffer
    // while the analysis read the other.
    std::swap(h->bandsNow, h->bandsPrevious);
    std::swap(h->nowRows, h->previousRows);

    h->format.from_acn_n3d(h->outFrame.data(), orderOut, kFrameSamples);
    const int c = std::clamp(nOut, 0, h->nSHOut);
    for (int ch = 0; ch < c; ++ch)
        std::copy_n(h->outFrame.data() + static_cast<std::size_t>(ch) * kFrameSamples, kFrameSamples, out[ch]);
    // With 16 output channels and nOut of 20, channels 16 to 19 are zeroed.
    for (int ch = c; ch < nOut; ++ch) std::fill_n(out[ch], kFrameSamples, 0.0f);
}

// Stored unclamped; the clamping happens where the order is used. An unchanged value returns early
// and so costs no rebuild.
void ambi_upmix_set_input_order(ambi_upmix_state* h, int order) {
    if (order == h->inputOrder) return;
    h->inputOrder = order;
    h->rebuildPending = true;
    h->format.follow_order(order == 1);
}

void ambi_upmix_set_output_order(ambi_upmix_state* h, int order) {
    if (order == h->outputOrder) return;
    h->outputOrder = order;
    h->rebuildPending = true;
    h->format.follow_order(order == 1);
}

// Needs no rebuild: the format matters just to the conversions at the two ends of a frame, so the
// next frame picks it up.
void ambi_upmix_set_ch_order(ambi_upmix_state* h, int code) {
    h->format.set_channel_order(code, first_order(*h));
}

void ambi_upmix_set_norm(ambi_upmix_state* h, int code) {
    h->format.set_normalisation(code, first_order(*h));
}

int ambi_upmix_get_frame_size(const ambi_upmix_state*) {
    return kFrameSamples;
}

// Returns the order as set, which may differ from the clamped one that frames run at.
int ambi_upmix_get_input_order(const ambi_upmix_state* h) {
    return h->inputOrder;
}

int ambi_upmix_get_output_order(const ambi_upmix_state* h) {
    return h->outputOrder;
}

int ambi_upmix_get_ch_order(const ambi_upmix_state* h) {
    return h->format.channel_order();
}

int ambi_upmix_get_norm(const ambi_upmix_state* h) {
    return h->format.normalisation();
}

int ambi_upmix_get_processing_delay(const ambi_upmix_state*) {
    return kProcessingDelay;
}
