#pragma once

// The example's 32-bit float WAV files, written block by block: by libsndfile where the build has it, and
// elsewhere (the Windows build) by a writer of the example's own: RIFF, a format chunk of
// WAVE_FORMAT_IEEE_FLOAT, a fact chunk and the interleaved samples, little-endian as x86 keeps them.

#include <cstddef>
#include <vector>

/// A block's planar channels as the interleaved frames that a WAV file holds.
template <class Block>
void InterleaveBlock(const Block& block, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(block.Channels()) * block.Frames());
    for (int k = 0; k < block.Frames(); ++k)
        for (int c = 0; c < block.Channels(); ++c) out[k * block.Channels() + c] = block.In()[c][k];
}

#ifdef ORBELANE_EXAMPLE_OWN_WAV_WRITER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class WavFile {
public:
    WavFile(const std::string& path, int channels, int rate)
        : file_(std::fopen(path.c_str(), "wb")), channels_(channels), rate_(rate) {
        whole_ = file_ && WriteHeader();
    }
    ~WavFile() { Close(); }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    explicit operator bool() const { return file_ != nullptr; }

    template <class Block>
    void Write(const Block& block) {
        InterleaveBlock(block, interleaved_);
        whole_ = whole_ && file_ &&
                 std::fwrite(interleaved_.data(), sizeof(float), interleaved_.size(), file_) == interleaved_.size();
        frames_ += static_cast<std::uint32_t>(block.Frames());
    }

    /// False when a block was written short or the file could not be finished.
    bool Close() {
        if (!file_) return whole_;
        whole_ = whole_ && std::fseek(file_, 0, SEEK_SET) == 0 && WriteHeader();
        whole_ = std::fclose(file_) == 0 && whole_;
        file_ = nullptr;
        return whole_;
    }

private:
    static constexpr std::uint16_t kIeeeFloat = 3;
    static constexpr std::uint32_t kHeaderBytes = 58;  // RIFF 12, fmt 26, fact 12, data 8

    // The header with the sizes of the frames written so far: written first, and again once they are known.
    bool WriteHeader() {
        const std::uint32_t dataBytes = frames_ * static_cast<std::uint32_t>(channels_) * sizeof(float);
        const auto blockAlign = static_cast<std::uint16_t>(channels_ * sizeof(float));
        header_.clear();
        Text("RIFF"), U32(kHeaderBytes - 8 + dataBytes), Text("WAVE");
        Text("fmt "), U32(18), U16(kIeeeFloat), U16(static_cast<std::uint16_t>(channels_));
        U32(static_cast<std::uint32_t>(rate_)), U32(static_cast<std::uint32_t>(rate_) * blockAlign);
        U16(blockAlign), U16(32), U16(0);
        Text("fact"), U32(4), U32(frames_);
        Text("data"), U32(dataBytes);
        return std::fwrite(header_.data(), 1, header_.size(), file_) == header_.size();
    }
    void Text(const char* four) {
        for (int i = 0; i < 4; ++i) header_.push_back(four[i]);
    }
    void U16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) header_.push_back(static_cast<char>(v >> (8 * i)));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header_.push_back(static_cast<char>(v >> (8 * i)));
    }

    std::FILE* file_;
    int channels_;
    int rate_;
    std::uint32_t frames_ = 0;
    bool whole_ = true;
    std::vector<char> header_;
    std::vector<float> interleaved_;
};

#else
#include <sndfile.h>

#include <string>
#include <vector>

/// A 32-bit float WAV file, written block by block.
class WavFile {
public:
    WavFile(const std::string& path, int channels, int rate) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    ~WavFile() { Close(); }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    explicit operator bool() const { return file_ != nullptr; }
    template <class Block>
    void Write(const Block& block) {
        InterleaveBlock(block, interleaved_);
        whole_ = whole_ && file_ && sf_writef_float(file_, interleaved_.data(), block.Frames()) == block.Frames();
    }
    /// False when a block was written short or the file could not be finished.
    bool Close() {
        if (file_) whole_ = sf_close(file_) == 0 && whole_;
        file_ = nullptr;
        return whole_;
    }

private:
    SNDFILE* file_;
    bool whole_ = true;
    std::vector<float> interleaved_;
};

#endif
