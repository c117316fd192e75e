#pragma once

#include <memory>

#include "codecs/ambisonics_codec.h"

/// A new codec of a CodecType, built as the registry creates it; null for a type outside 1 to 5. Memory
/// exhaustion throws std::bad_alloc.
std::shared_ptr<AmbisonicsCodec> CreateCodecOfType(int type);
