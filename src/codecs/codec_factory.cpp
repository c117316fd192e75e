#include "codecs/codec_factory.h"

// The codecs are not part of this build yet; their types register nothing.
std::shared_ptr<AmbisonicsCodec> CreateCodecOfType(int type) {
    switch (static_cast<CodecType>(type)) {
        default:
            return nullptr;
    }
}
