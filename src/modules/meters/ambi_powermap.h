#pragma once

// The power-map module: a directional power map of an ambisonic input over an 812-point analysis grid,
// interpolated onto a display grid of width x height points and scaled to 0..1. It gathers 1024-sample
// frames, keeps one covariance matrix per band of the 133-band filterbank, and draws a map only when the
// reader has asked for one. It produces no audio.
//
// Threads. The owner configures the module and feeds its frames on one thread (the audio thread); the
// rebuild runs there too, and allocates. The read-out (ambi_powermap_get_map, ambi_powermap_request_map),
// the display settings (width, field of view) and the normalisation settings may be called from one other
// thread at the same time: the reader is handed finished maps only, and the pointers and counts of one
// read always come from the same build. Pointers handed out stay valid at least until the next rebuild; a
// build is freed only at the rebuild after the one that replaced it, so a read that races a rebuild can
// still be drawn.

#include "modules/common/init_status.h"
#include "modules/meters/power_spectra.h"

struct ambi_powermap_state;
using ambi_powermap = ambi_powermap_state*;

inline constexpr int kPowerMapFrameSamples = 1024;
inline constexpr int kPowerMapProcessingDelay = 2560;
inline constexpr int kPowerMapDefaultDisplayWidth = 140;
/// Display widths outside this range are ignored: the display buffers grow with the square of the width.
inline constexpr int kPowerMapMinDisplayWidth = 1;
inline constexpr int kPowerMapMaxDisplayWidth = 1024;

void ambi_powermap_alloc(ambi_powermap* h);
/// Waits while a rebuild or a frame runs, then frees everything; *h becomes null.
void ambi_powermap_release(ambi_powermap* h);
/// Hz. Zeroes the covariances and the averaged map; the next map comes from new frames.
void ambi_powermap_set_sample_rate(ambi_powermap h, float rate);
/// Builds the grids and buffers for the settings as they stand, when the module needs it.
void ambi_powermap_rebuild(ambi_powermap h);
/// Feeds nSamples samples of nIn channels (planar). Frames arriving while the module is not ready, or with
/// isPlaying 0, are dropped.
void ambi_powermap_process_frame(ambi_powermap h, const float* const* in, int nIn, int nSamples, int isPlaying);
void ambi_powermap_request_rebuild(ambi_powermap h);

/// PMAP_METHOD_*; a code outside 1..7 draws as PMAP_METHOD_PWD.
void ambi_powermap_set_method(ambi_powermap h, int method);
/// 1..7; the owner keeps it in range.
void ambi_powermap_set_master_order(ambi_powermap h, int order);
/// Band orders are clamped to 1 .. master order.
void ambi_powermap_set_band_order(ambi_powermap h, int order, int band);
void ambi_powermap_set_order_all_bands(ambi_powermap h, int order);
void ambi_powermap_set_band_eq(ambi_powermap h, float weight, int band);
void ambi_powermap_set_eq_all_bands(ambi_powermap h, float weight);
/// Clamped to [0, 1]; at most 0.45 takes effect.
void ambi_powermap_set_cov_avg_coeff(ambi_powermap h, float c);
/// Clamped to [0, 1].
void ambi_powermap_set_map_avg_coeff(ambi_powermap h, float a);
/// 1 ACN, 2 FuMa (FuMa only at master order 1).
void ambi_powermap_set_ch_order(ambi_powermap h, int code);
/// 1 N3D, 2 SN3D, 3 FuMa (FuMa only at master order 1).
void ambi_powermap_set_norm(ambi_powermap h, int code);
/// Points across, 1 to 1024 (another value is ignored); asks for a rebuild.
void ambi_powermap_set_display_width(ambi_powermap h, int points);
/// Field-of-view code: 1 360, 2 180, 3 90, 4 60 degrees; a change asks for a rebuild.
void ambi_powermap_set_hfov(ambi_powermap h, int code);
void ambi_powermap_set_aspect_ratio(ambi_powermap h, int code);
/// 1 each map to its own range, 2 peak hold, 3 fixed range (clamped to [0, 1]).
void ambi_powermap_set_map_norm_type(ambi_powermap h, int type);
void ambi_powermap_set_map_max(ambi_powermap h, float v);
void ambi_powermap_set_map_min(ambi_powermap h, float v);
void ambi_powermap_set_num_sources(ambi_powermap h, int n);
/// 1 every band at the master order; 2, 3, 4 rising and falling profiles peaking at orders 3, 4, 6.
void ambi_powermap_set_band_order_preset(ambi_powermap h, int type);
void ambi_powermap_request_map(ambi_powermap h);
/// Returns 1 when it writes a map, else 0. Only when the module is ready and a map is ready it writes the display
/// directions (points pairs, degrees), the map finished last (points values), the point count, the width,
/// and the constants 360 and 2.
int ambi_powermap_get_map(ambi_powermap h, const float** dirs, const float** map, int* points, int* width, int* hfov,
                          int* aspect);
struct powermap_peak_hold {
    int counter;
    float value;
};
/// One step of the peak hold with weights a (new) and b (held); returns the counter.
int ambi_powermap_peak_hold_step(float value, powermap_peak_hold* hold, float a, float b);
void ambi_powermap_set_init_status(ambi_powermap h, int status);

int ambi_powermap_get_display_width(ambi_powermap h);
int ambi_powermap_get_frame_size(ambi_powermap h);
int ambi_powermap_get_init_status(ambi_powermap h);
float ambi_powermap_get_progress_fraction(ambi_powermap h);
/// Copies kProgressTextBytes bytes into text.
void ambi_powermap_get_progress_text(ambi_powermap h, char* text);
int ambi_powermap_get_master_order(ambi_powermap h);
int ambi_powermap_get_method(ambi_powermap h);
int ambi_powermap_get_sample_rate(ambi_powermap h);
float ambi_powermap_get_cov_avg_coeff(ambi_powermap h);
int ambi_powermap_get_num_bands(ambi_powermap h);
int ambi_powermap_get_num_sh(ambi_powermap h);
float ambi_powermap_get_band_eq(ambi_powermap h, int band);
float ambi_powermap_get_eq_all_bands(ambi_powermap h);
void ambi_powermap_get_band_freqs_and_eqs(ambi_powermap h, float** freqs, float** eqs, int* count);
int ambi_powermap_get_band_order(ambi_powermap h, int band);
int ambi_powermap_get_order_all_bands(ambi_powermap h);
void ambi_powermap_get_band_freqs_and_orders(ambi_powermap h, float** freqs, int** orders, int* count);
int ambi_powermap_get_ch_order(ambi_powermap h);
int ambi_powermap_get_norm(ambi_powermap h);
int ambi_powermap_get_map_norm_type(ambi_powermap h);
int ambi_powermap_get_num_sources(ambi_powermap h);
int ambi_powermap_get_hfov(ambi_powermap h);
int ambi_powermap_get_aspect_ratio(ambi_powermap h);
float ambi_powermap_get_map_avg_coeff(ambi_powermap h);
float ambi_powermap_get_map_max(ambi_powermap h);
float ambi_powermap_get_map_min(ambi_powermap h);
int ambi_powermap_get_processing_delay(ambi_powermap h);
