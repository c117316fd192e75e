#pragma once

struct tfbank;

/// The centre frequencies, Hz, of the nBands (at most 133) bands of the hop-128 hybrid filterbank at rate
/// Hz, from the handle when there is one. Without a handle the filterbank's stored tables cover 44.1 and
/// 48 kHz alone; any other rate scales the 48 kHz table, since every centre is a fixed fraction of the rate,
/// so that a module set to 96 kHz before its first rebuild does not place its bands an octave low.
void band_centres_at(const tfbank* bank, int rate, int nBands, float* out);
