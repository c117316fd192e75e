/*
 * Spreads sources over loudspeakers as decorrelated copies, working in the filterbank's bands. The
 * setters store requested counts, and a rebuild turns them into the counts in use, the
 * filterbank's channels, a new decorrelator and a table of pointers into the input bands. Each
 * frame then analyses the sources, lets the decorrelator read them through that table, sums the
 * copies per loudspeaker and synthesises the result. A count change therefore has no effect on
 * frames until the next rebuild.
 */
#include "modules/decoding/ambi_decor.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "core/tfbank.h"
#include "modules/common/band_buffer.h"
#include "modules/common/band_centres.h"
#include "modules/common/frame_gather.h"
#include "modules/decoding/band_decorrelator.h"

namespace {

constexpr int kFrameSamples = 128;
// Equal to the frame length, so a frame yields one time slot per band; the band buffers' last
// dimension of 1 relies on this.
constexpr int kHop = 128;
constexpr int kBands = 133;
constexpr int kDelaySamples = 1536;
// The decorrelator's settings: allpass coefficient counts below each cut-off,
// the longest delay in hops and the smoothing of the energy compensation.
constexpr int kBandOrders[] = {20, 15, 6, 3};
// Paired by index with kBandOrders: a band at 1000 Hz lies above 600 and below 2400, so it takes
// 15 coefficients. Both arrays must keep the length 4 that the rebuild passes on.
constexpr float kBandCutoffsHz[] = {600.0f, 2400.0f, 4000.0f, 12000.0f};
// 8 hops of 128 samples are 1024 samples, about 21 ms at 48 kHz.
constexpr int kMaxDelayHops = 8;
constexpr float kEnergyAlpha = 0.75f;

}  // namespace

struct ambi_decor_state {
    // The decorrelator is a raw handle and needs this explicit call; the other members free
    // themselves.
    ~ambi_decor_state() { band_decorrelator_destroy(&decorrelator); }

    std::vector<float> frameIn = std::vector<float>(kDecorMaxChannels * kFrameSamples);   // [source][sample]
    std::vector<float> frameOut = std::vector<float>(kDecorMaxChannels * kFrameSamples);  // [loudspeaker][sample]
    // Sized for the largest counts and not resized by a rebuild, so the pointers that bandMatrix
    // holds into it stay valid from frame to frame.
    BandBuffer bandIn{kBands, kDecorMaxChannels, 1};                                      // [band][source][1]
    BandBuffer bandOut{kBands, kDecorMaxChannels, 1};                                     // [band][loudspeaker][1]
    std::vector<c32> decorOut = std::vector<c32>(kBands * kDecorMaxCopies);               // [band][copy]
    std::vector<const c32*> bandMatrix;  // [band][copy] -> the band value of the copy's source
    std::array<const float*, kDecorMaxChannels> inPtrs{};
    std::array<float*, kDecorMaxChannels> outPtrs{};
    TfbankPtr filterbank;
    int sampleRate = 48000;
    std::array<float, kBands> bandFreqs{};
    band_decorrelator* decorrelator = nullptr;
    // The counts in use, changed only by a rebuild; frames must use these, because the filterbank,
    // decorrelator and table are sized for them.
    int nLoudspeakers = 1, nSources = 1;
    int nLoudspeakersReq = 1, nSourcesReq = 1;
};

void ambi_decor_resize_band_matrix(std::vector<const c32*>& table, int bands, int nSources, int nLoudspeakers) {
    // Existing entries are reset to null too, so the caller has to fill the whole table before the
    // decorrelator reads it.
    table.assign(static_cast<std::size_t>(bands) * nSources * nLoudspeakers, nullptr);
}

void ambi_decor_alloc(ambi_decor_state** h) {
    auto s = std::make_unique<ambi_decor_state>();
    band_centres_at(nullptr, s->sampleRate, kBands, s->bandFreqs.data());
    *h = s.release();
}

void ambi_decor_release(ambi_decor_state** h) {
    delete *h;
    *h = nullptr;
}

void ambi_decor_set_sample_rate(ambi_decor_state* h, int rate) {
    h->sampleRate = rate;
    // The filterbank is still null before the first rebuild; the centres are computed in that case
    // too, as in ambi_decor_alloc.
    band_centres_at(h->filterbank.get(), rate, kBands, h->bandFreqs.data());
    if (h->decorrelator) band_decorrelator_reset(h->decorrelator);
}

