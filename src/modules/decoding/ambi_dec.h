#pragma once

// Spectral loudspeaker decoder: an ambisonic signal of order 1 to 7 decoded to up to 64 loudspeakers in
// the 133 bands of the hop-128 filterbank, or rendered from those loudspeakers to two ears through the
// built-in head-related transfer functions. Two frequency ranges, split at the transition frequency, have
// their own design method, max-rE switch and normalisation; each band may decode at a lower order.
//
// A rebuild designs everything in advance; a frame only selects and applies. Threads: the owner serialises
// the setters and the frames (the node does, under its codec's lock). The rebuild and the release may run on
// another thread than the frames and meet them only through the init status: a setter that needs a rebuild
// marks it (waiting while one runs), the rebuild waits for the frame in progress, and frames give silence
// until the rebuild is done. Units: degrees (azimuth 0 ahead, +90 left), Hz. Index arguments are used as
// given: loudspeakers below 64, ranges 0 and 1, bands below 133.

#include "core/complex.h"
#include "modules/common/init_status.h"

struct ambi_dec_state;

inline constexpr int DECODER_NORM_AMPLITUDE = 1;
inline constexpr int DECODER_NORM_ENERGY = 2;

/// 24-point t-design, order 1, AllRAD with max-rE in both ranges, transition 800 Hz, ACN/SN3D input.
void ambi_dec_alloc(ambi_dec_state** h);
/// Waits until no rebuild runs and no frame is in progress, then frees everything; *h becomes null.
void ambi_dec_release(ambi_dec_state** h);

/// Stores the host rate and the band centres for it. Does not ask for a rebuild.
void ambi_dec_set_sample_rate(ambi_dec_state* h, int rate);
/// Clears the filterbank's signal state, when there is a filterbank.
void ambi_dec_reset_filterbank(ambi_dec_state* h);
/// The heavy set-up: filterbank, both ranges' decoders at every order up to the master order, their
/// normalisation, and on the first run the HRTFs. Does nothing unless the status is needs-init.
void ambi_dec_rebuild(ambi_dec_state* h);
/// One frame of 128 samples; any other length, or a status other than ready, zeroes nSamples of every output.
/// out receives the loudspeakers (two ears with binaural output), outputs beyond are zeroed.
void ambi_dec_process_frame(ambi_dec_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                            int nSamples);
/// Stores a status; asking for needs-init waits while a rebuild runs.
void ambi_dec_set_init_status(ambi_dec_state* h, int status);

/// Clamped to 1..7; asks for a rebuild. Leaving order 1 turns a FuMa format into ACN/SN3D.
void ambi_dec_set_master_order(ambi_dec_state* h, int order);
/// Band orders, clamped to 1..master order; act at the next frame.
void ambi_dec_set_band_order(ambi_dec_state* h, int order, int band);
void ambi_dec_set_order_all_bands(ambi_dec_state* h, int order);
/// Type 1: every band at the order in use; 2, 3, 4: orders peaking at 3, 4, 6; others do nothing.
void ambi_dec_set_band_order_preset(ambi_dec_state* h, int type);
/// Wrapped into [-180, 180]; a change asks for a rebuild. A non-finite value is ignored (so for the elevation).
void ambi_dec_set_loudspeaker_azi(ambi_dec_state* h, int index, float degrees);
/// Clamped to [-90, 90]; a change asks for a rebuild.
void ambi_dec_set_loudspeaker_elev(ambi_dec_state* h, int index, float degrees);
/// At most 64; a change from the count in use asks for a rebuild. Counts below 1 count as 1.
void ambi_dec_set_num_loudspeakers(ambi_dec_state* h, int count);
/// Loads a direction preset's directions and count and asks for a rebuild; a refused preset changes nothing.
void ambi_dec_load_preset(ambi_dec_state* h, int id);
/// Binaural output on or off, from the next rebuild.
void ambi_dec_set_binauralise(ambi_dec_state* h, int on);
/// Channel order 1 ACN, 2 FuMa; normalisation 1 N3D, 2 SN3D, 3 FuMa. FuMa is kept only at master order 1.
void ambi_dec_set_ch_order(ambi_dec_state* h, int code);
void ambi_dec_set_norm(ambi_dec_state* h, int code);
/// SPK_METHOD_SAD .. SPK_METHOD_ALLRAD for a range; asks for a rebuild.
void ambi_dec_set_dec_method(ambi_dec_state* h, int range, int method);
/// A caller-owned [count][(order+1)^2] row-major matrix for a range, read once by the next rebuild (which then
/// forgets it); it must stay valid until that rebuild. Asks for a rebuild.
void ambi_dec_set_custom_decoder(ambi_dec_state* h, int range, const float* matrix);
/// Per range; act at the next frame.
void ambi_dec_set_max_re(ambi_dec_state* h, int range, int on);
void ambi_dec_set_dec_norm_type(ambi_dec_state* h, int range, int type);
/// Clamped to [500, 2000] Hz; acts at the next frame.
void ambi_dec_set_transition_freq(ambi_dec_state* h, float hz);

