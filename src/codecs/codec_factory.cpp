/*
 * Maps a numeric codec type to a newly built codec, returned through the shared base class. Every
 * codec but the decoder starts with four channels on each side, and a later SetIO can replace
 * these counts.
 */
#include "codecs/codec_factory.h"

#include "codecs/cross_coder.h"
#include "codecs/decoder_codec.h"
#include "codecs/encoder_codec.h"
#include "codecs/meter_codecs.h"

namespace {

constexpr int kDefaultStems = 4;
constexpr int kDefaultChannels = 4;

}  // namespace

std::shared_ptr<AmbisonicsCodec> CreateCodecOfType(int type) {
    switch (static_cast<CodecType>(type)) {
        case CodecType::Encoder:
            return std::make_shared<QZAmbisonicsEncoder>(kDefaultStems, kDefaultChannels);
        case CodecType::Decoder:
            // Format -1 makes the constructor skip Configure, so the decoder starts with its
            // spectral node and zero counts.
            return std::make_shared<QZAmbisonicsDecoder>(0, 0, -1);
        case CodecType::CrossCoder:
            return std::make_shared<QZAmbisonicsCrossCoder>(kDefaultChannels, kDefaultChannels);
        case CodecType::PowerMapMeter:
            return std::make_shared<QZAmbisonicsMeterCoder>(kDefaultChannels, kDefaultChannels);
        case CodecType::DOAMeter:
            return std::make_shared<QZAmbisonicsMeterDOA>(kDefaultChannels, kDefaultChannels);
        default:
            return nullptr;
    }
}
