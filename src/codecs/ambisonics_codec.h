#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "orbelane/Types.h"

/// Characters a codec text holds, not counting its terminating zero.
inline constexpr int kCodecTextLength = 128;
using CodecText = std::array<char, kCodecTextLength + 1>;

/// What the five codec classes share: host channel counts and format, the accumulate flag and a text.
/// Codecs are owned by the registry through shared pointers; each registry slot holds the registry lock
/// while it calls one (exclusive for SetIO and SetSampleRate, shared otherwise).
class AmbisonicsCodec {
public:
    AmbisonicsCodec(int inputs, int outputs, HostFormat format);
    virtual ~AmbisonicsCodec() = default;
    AmbisonicsCodec(const AmbisonicsCodec&) = delete;
    AmbisonicsCodec& operator=(const AmbisonicsCodec&) = delete;

    /// Stores the three values and returns 1. Codec classes refuse what they cannot take with 0.
    virtual int SetIO(int inputs, int outputs, HostFormat format);
    /// Stores nothing; returns 1.
    virtual int SetSampleRate(int rate);
    /// Stores the flag (read by blocks on other threads); returns 1.
    virtual int SetAccumulate(bool on);
    virtual int GetInputCount() const;
    virtual int GetOutputCount() const;
    virtual HostFormat GetHostFormat() const;
    /// Three debug lines: handle and type, the host fields, the channel counts.
    virtual void Dump(CodecHandle handle, int type, int hostA, int hostB, int hostC);
    virtual int GetLatency() = 0;
    /// Returns false.
    virtual bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState);
    /// Does nothing.
    virtual void SetRotation(float yaw, float pitch, float roll);

    /// Copies at most 128 characters and zero-fills the rest; null is an empty text. [any thread]
    void SetText(const char* text);
    /// A copy of the text. [any thread]
    CodecText Text() const;

protected:
    bool Accumulating() const { return accumulate_.load(std::memory_order_relaxed); }

    int inputs_;
    int outputs_;
    HostFormat hostFormat_;

private:
    std::atomic<bool> accumulate_{false};
    mutable std::mutex textMutex_;
    CodecText text_{};
};
