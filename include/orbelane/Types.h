#pragma once

// Plain value types shared by the module object, the codecs and the nodes. Header only; no library of ours
// or of anyone else is needed to use them.

#include <cstdint>

/// Names one codec. Packs four fields: the codec type in bits 0-2, host field C in bits 3-11, host field B
/// in bits 12-23 and host field A in bits 24-28. Packing does not mask: a field wider than its slot carries
/// into the fields above it. Automatic handles use host field A = 2, a running counter in field B and 0 in C.
using CodecHandle = std::int32_t;

/// A channel layout: channel count in bits 0-11, layout variant in bits 12-19, an extra field in bits 20-25.
/// Variant 0 is the plain layout of that many channels; 4101 is five channels of variant 1.
using LayoutCode = std::int32_t;

/// The host's own number for a codec's channel format; -1 means none.
using HostFormat = std::int32_t;

/// Owned by the caller of a process call: on entry the gain to start from, on return the gain reached.
/// Passing none (null) starts at the target gain, so no ramp occurs.
using GainRampState = float;

/// Key of the node registry. Type in bits 0-2 (1 encoder, 2 decoder, 3 transformer), field A in bits 3-7,
/// field B in bits 8-19, field C in bits 20-28. This is not the layout of a CodecHandle.
using NodeKey = std::uint32_t;

/// What a codec does; the low three bits of its handle.
enum class CodecType : std::int32_t {
    None = 0,
    Encoder = 1,        ///< mono stems to an ambisonic bus
    Decoder = 2,        ///< ambisonics to loudspeakers or headphones
    CrossCoder = 3,     ///< rotation of a sound field, with an optional rise in order
    PowerMapMeter = 4,  ///< directional power map
    DOAMeter = 5,       ///< direction-of-arrival display
};

/// Kinds of the encoder node factory.
enum class EncoderKind : std::int32_t { Basic = 0, Room = 1, Spread = 2 };

/// Kinds of the decoder node factory.
enum class DecoderKind : std::int32_t { Basic = 0, Binaural = 1, Single = 2, Spectral = 3, Omni = 4 };

/// Kinds of the transformer node factory.
enum class TransformerKind : std::int32_t { Bypass = 0, Rotator = 1, Upmix = 2 };
