#pragma once

#include <array>

/// Centre frequencies in Hz of the 133 bands of the hop-128 hybrid filterbank at 48 kHz and 44.1 kHz,
/// each followed by 0.0.
extern const std::array<double, 134> tfbank_band_centres_48000;
extern const std::array<double, 134> tfbank_band_centres_44100;
