#include "nodes/gain_ramp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambisonics {

namespace {

// The gain each sample of a ramping run gets. Sample k is written with the gain before the update that
// falls on it: an update happens after every sample k with (phase + k) % period == 0.
template <typename Apply>
float RampChannel(float gain, float step, float keep, int phase, int period, int n, Apply apply) {
    int k = 0;
    int next = (period - phase % period) % period;  // the first k that carries an update
    while (k < n) {
        const int end = std::min(n, next + 1);
        for (; k < end; ++k) apply(k, gain);
        if (end == next + 1) {
            gain = gain * keep + step;
            next += period;
        }
    }
    return gain;
}

}  // namespace

// A host's NaN or infinity would otherwise become the ramp's own and go back to it in the state, so that every
// later block is lost too: a bad gain keeps the target the ramp had, and a bad state starts on the target.
void GainRamp::Begin(float gain, const float* state) {
    if (std::isfinite(gain)) target = gain;
    if (state) {
        current = std::isfinite(*state) ? *state : target;
    } else {
        current = target;
        phase = 0;
    }
}

void GainRamp::End(float* state) const {
    if (state) *state = current;
}

// One run over `channels` channels. `write` handles a steady run at once (Steady), and a ramping one sample by
// sample (Sample) on the channels that have something to write (Active); the others only step the gain.
template <typename Write>
void GainRamp::Run(int channels, int n, Write write) {
    if (n <= 0) return;
    if (current == target) {
        write.Steady(channels, n, target);
        phase = (phase + n) % period;
        return;
    }
    const float step = target * rise;
    float reached = current;
    bool stepped = false;
    for (int c = 0; c < channels; ++c) {
        if (!write.Active(c)) continue;
        reached = RampChannel(current, step, keep, phase, period, n, [&](int k, float g) { write.Sample(c, k, g); });
        stepped = true;
    }
    if (!stepped) reached = RampChannel(current, step, keep, phase, period, n, [](int, float) {});
    current = reached;
    phase = (phase + n) % period;
    const float distance = current - target;
    if (distance * distance < snap) current = target;
}

void GainRamp::Advance(int n) {
    struct Nothing {
        void Steady(int, int, float) const {}
        bool Active(int) const { return false; }
        void Sample(int, int, float) const {}
    };
    Run(0, n, Nothing{});
}

void GainRamp::CopyMultichannel(float* const* dst, const float* const* src, int channels, int n, int dstOffset,
                                int srcOffset) {
    struct CopyRun {
        float* const* dst;
        const float* const* src;
        int dstOffset, srcOffset;
        void Steady(int channels, int n, float g) const {
            for (int c = 0; c < channels; ++c) {
                if (!dst[c]) continue;
                float* d = dst[c] + dstOffset;
                const float* s = src[c] ? src[c] + srcOffset : nullptr;
                if (!s)
                    std::fill_n(d, n, 0.0f);
                else if (g == 1.0f)
                    std::memmove(d, s, sizeof(float) * static_cast<size_t>(n));
                else
                    for (int k = 0; k < n; ++k) d[k] = g * s[k];
            }
        }
        bool Active(int c) const { return dst[c] != nullptr; }
        void Sample(int c, int k, float g) const { dst[c][dstOffset + k] = src[c] ? g * src[c][srcOffset + k] : 0.0f; }
    };
    Run(channels, n, CopyRun{dst, src, dstOffset, srcOffset});
}

void GainRamp::AccumulateMultichannel(float* const* dst, const float* const* src, int channels, int n, int dstOffset,
                                      int srcOffset) {
    struct AddRun {
        float* const* dst;
        const float* const* src;
        int dstOffset, srcOffset;
        void Steady(int channels, int n, float g) const {
            for (int c = 0; c < channels; ++c) {
                if (!dst[c] || !src[c]) continue;
                float* d = dst[c] + dstOffset;
                const float* s = src[c] + srcOffset;
                if (g == 1.0f)
                    for (int k = 0; k < n; ++k) d[k] += s[k];
                else
                    for (int k = 0; k < n; ++k) d[k] += g * s[k];
            }
        }
        bool Active(int c) const { return dst[c] != nullptr && src[c] != nullptr; }
        void Sample(int c, int k, float g) const { dst[c][dstOffset + k] += g * src[c][srcOffset + k]; }
    };
    Run(channels, n, AddRun{dst, src, dstOffset, srcOffset});
}

void GainRamp::ScaleInPlaceMultichannel(float* const* buffers, int channels, int n, int offset) {
    if (!buffers) {
        Advance(n);
        return;
    }
    struct ScaleRun {
        float* const* buffers;
        int offset;
        void Steady(int channels, int n, float g) const {
            if (g == 1.0f) return;
            for (int c = 0; c < channels; ++c) {
                if (!buffers[c]) continue;
                float* b = buffers[c] + offset;
                for (int k = 0; k < n; ++k) b[k] *= g;
            }
        }
        bool Active(int c) const { return buffers[c] != nullptr; }
        void Sample(int c, int k, float g) const { buffers[c][offset + k] *= g; }
    };
    Run(channels, n, ScaleRun{buffers, offset});
}

void GainRamp::Copy(float* dst, const float* src, int n) {
    CopyMultichannel(&dst, &src, 1, n, 0, 0);
}

void GainRamp::Accumulate(float* dst, const float* src, int n) {
    AccumulateMultichannel(&dst, &src, 1, n, 0, 0);
}

void GainRamp::ScaleInPlace(float* buffer, int n) {
    ScaleInPlaceMultichannel(&buffer, 1, n, 0);
}

}  // namespace ambisonics
