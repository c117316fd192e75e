#pragma once

// The direction-of-arrival meter module: per band of the 133-band filterbank, inside a frequency range, it
// splits the sphere into sectors (one at order 1, N^2 at order N), measures the active intensity and the
// energy of each sector, smooths both over time and fills display buffers with azimuth, elevation, a colour
// that encodes the band and an alpha that encodes the sector's energy. It gathers 512-sample frames and
// produces no audio.
//
// Threads. The owner configures the module and feeds its frames on one thread (the audio thread); the
// rebuild runs there too, and allocates. ambi_doa_get_display_state may be called from one other thread
// at the same time: it hands out the display set that the frames have been writing, once any frame that is
// writing it has finished, and the frames after it write the other set. The display buffers live as long
// as the module.

#include "modules/common/init_status.h"

struct ambi_doa_state;
using ambi_doa = ambi_doa_state*;

inline constexpr int kDoaFrameSamples = 512;
inline constexpr int kDoaProcessingDelay = 2048;
inline constexpr int kDoaMaxSectors = 49;

void ambi_doa_alloc(ambi_doa* h);
/// Waits while a rebuild or a frame runs, then frees everything; *h becomes null.
void ambi_doa_release(ambi_doa* h);
/// Hz. Clears the smoothed directions and energies and both display sets.
void ambi_doa_set_sample_rate(ambi_doa h, float rate);
/// Designs the sector beams for the settings as they stand, when the module needs it.
void ambi_doa_rebuild(ambi_doa h);
/// Feeds nSamples samples of nIn channels (planar). Frames arriving while the module is not ready, or with
/// isPlaying 0, are dropped.
void ambi_doa_process_frame(ambi_doa h, const float* const* in, int nIn, int nSamples, int isPlaying);
/// 1..7; the owner keeps it in range.
void ambi_doa_set_master_order(ambi_doa h, int order);
void ambi_doa_request_rebuild(ambi_doa h);
/// Hz, clamped to [0, rate / 2]; the other end of the range follows when they cross.
void ambi_doa_set_max_freq(ambi_doa h, float f);
void ambi_doa_set_min_freq(ambi_doa h, float f);
/// Milliseconds of smoothing; below 10 each slot replaces the estimate.
void ambi_doa_set_avg_time(ambi_doa h, float ms);
/// Clamped to 1 .. master order; the band then has order^2 sectors.
void ambi_doa_set_band_order(ambi_doa h, int order, int band);
void ambi_doa_set_order_all_bands(ambi_doa h, int order);
/// 1 ACN, 2 FuMa (FuMa only at master order 1).
void ambi_doa_set_ch_order(ambi_doa h, int code);
/// 1 N3D, 2 SN3D, 3 FuMa (FuMa only at master order 1).
void ambi_doa_set_norm(ambi_doa h, int code);
/// 1 every band at the master order; 2, 3, 4 rising and falling profiles peaking at orders 3, 4, 6, with
/// the upper frequency at the profile's last threshold.
void ambi_doa_set_band_order_preset(ambi_doa h, int type);
void ambi_doa_set_init_status(ambi_doa h, int status);
/// Hands out the four [133][49] tables of the display set (degrees, degrees, 0..1, 0..1), the sector count
/// of each band, the row length 49 and the first and last band inside the frequency range (counted from 1),
/// then turns the frames to the other set.
void ambi_doa_get_display_state(ambi_doa h, float** azimuth, float** elevation, float** colour, float** alpha,
                                const int** sectorsPerBand, int* maxSectors, int* firstBand, int* lastBand);

int ambi_doa_get_num_bands(ambi_doa h);
int ambi_doa_get_frame_size(ambi_doa h);
int ambi_doa_get_init_status(ambi_doa h);
float ambi_doa_get_progress_fraction(ambi_doa h);
/// Copies kProgressTextBytes bytes into text.
void ambi_doa_get_progress_text(ambi_doa h, char* text);
int ambi_doa_get_master_order(ambi_doa h);
int ambi_doa_get_sample_rate(ambi_doa h);
float ambi_doa_get_max_freq(ambi_doa h);
float ambi_doa_get_min_freq(ambi_doa h);
float ambi_doa_get_avg_time(ambi_doa h);
int ambi_doa_get_num_sh(ambi_doa h);
int ambi_doa_get_band_order(ambi_doa h, int band);
int ambi_doa_get_order_all_bands(ambi_doa h);
void ambi_doa_get_band_freqs_and_orders(ambi_doa h, float** freqs, int** orders, int* count);
int ambi_doa_get_ch_order(ambi_doa h);
int ambi_doa_get_norm(ambi_doa h);
int ambi_doa_get_processing_delay(ambi_doa h);
