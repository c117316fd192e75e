#include "codecs/codec_factory.h"

#include "codecs/decoder_codec.h"
#include "codecs/encoder_codec.h"
#include "codecs/meter_codecs.h"

namespace {

constexpr int kDefaultStems = 4;
constexpr int kDefaultChannels = 4;

}  // namespace

// The cross-coder codec is not part of this build yet; its type registers nothing.
std::shared_ptr<AmbisonicsCodec> CreateCodecOfType(int type) {
    switch (static_cast<CodecType>(type)) {
        case CodecType::Encoder:
            return std::make_shared<QZAmbisonicsEncoder>(kDefaultStems, kDefaultChannels);
        case CodecType::Decoder:
            return std::make_shared<QZAmbisonicsDecoder>(0, 0, -1);
        case CodecType::PowerMapMeter:
            return std::make_shared<QZAmbisonicsMeterCoder>(kDefaultChannels, kDefaultChannels);
        case CodecType::DOAMeter:
            return std::make_shared<QZAmbisonicsMeterDOA>(kDefaultChannels, kDefaultChannels);
        default:
            return nullptr;
    }
}
