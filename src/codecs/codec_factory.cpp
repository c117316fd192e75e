#include "codecs/codec_factory.h"

#include "codecs/decoder_codec.h"
#include "codecs/encoder_codec.h"

namespace {

constexpr int kDefaultStems = 4;
constexpr int kDefaultChannels = 4;

}  // namespace

// The cross-coder and meter codecs are not part of this build yet; their types register nothing.
std::shared_ptr<AmbisonicsCodec> CreateCodecOfType(int type) {
    switch (static_cast<CodecType>(type)) {
        case CodecType::Encoder:
            return std::make_shared<QZAmbisonicsEncoder>(kDefaultStems, kDefaultChannels);
        case CodecType::Decoder:
            return std::make_shared<QZAmbisonicsDecoder>(0, 0, -1);
        default:
            return nullptr;
    }
}
