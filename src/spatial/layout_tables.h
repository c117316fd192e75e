#pragma once

#include <span>

#include "spatial/direction_presets.h"

// The loudspeaker and source layouts that the nodes know by LayoutCode (channel count in bits 0-11, variant
// in bits 12-19). Each node kind has its own table; a code that is not in a node's table leaves the node's
// directions as they are. Read-only data, safe from any thread.

/// The directions that one layout code gives a module.
struct LayoutDirections {
    int code;                               ///< LayoutCode
    int preset;                             ///< direction_preset to load (its count and directions), or 0
    DirectionList listed;                   ///< with preset 0: the module's directions in module order
    std::span<const int> virtual_speakers;  ///< spectral decoder: module indices folded into the real outputs
    bool pole_fill;                         ///< spectral decoder: add pole loudspeakers and their fold-down

    /// Module count: the preset's or the listed one; 0 when the layout keeps the defaults it finds.
    int module_count() const { return preset != 0 ? preset_directions(preset).size() : listed.size(); }
};

/// The entry of code in table, or null when the table does not list it.
const LayoutDirections* find_layout(std::span<const LayoutDirections> table, int code);

/// Point-source and spread encoders.
std::span<const LayoutDirections> encoder_layouts();

/// Room encoder (sources 1 m from the listener; it takes at most 16 of a preset's directions).
std::span<const LayoutDirections> room_encoder_layouts();

/// Broadband loudspeaker decoders (basic and single-method).
std::span<const LayoutDirections> broadband_decoder_layouts();

/// Spectral loudspeaker decoder. Its fold-down gains and built-in matrices belong to the node.
std::span<const LayoutDirections> spectral_decoder_layouts();