void ambi_decor_rebuild(ambi_decor_state* h) {
    const int nL = std::max(1, h->nLoudspeakersReq);
    // The loudspeakers win over the sources: 10 loudspeakers leave room for 127 / 10 = 12 sources,
    // or 120 copies, and 64 leave room for one. The inner max keeps the clamp's upper bound from
    // falling below its lower one.
    const int nS = std::clamp(h->nSourcesReq, 1, std::max(1, kDecorMaxCopies / nL));
    if (!h->filterbank)
        h->filterbank = tfbank_make(nS, nL, kHop, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    else
        tfbank_set_channels(h->filterbank.get(), nS, nL);
    tfbank_clear(h->filterbank.get());
    h->nLoudspeakers = nL;
    h->nSources = nS;
    // Rate, band centres and channel count are handed over at creation, so a change of any of them
    // needs a new decorrelator.
    band_decorrelator_destroy(&h->decorrelator);
    band_decorrelator_create(&h->decorrelator, static_cast<float>(h->sampleRate), kHop, h->bandFreqs.data(), kBands,
                             nL * nS, kBandOrders, kBandCutoffsHz, 4, kMaxDelayHops, 0, kEnergyAlpha);
    ambi_decor_resize_band_matrix(h->bandMatrix, kBands, nS, nL);
    // Every loudspeaker's group lists the same nS sources. With 2 loudspeakers and 3 sources, band
    // 1, loudspeaker 1, source 2 is entry (1 * 2 + 1) * 3 + 2 = 11 and points at bandIn entry 64 +
    // 2 = 66. The table holds addresses, so frames only refresh the values behind them.
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < nL; ++k)
            for (int l = 0; l < nS; ++l)
                h->bandMatrix[(static_cast<std::size_t>(b) * nL + k) * nS + l] =
                    h->bandIn.data() + static_cast<std::size_t>(b) * kDecorMaxChannels + l;
}

void ambi_decor_process_frame(ambi_decor_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                              int add) {
    const int nL = h->nLoudspeakers, nS = h->nSources;
    // With 4 loudspeakers and 2 outputs, all 4 are synthesised and 2 delivered; with 6 outputs,
    // the last 2 have no loudspeaker.
    const int m = std::min(nL, nOut);
    if (!h->filterbank || !h->decorrelator) {
        if (!add)
            for (int j = 0; j < nOut; ++j) std::fill_n(out[j], kFrameSamples, 0.0f);
        return;
    }
    gather_frame(in, nIn, nS, kFrameSamples, h->frameIn.data(), h->inPtrs.data());
    tfbank_forward_strided(h->filterbank.get(), h->inPtrs.data(), kFrameSamples, kDecorMaxChannels, 1,
                           h->bandIn.tables());

    band_decorrelator_process(h->decorrelator, h->bandMatrix.data(), 1, h->decorOut.data());
    const int copies = nL * nS;
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < nL; ++k) {
            // decorOut is packed by the copies in use, not by kDecorMaxCopies, and follows
            // bandMatrix's order: with 2 loudspeakers and 3 sources, band 1 of loudspeaker 1
            // starts at 6 + 3 = 9.
            const c32* pair = h->decorOut.data() + static_cast<std::size_t>(b) * copies + k * nS;
            c32 sum{};
            for (int l = 0; l < nS; ++l) sum += pair[l];
            h->bandOut.data()[static_cast<std::size_t>(b) * kDecorMaxChannels + k] = sum;
        }

    // Synthesis goes to the instance's own frames, since the host may supply fewer outputs than
    // there are loudspeakers and add mode must not overwrite its signal.
    for (int k = 0; k < nL; ++k) h->outPtrs[k] = h->frameOut.data() + static_cast<std::size_t>(k) * kFrameSamples;
    tfbank_inverse_strided(h->filterbank.get(), h->bandOut.tables(), kFrameSamples, kDecorMaxChannels, 1,
                           h->outPtrs.data());

    for (int j = 0; j < m; ++j) {
        const float* src = h->outPtrs[j];
        if (add)
            std::transform(src, src + kFrameSamples, out[j], out[j], std::plus<>());
        else
            std::copy_n(src, kFrameSamples, out[j]);
    }
    if (!add)
        for (int j = m; j < nOut; ++j) std::fill_n(out[j], kFrameSamples, 0.0f);
}

void ambi_decor_set_num_loudspeakers(ambi_decor_state* h, int n) {
    // Only the upper limit is applied here; zero or negative counts are stored and become 1 in the
    // rebuild.
    h->nLoudspeakersReq = std::min(n, kDecorMaxChannels);
}
void ambi_decor_set_num_sources(ambi_decor_state* h, int n) {
    h->nSourcesReq = std::min(n, kDecorMaxChannels);
}
int ambi_decor_get_num_loudspeakers(const ambi_decor_state* h) {
    return h->nLoudspeakersReq;
}
int ambi_decor_get_num_sources(const ambi_decor_state* h) {
    // The request, which can exceed the sources in use: 10 sources on 64 loudspeakers still report
    // 10, while the rebuild takes 1.
    return h->nSourcesReq;
}
int ambi_decor_get_max_num_loudspeakers() {
    return kDecorMaxChannels;
}
int ambi_decor_get_max_num_sources() {
    return kDecorMaxChannels;
}
int ambi_decor_get_frame_size() {
    return kFrameSamples;
}
int ambi_decor_get_num_bands() {
    return kBands;
}
int ambi_decor_get_processing_delay() {
    return kDelaySamples;
}
