#pragma once

#include <cstddef>
#include <utility>
#include <vector>

/// The reflections of one source as heard at one receiver: per reflection its arrival time, its value on
/// every channel, its image indices and the image position relative to the receiver.
struct echogram {
    int n = 0;                    ///< reflections
    int nCh = 0;                  ///< channels of each value
    std::vector<float> value;     ///< [nCh][n]
    std::vector<float> time;      ///< [n], seconds
    std::vector<int> order;       ///< [n][3], image indices nx, ny, nz
    std::vector<float> coords;    ///< [n][3], image position relative to the receiver, metres
    std::vector<int> sort_index;  ///< [n], reflection indices in ascending time
    bool has_render_arrays = false;

    // Render arrays, present only when has_render_arrays is set: the block renderer's taps.
    std::vector<int> delay;       ///< [n], whole samples (the nearest for integer delays, the floor otherwise)
    std::vector<float> fraction;  ///< [n], interpolation position of a fractional delay
    std::vector<float> weights;   ///< [3][n], Lagrange weights of the three taps of a fractional delay
    int taps_for = -1;            ///< delay mode the taps below were made for (0 integer, 1 fractional), -1 none
    std::vector<std::pair<int, int>> tap_order;  ///< scratch: (delay, reflection * 3 + tap) in delay order
    std::vector<int> tap_delay;                  ///< distinct delays, ascending
    std::vector<float> tap_value;                ///< [taps][nCh], the values that land on each delay

    const float* channel(int ch) const { return value.data() + static_cast<std::size_t>(ch) * n; }
    float* channel(int ch) { return value.data() + static_cast<std::size_t>(ch) * n; }
};

/// Makes an empty echogram (no reflections, no channels), with or without the render arrays.
void echogram_create(echogram** e, int hasRenderArrays);

/// Frees the echogram and clears the pointer; nothing for a null one.
void echogram_destroy(echogram** e);

/// Sizes every array for n reflections of nCh channels; nothing when both are unchanged.
/// Contents are not kept.
void echogram_resize(echogram* e, int n, int nCh);

/// Makes dst a copy of src (sizes, values, times, image indices, coords, sort index); nothing when they
/// are the same echogram. The render arrays of dst keep its own kind and are only resized.
void echogram_copy(const echogram* src, echogram* dst);
