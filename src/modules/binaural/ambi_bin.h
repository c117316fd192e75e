#pragma once

// Binaural decoder: an ambisonic signal of order 1 to 7 rendered to two ears in the 133 bands of the hop-128
// filterbank, with one 2 x (N+1)^2 decoder per band designed from the built-in HRIR set, and an optional
// rotation of the sound field (the listener's head turning) applied to the decoders.
//
// Threads: the owner serialises the setters, the rebuild and the frames, except the rotation setters
// (enable, yaw, pitch, roll, flips, order of the angles), which any one thread may call while frames run:
// they are atomic stores that the next frame picks up, and none is lost. A setter that changes the design
// asks for a rebuild (waiting while one runs); frames give silence until the rebuild has run. Units:
// degrees at the interface (azimuth 0 ahead, +90 left; yaw turns the head to the left), Hz.

#include "modules/binaural/binaural_designs.h"
#include "modules/common/init_status.h"

struct ambi_bin_state;

inline constexpr int HRTF_PREP_NONE = 1;
inline constexpr int HRTF_PREP_DIFFUSE_EQ = 2;
inline constexpr int HRTF_PREP_ITD_PHASE = 3;
inline constexpr int HRTF_PREP_BOTH = 4;

/// Order 1, magnitude least squares with max-rE and truncation equalisation, diffuse-field equalised HRTFs,
/// ACN/SN3D input, rotation off. Status needs-init.
void ambi_bin_alloc(ambi_bin_state** h);
/// Waits until no rebuild runs and no frame is in progress, then frees everything; *h becomes null.
void ambi_bin_release(ambi_bin_state** h);

/// Stores the host rate; a new rate reloads the HRIRs at the next rebuild, which it asks for.
void ambi_bin_set_sample_rate(ambi_bin_state* h, int rate);
/// Clears the filterbank's signal state, when there is a filterbank.
void ambi_bin_reset_filterbank(ambi_bin_state* h);
/// Stores a status; asking for needs-init waits while a rebuild runs.
void ambi_bin_set_init_status(ambi_bin_state* h, int status);
/// The heavy set-up on the calling thread: filterbank, HRTFs, decoders. Does nothing unless needs-init.
void ambi_bin_rebuild(ambi_bin_state* h);
/// One frame of 128 samples from nIn channels to nOut outputs (ears 0 and 1, the rest zeroed); any other
/// length, or a status other than ready, zeroes nSamples of every output.
void ambi_bin_process_frame(ambi_bin_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                            int nSamples);

/// B-weighting power response of each frequency, 1 at 1 kHz; nothing when n is 0 or an array is null.
void ambi_bin_b_weighting(float* out, const float* freqs, int n);

/// Clamped to 1..7; a change asks for a rebuild. Above order 1 a FuMa format becomes ACN/SN3D.
void ambi_bin_set_input_order(ambi_bin_state* h, int order);
/// 1..5 (binaural_designs.h); others design least squares. Asks for a rebuild.
void ambi_bin_set_dec_method(ambi_bin_state* h, int method);
/// Flags; a change asks for a rebuild.
void ambi_bin_set_max_re(ambi_bin_state* h, int on);
void ambi_bin_set_diffuse_matching(ambi_bin_state* h, int on);
void ambi_bin_set_truncation_eq(ambi_bin_state* h, int on);
void ambi_bin_set_loudness_normalisation(ambi_bin_state* h, int on);
/// HRTF_PREP_*; a change reloads the HRIRs at the rebuild that it asks for.
void ambi_bin_set_hrir_preprocessing(ambi_bin_state* h, int mode);
/// Only turning the built-in set back on does anything (there is no other set).
void ambi_bin_set_use_builtin_hrirs(ambi_bin_state* h, int on);
/// Keeps a copy of the path; no file is read, the next rebuild loads the built-in set.
void ambi_bin_set_hrir_path(ambi_bin_state* h, const char* path);
void ambi_bin_request_hrir_reload(ambi_bin_state* h);
/// Channel order 1 ACN, 2 FuMa; normalisation 1 N3D, 2 SN3D, 3 FuMa. FuMa is kept only at order 1.
void ambi_bin_set_ch_order(ambi_bin_state* h, int code);
void ambi_bin_set_norm(ambi_bin_state* h, int code);

/// [any one thread] Rotation settings; they act at the next frame without a rebuild. Angles in degrees; a
/// non-finite angle is ignored. The flips mirror their angle. rpy 0: yaw, then pitch, then roll.
void ambi_bin_set_enable_rotation(ambi_bin_state* h, int on);
void ambi_bin_set_yaw(ambi_bin_state* h, float degrees);
void ambi_bin_set_pitch(ambi_bin_state* h, float degrees);
void ambi_bin_set_roll(ambi_bin_state* h, float degrees);
void ambi_bin_set_flip_yaw(ambi_bin_state* h, int on);
void ambi_bin_set_flip_pitch(ambi_bin_state* h, int on);
void ambi_bin_set_flip_roll(ambi_bin_state* h, int on);
void ambi_bin_set_rpy_order(ambi_bin_state* h, int on);

int ambi_bin_get_frame_size();
int ambi_bin_get_init_status(const ambi_bin_state* h);
float ambi_bin_get_progress_fraction(const ambi_bin_state* h);
/// Copies the progress text, terminated, into out[kProgressTextBytes].
void ambi_bin_get_progress_text(const ambi_bin_state* h, char* out);
int ambi_bin_get_use_builtin_hrirs(const ambi_bin_state* h);
/// The order last set.
int ambi_bin_get_input_order(const ambi_bin_state* h);
int ambi_bin_get_dec_method(const ambi_bin_state* h);
int ambi_bin_get_ch_order(const ambi_bin_state* h);
int ambi_bin_get_norm(const ambi_bin_state* h);
int ambi_bin_get_max_re(const ambi_bin_state* h);
int ambi_bin_get_diffuse_matching(const ambi_bin_state* h);
int ambi_bin_get_truncation_eq(const ambi_bin_state* h);
int ambi_bin_get_loudness_normalisation(const ambi_bin_state* h);
int ambi_bin_get_hrir_preprocessing(const ambi_bin_state* h);
int ambi_bin_get_enable_rotation(const ambi_bin_state* h);
int ambi_bin_get_flip_yaw(const ambi_bin_state* h);
int ambi_bin_get_flip_pitch(const ambi_bin_state* h);
int ambi_bin_get_flip_roll(const ambi_bin_state* h);
int ambi_bin_get_rpy_order(const ambi_bin_state* h);
/// The stored path, or "no_file"; valid until the next path is set.
const char* ambi_bin_get_hrir_path(const ambi_bin_state* h);
int ambi_bin_get_num_ears();
/// Channels of the last rebuild.
int ambi_bin_get_num_sh(const ambi_bin_state* h);
/// Degrees, as set.
float ambi_bin_get_yaw(const ambi_bin_state* h);
float ambi_bin_get_pitch(const ambi_bin_state* h);
float ambi_bin_get_roll(const ambi_bin_state* h);
/// Of the last HRIR load: the 836 built-in directions, resampled to the host rate when it lies within 8 to
/// 768 kHz (48 kHz otherwise), so the length is 256 taps scaled by that rate over 48 kHz, rounded up.
int ambi_bin_get_num_hrir_dirs(const ambi_bin_state* h);
int ambi_bin_get_hrir_length(const ambi_bin_state* h);
int ambi_bin_get_hrir_fs(const ambi_bin_state* h);
int ambi_bin_get_sample_rate(const ambi_bin_state* h);
/// 1536 samples from input to output.
int ambi_bin_get_processing_delay();
