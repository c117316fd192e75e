/*
 * Turns a kind value into a newly built node and hands it over through a unique_ptr to its
 * interface, so the caller is the sole owner. The encoder, decoder and transformer factories
 * switch over an enum, while the two meter factories compare a plain int with 0. Nothing is cached
 * or shared: two calls with the same kind give two separate nodes.
 */
#include "nodes/node_factories.h"

#include "nodes/decoder_basic.h"
#include "nodes/decoder_binaural.h"
#include "nodes/decoder_omni.h"
#include "nodes/decoder_single.h"
#include "nodes/decoder_spectral.h"
#include "nodes/doa_meter.h"
#include "nodes/encoder_basic.h"
#include "nodes/encoder_room.h"
#include "nodes/encoder_spread.h"
#include "nodes/powermap_meter.h"
#include "nodes/transformer_bypass.h"
#include "nodes/transformer_rotator.h"
#include "nodes/transformer_upmix.h"

std::unique_ptr<ambisonics::Encoder> CreateEncoderNode(EncoderKind kind) {
    switch (kind) {
        case EncoderKind::Basic:
            return std::make_unique<ambisonics::EncoderBasic>();
        case EncoderKind::Room:
            return std::make_unique<ambisonics::EncoderRoom>();
        case EncoderKind::Spread:
            return std::make_unique<ambisonics::EncoderSpread>();
        // An enum variable can hold a value that none of its enumerators has, for instance after a
        // cast from an integer. This branch turns such a value into null, so the caller has to
        // test the pointer before using it.
        default:
            return nullptr;
    }
}

std::unique_ptr<ambisonics::Decoder> CreateDecoderNode(DecoderKind kind) {
    switch (kind) {
        case DecoderKind::Basic:
            return std::make_unique<ambisonics::DecoderBasic>();
        case DecoderKind::Binaural:
            return std::make_unique<ambisonics::DecoderBinauralImpl>();
        case DecoderKind::Single:
            return std::make_unique<ambisonics::DecoderSingle>();
        case DecoderKind::Spectral:
            return std::make_unique<ambisonics::DecoderSpectral>();
        case DecoderKind::Omni:
            return std::make_unique<ambisonics::DecoderOmniImpl>();
        default:
            return nullptr;
    }
}

std::unique_ptr<ambisonics::Transformer> CreateTransformerNode(TransformerKind kind) {
    switch (kind) {
        case TransformerKind::Bypass:
            return std::make_unique<ambisonics::TransformerBypass>();
        case TransformerKind::Rotator:
            return std::make_unique<ambisonics::TransformerRotatorImpl>();
        case TransformerKind::Upmix:
            return std::make_unique<ambisonics::TransformerUpmix>();
        default:
            return nullptr;
    }
}

std::unique_ptr<ambisonics::PowerMapMeter> CreatePowerMapMeterNode(int kind) {
    // The kind is tested before anything is built, so 1 or -1 gives null without the meter's
    // constructor allocating a module.
    if (kind != 0) return nullptr;
    return std::make_unique<ambisonics::PowerMapMeterImpl>();
}

std::unique_ptr<ambisonics::DOAMeter> CreateDOAMeterNode(int kind) {
    if (kind != 0) return nullptr;
    return std::make_unique<ambisonics::DOAMeterImpl>();
}
