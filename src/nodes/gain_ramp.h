#pragma once

namespace ambisonics {

/// The smoothed output gain of a node. Every `period` samples the current gain moves a step towards the
/// target, current = current * keep + target * rise, and it snaps onto the target once the squared distance
/// falls below `snap`. A run over several channels applies the same gain sequence to each.
///
/// Null handling: a null destination channel is skipped (its gain still steps); in a copy, a null source
/// channel writes zeros. Runs never allocate.
class GainRamp {
public:
    int period = 5;
    float rise = 0.01f;
    float keep = 0.99f;
    float snap = 1e-11f;
    float target = 1.0f;
    float current = 1.0f;
    int phase = 0;  ///< position within the update period, 0 to period - 1

    /// Sets the target and where the ramp starts for a block: from *state (continuing the stored phase)
    /// or, without a state, at the target itself with the phase restarted, so no ramp occurs.
    /// A non-finite gain is ignored (the target stays), and a non-finite state starts the ramp on the target.
    void Begin(float gain, const float* state);
    /// Writes the gain reached into the state, when there is one.
    void End(float* state) const;

    /// Steps the gain over n samples without audio.
    void Advance(int n);

    /// dst[c][dstOffset + k] = g * src[c][srcOffset + k] for k below n.
    void CopyMultichannel(float* const* dst, const float* const* src, int channels, int n, int dstOffset,
                          int srcOffset);
    /// dst[c][dstOffset + k] += g * src[c][srcOffset + k] for k below n.
    void AccumulateMultichannel(float* const* dst, const float* const* src, int channels, int n, int dstOffset,
                                int srcOffset);
    /// buffers[c][offset + k] *= g; a null array only steps the gain.
    void ScaleInPlaceMultichannel(float* const* buffers, int channels, int n, int offset);

    void Copy(float* dst, const float* src, int n);
    void Accumulate(float* dst, const float* src, int n);
    void ScaleInPlace(float* buffer, int n);

private:
    template <typename Write>
    void Run(int channels, int n, Write write);
};

}  // namespace ambisonics
