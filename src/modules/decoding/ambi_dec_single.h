#pragma once

// Broadband loudspeaker decoder with a selectable design: SAD, MMD, EPAD or AllRAD, planar or
// three-dimensional as the layout is, or a caller's matrix. 64-sample frames, no processing delay. The matrix
// is designed anew whenever a loudspeaker setting changed and crossfaded in over the next frame; the first
// frame after creation, an order change or a count change fades in from silence.
//
// Units: degrees, azimuth 0 ahead and +90 left. Loudspeaker indices are used as given (callers keep them
// below 64). One owner thread: a setter and a frame must not overlap.

struct ambi_dec_single_state;

/// A decoder for preset 1 at order 1, AllRAD with max-rE, ACN/SN3D input scaled by sqrt(count).
void ambi_dec_single_alloc(ambi_dec_single_state** h);
/// Frees it and sets *h to null; a null *h is ignored.
void ambi_dec_single_release(ambi_dec_single_state** h);

/// Stores the rate and marks every loudspeaker for a new design; rebuilds now when a rebuild is due.
void ambi_dec_single_set_sample_rate(ambi_dec_single_state* h, int rate);
/// One frame of 64 samples: in[nIn] ambisonic channels, out[nOut] loudspeakers. Missing inputs read as zero,
/// outputs beyond the loudspeaker count are zeroed.
void ambi_dec_single_process_frame(ambi_dec_single_state* h, const float* const* in, float* const* out, int nIn,
                                   int nOut);

/// Orders above 7 are kept but decoded at 7. Leaving order 1 turns a FuMa format into ACN/SN3D.
void ambi_dec_single_set_order(ambi_dec_single_state* h, int order);
void ambi_dec_single_set_loudspeaker_azi(ambi_dec_single_state* h, int index, float degrees);
void ambi_dec_single_set_loudspeaker_elev(ambi_dec_single_state* h, int index, float degrees);
/// Clamped to 1..64.
void ambi_dec_single_set_num_loudspeakers(ambi_dec_single_state* h, int count);
/// Loads a direction preset's directions and count; a refused preset changes nothing.
void ambi_dec_single_load_preset(ambi_dec_single_state* h, int id);
/// Channel order 1 ACN, 2 FuMa; normalisation 1 N3D, 2 SN3D, 3 FuMa. FuMa is kept only at order 1.
void ambi_dec_single_set_ch_order(ambi_dec_single_state* h, int code);
void ambi_dec_single_set_norm(ambi_dec_single_state* h, int code);
/// When on, the input is multiplied by sqrt(loudspeaker count).
void ambi_dec_single_set_input_scaling(ambi_dec_single_state* h, int on);
/// Acts at the next design.
void ambi_dec_single_set_max_re(ambi_dec_single_state* h, int on);
void ambi_dec_single_set_gain(ambi_dec_single_state* h, int index, float gain);
void ambi_dec_single_solo(ambi_dec_single_state* h, int index);
void ambi_dec_single_unmute_all(ambi_dec_single_state* h);
void ambi_dec_single_mark_all_loudspeakers(ambi_dec_single_state* h);
/// SPK_METHOD_SAD .. SPK_METHOD_ALLRAD; others design SAD. Acts at the next design.
void ambi_dec_single_set_dec_method(ambi_dec_single_state* h, int method);
/// A caller-owned [count][(order+1)^2] row-major matrix, used once by the next design (which then forgets
/// the pointer); it must stay valid until then.
void ambi_dec_single_set_custom_decoder(ambi_dec_single_state* h, const float* matrix);

int ambi_dec_single_get_frame_size(const ambi_dec_single_state* h);
int ambi_dec_single_get_order(const ambi_dec_single_state* h);
float ambi_dec_single_get_loudspeaker_azi(const ambi_dec_single_state* h, int index);
float ambi_dec_single_get_loudspeaker_elev(const ambi_dec_single_state* h, int index);
int ambi_dec_single_get_num_loudspeakers(const ambi_dec_single_state* h);
int ambi_dec_single_get_max_num_loudspeakers(const ambi_dec_single_state* h);
int ambi_dec_single_get_num_sh(const ambi_dec_single_state* h);
int ambi_dec_single_get_ch_order(const ambi_dec_single_state* h);
int ambi_dec_single_get_norm(const ambi_dec_single_state* h);
int ambi_dec_single_get_max_re(const ambi_dec_single_state* h);
int ambi_dec_single_get_input_scaling(const ambi_dec_single_state* h);
int ambi_dec_single_get_processing_delay(const ambi_dec_single_state* h);
int ambi_dec_single_get_dec_method(const ambi_dec_single_state* h);
