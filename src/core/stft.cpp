/*
 * Turns blocks of samples into spectra and back, one hop at a time, for several channels. The
 * forward path joins each channel's stored past with the new hop, windows the result and
 * transforms it zero-padded to twice the window length; the inverse path transforms back and
 * overlap-adds. Past samples and overlap sums persist between calls, so consecutive blocks
 * continue one stream, while the frame and spectrum buffers are shared scratch, so calls on one
 * handle must not run concurrently.
 */
#include "core/stft.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/dft_plan.h"
#include "core/fir_design.h"

namespace {

constexpr int kHannWindow = 2;

}  // namespace

struct stft {
    int window = 0;
    int hop = 0;
    int n_in = 0;
    int n_out = 0;
    int bins = 0;
    int layout = 0;
    std::unique_ptr<real_dft_plan, void (*)(real_dft_plan*)> plan{nullptr,
                                                                  [](real_dft_plan* p) { real_dft_destroy(&p); }};
    std::vector<float> win;                   // empty when W = R
    std::vector<std::vector<float>> history;  // per input channel, W - R samples
    std::vector<std::vector<float>> overlap;  // per output channel, W samples
    std::vector<float> frame;                 // 2W
    std::vector<c32> spectrum;                // W + 1

    // Layout 0 runs bin, channel, frame with the frame fastest; layout 1 runs frame, channel, bin
    // with the bin fastest. With 2 channels, 3 frames and 5 bins, bin 1 of channel 1 in frame 2
    // lies at (1·2 + 1)·3 + 2 = 11 or (2·2 + 1)·5 + 1 = 26.
    std::size_t index(int bin, int channel, int frame_index, int channels, int frames) const {
        if (layout == 0) return (static_cast<std::size_t>(bin) * channels + channel) * frames + frame_index;
        return (static_cast<std::size_t>(frame_index) * channels + channel) * bins + bin;
    }
};

void stft_create(stft** h, int window, int hop, int nIn, int nOut, int layout) {
    *h = nullptr;
    // A hop that divides the window is either equal to it or at most half of it, so a non-empty
    // history always holds at least one hop, which the shift in the forward path relies on.
    if (window < 1 || hop < 1 || window % hop != 0 || (layout != 0 && layout != 1) || nIn < 0 || nOut < 0) return;
    auto s = std::make_unique<stft>();
    s->window = window;
    s->hop = hop;
    s->bins = window + 1;
    s->layout = layout;
    real_dft_plan* plan = nullptr;
    real_dft_create(&plan, 2 * window);
    s->plan.reset(plan);
    if (window != hop) {
        s->win.resize(window);
        filt_make_window(kHannWindow, window, s->win.data());
    }
    s->frame.assign(2 * window, 0.0f);
    s->spectrum.assign(window + 1, c32(0.0f, 0.0f));
    // Sizes the channel buffers from window and hop, so both must be set by now.
    stft_set_channels(s.get(), nIn, nOut);
    *h = s.release();
}

void stft_destroy(stft** h) {
    if (h == nullptr) return;
    delete *h;
    *h = nullptr;
}

void stft_clear(stft* h) {
    for (auto& v : h->history) std::fill(v.begin(), v.end(), 0.0f);
    for (auto& v : h->overlap) std::fill(v.begin(), v.end(), 0.0f);
}

void stft_set_channels(stft* h, int nIn, int nOut) {
    // Channels that remain keep their samples, and only added ones start from silence; stft_clear
    // resets them all.
    h->history.resize(nIn, std::vector<float>(h->window - h->hop, 0.0f));
    h->overlap.resize(nOut, std::vector<float>(h->window, 0.0f));
    h->n_in = nIn;
    h->n_out = nOut;
}

void stft_forward(stft* h, const float* const* in, int nSamples, c32* out) {
    // Samples beyond the last whole hop are ignored. In layout 0 the frame count is also a stride
    // of the spectrum buffer.
    const int frames = nSamples / h->hop;
    const int W = h->window;
    const int R = h->hop;
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < h->n_in; ++c) {
            std::vector<float>& past = h->history[c];
            const float* hop = in[c] + static_cast<std::size_t>(t) * R;
            std::copy(past.begin(), past.end(), h->frame.begin());
            std::copy_n(hop, R, h->frame.begin() + (W - R));
            if (!h->win.empty())
                for (int i = 0; i < W; ++i) h->frame[i] *= h->win[i];
            std::fill(h->frame.begin() + W, h->frame.end(), 0.0f);
            // Keep the newest W - R samples for the next frame.
            if (!past.empty()) {
                std::copy(past.begin() + R, past.end(), past.begin());
                std::copy_n(hop, R, past.end() - R);
            }
            real_dft_forward(h->plan.get(), h->frame.data(), h->spectrum.data());
            for (int k = 0; k < h->bins; ++k) out[h->index(k, c, t, h->n_in, frames)] = h->spectrum[k];
        }
    }
}

void stft_inverse(stft* h, const c32* in, int nSamples, float* const* out) {
    const int frames = nSamples / h->hop;
    const int W = h->window;
    const int R = h->hop;
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < h->n_out; ++c) {
            for (int k = 0; k < h->bins; ++k) h->spectrum[k] = in[h->index(k, c, t, h->n_out, frames)];
            real_dft_backward(h->plan.get(), h->spectrum.data(), h->frame.data());
            std::vector<float>& acc = h->overlap[c];
            std::copy(acc.begin() + R, acc.end(), acc.begin());
            std::fill(acc.end() - R, acc.end(), 0.0f);
            // Only the first W of the 2W values are added. A frame's newest hop lands at offset W
            // - R, so it leaves W/R - 1 frames later: 3 frames for W = 1024, R = 256.
            for (int i = 0; i < W; ++i) acc[i] += h->frame[i];
            std::copy_n(acc.begin(), R, out[c] + static_cast<std::size_t>(t) * R);
        }
    }
}