int ambi_dec_get_frame_size(const ambi_dec_state* h);
int ambi_dec_get_init_status(const ambi_dec_state* h);
float ambi_dec_get_progress_fraction(const ambi_dec_state* h);
/// Copies the progress text into out[256].
void ambi_dec_get_progress_text(const ambi_dec_state* h, char* out);
int ambi_dec_get_master_order(const ambi_dec_state* h);
int ambi_dec_get_band_order(const ambi_dec_state* h, int band);
int ambi_dec_get_order_all_bands(const ambi_dec_state* h);
/// Pointers to the 133 band centres and band orders, owned by the module.
void ambi_dec_get_band_freqs_and_orders(ambi_dec_state* h, float** freqs, int** orders, int* n);
int ambi_dec_get_num_bands(const ambi_dec_state* h);
float ambi_dec_get_loudspeaker_azi(const ambi_dec_state* h, int index);
float ambi_dec_get_loudspeaker_elev(const ambi_dec_state* h, int index);
int ambi_dec_get_num_loudspeakers(const ambi_dec_state* h);
int ambi_dec_get_max_num_loudspeakers(const ambi_dec_state* h);
int ambi_dec_get_num_sh(const ambi_dec_state* h);
int ambi_dec_get_binauralise(const ambi_dec_state* h);
int ambi_dec_get_ch_order(const ambi_dec_state* h);
int ambi_dec_get_norm(const ambi_dec_state* h);
int ambi_dec_get_dec_method(const ambi_dec_state* h, int range);
int ambi_dec_get_max_re(const ambi_dec_state* h, int range);
int ambi_dec_get_dec_norm_type(const ambi_dec_state* h, int range);
float ambi_dec_get_transition_freq(const ambi_dec_state* h);
int ambi_dec_get_sample_rate(const ambi_dec_state* h);
/// 1536 samples, the filterbank's delay.
int ambi_dec_get_processing_delay(const ambi_dec_state* h);

// Binaural output. No HRIR file is ever read: every load takes the built-in set.

/// Marks every loudspeaker's HRTF and the HRIRs for reloading; asks for a rebuild.
void ambi_dec_request_hrir_reload(ambi_dec_state* h);
/// Only a change from 0 to nonzero acts: stored, then a reload.
void ambi_dec_set_use_builtin_hrirs(ambi_dec_state* h, int on);
/// Keeps a copy of the path (shown by the getter), clears the built-in flag and asks for a reload.
void ambi_dec_set_hrir_path(ambi_dec_state* h, const char* path);
/// Diffuse-field equalisation of the HRTFs; a change asks for a reload.
void ambi_dec_set_hrir_preprocessing(ambi_dec_state* h, int on);
int ambi_dec_get_use_builtin_hrirs(const ambi_dec_state* h);
/// The stored path, or "no_file"; valid until the next path is set.
const char* ambi_dec_get_hrir_path(const ambi_dec_state* h);
int ambi_dec_get_hrir_preprocessing(const ambi_dec_state* h);
/// The rate of the last HRIR load: the host rate when it lies within 8 to 768 kHz, else 48 kHz.
int ambi_dec_get_hrir_fs(const ambi_dec_state* h);
/// The HRTF pair of one direction, out complex [133][2] (ear 0 left), interpolated over the HRIR grid of
/// the set at the host rate. Zeros until a rebuild with binaural output on has loaded that set.
void ambi_dec_interpolate_hrtf(const ambi_dec_state* h, float azimuth, float elevation, c32* out);
