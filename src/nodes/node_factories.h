#pragma once

#include <memory>

#include "orbelane/Nodes.h"

// The node factories behind the module object's factory slots, the codec constructors and the node registry.
// A kind outside the listed ones gives null. Memory exhaustion throws std::bad_alloc.

std::unique_ptr<ambisonics::Encoder> CreateEncoderNode(EncoderKind kind);
std::unique_ptr<ambisonics::Decoder> CreateDecoderNode(DecoderKind kind);
std::unique_ptr<ambisonics::Transformer> CreateTransformerNode(TransformerKind kind);
std::unique_ptr<ambisonics::PowerMapMeter> CreatePowerMapMeterNode(int kind);
std::unique_ptr<ambisonics::DOAMeter> CreateDOAMeterNode(int kind);
