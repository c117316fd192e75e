#pragma once

#include "spatial/layout_tables.h"

namespace ambisonics {

/// Gives a broadband decoder module the loudspeakers of a layout code: a preset's directions and count, or a
/// listed set (whose count may exceed the outputs delivered). A code the table does not list keeps what the
/// module has. `module` supplies load_preset(id), set_count(n) and set_direction(index, azimuth, elevation).
template <typename Module>
void ApplyBroadbandLayout(LayoutCode code, Module&& module) {
    const LayoutDirections* entry = find_layout(broadband_decoder_layouts(), code);
    if (!entry) return;
    if (entry->preset != 0) {
        module.load_preset(entry->preset);
        return;
    }
    if (entry->listed.empty()) return;
    module.set_count(entry->listed.size());
    for (int l = 0; l < entry->listed.size(); ++l)
        module.set_direction(l, entry->listed.azimuth(l), entry->listed.elevation(l));
}

}  // namespace ambisonics
