/*
 * Holds the state that codec classes share and the defaults they inherit. Channel counts and
 * format are plain members written without a lock here, the accumulate flag is a relaxed atomic,
 * and the text has its own mutex, so setting a text does not contend with a codec's other work.
 */
#include "codecs/ambisonics_codec.h"

#include <cstring>

#include "codecs/debug_print.h"

AmbisonicsCodec::AmbisonicsCodec(int inputs, int outputs, HostFormat format)
    : inputs_(inputs), outputs_(outputs), hostFormat_(format) {}

int AmbisonicsCodec::SetIO(int inputs, int outputs, HostFormat format) {
    inputs_ = inputs;
    outputs_ = outputs;
    hostFormat_ = format;
    return 1;
}

int AmbisonicsCodec::SetSampleRate(int) {
    return 1;
}

int AmbisonicsCodec::SetAccumulate(bool on) {
    accumulate_.store(on, std::memory_order_relaxed);
    return 1;
}

int AmbisonicsCodec::GetInputCount() const {
    return inputs_;
}

int AmbisonicsCodec::GetOutputCount() const {
    return outputs_;
}

HostFormat AmbisonicsCodec::GetHostFormat() const {
    return hostFormat_;
}

void AmbisonicsCodec::Dump(CodecHandle handle, int type, int hostA, int hostB, int hostC) {
    DebugPrint("Codec Handle: %d, type %d", handle, type);
    DebugPrint("        Host: %d, %d, %d", hostA, hostB, hostC);
    DebugPrint("         I/O: %d, %d", GetInputCount(), GetOutputCount());
}

bool AmbisonicsCodec::Process(const float* const*, float* const*, std::int64_t, float, float*) {
    return false;
}

void AmbisonicsCodec::SetRotation(float, float, float) {}

void AmbisonicsCodec::SetText(const char* text) {
    CodecText copy{};
    // The array is 129 zeroed bytes and at most 128 are written, so a 200-character text still
    // ends in a zero.
    if (text) std::strncpy(copy.data(), text, kCodecTextLength);
    // The copy is made beforehand, so the lock covers one array assignment.
    std::lock_guard lock(textMutex_);
    text_ = copy;
}

CodecText AmbisonicsCodec::Text() const {
    std::lock_guard lock(textMutex_);
    return text_;
}
