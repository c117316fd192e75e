#pragma once

// Broadband mode-matching loudspeaker decoder: D = pinv(Y) of the loudspeakers' N3D harmonics, optionally
// max-rE weighted. 64-sample frames, no processing delay. When loudspeakers move, only their harmonic rows
// are recomputed, the pseudo-inverse runs in a workspace sized at the last rebuild (no allocation), and the
// new matrix is crossfaded in over the next frame. The first frame after creation, an order change or a count
// change fades in from silence.
//
// Units: degrees, azimuth 0 ahead and +90 left. Loudspeaker indices are used as given (callers keep them
// below 64). One owner thread: a setter and a frame must not overlap.

struct ambi_dec_basic_state;

/// A decoder for preset 1 at order 1 with max-rE, ACN/SN3D input scaled by sqrt(count).
void ambi_dec_basic_alloc(ambi_dec_basic_state** h);
/// Frees it and sets *h to null; a null *h is ignored.
void ambi_dec_basic_release(ambi_dec_basic_state** h);

/// Stores the rate and marks every loudspeaker for recomputation; rebuilds now when a rebuild is due.
void ambi_dec_basic_set_sample_rate(ambi_dec_basic_state* h, int rate);
/// One frame of 64 samples: in[nIn] ambisonic channels, out[nOut] loudspeakers. Missing inputs read as zero,
/// outputs beyond the loudspeaker count are zeroed.
void ambi_dec_basic_process_frame(ambi_dec_basic_state* h, const float* const* in, float* const* out, int nIn,
                                  int nOut);

/// Orders above 7 are kept but decoded at 7. Leaving order 1 turns a FuMa format into ACN/SN3D.
void ambi_dec_basic_set_order(ambi_dec_basic_state* h, int order);
void ambi_dec_basic_set_loudspeaker_azi(ambi_dec_basic_state* h, int index, float degrees);
void ambi_dec_basic_set_loudspeaker_elev(ambi_dec_basic_state* h, int index, float degrees);
/// Clamped to 1..64.
void ambi_dec_basic_set_num_loudspeakers(ambi_dec_basic_state* h, int count);
/// Loads a direction preset's directions and count; a refused preset changes nothing.
void ambi_dec_basic_load_preset(ambi_dec_basic_state* h, int id);
/// Channel order 1 ACN, 2 FuMa; normalisation 1 N3D, 2 SN3D, 3 FuMa. FuMa is kept only at order 1.
void ambi_dec_basic_set_ch_order(ambi_dec_basic_state* h, int code);
void ambi_dec_basic_set_norm(ambi_dec_basic_state* h, int code);
/// When on, the input is multiplied by sqrt(loudspeaker count).
void ambi_dec_basic_set_input_scaling(ambi_dec_basic_state* h, int on);
/// Stored only: the weights are made by the next rebuild (order or count change), and used from then on.
void ambi_dec_basic_set_max_re(ambi_dec_basic_state* h, int on);
void ambi_dec_basic_set_gain(ambi_dec_basic_state* h, int index, float gain);
void ambi_dec_basic_solo(ambi_dec_basic_state* h, int index);
void ambi_dec_basic_unmute_all(ambi_dec_basic_state* h);
void ambi_dec_basic_mark_all_loudspeakers(ambi_dec_basic_state* h);

int ambi_dec_basic_get_frame_size(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_order(const ambi_dec_basic_state* h);
float ambi_dec_basic_get_loudspeaker_azi(const ambi_dec_basic_state* h, int index);
float ambi_dec_basic_get_loudspeaker_elev(const ambi_dec_basic_state* h, int index);
int ambi_dec_basic_get_num_loudspeakers(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_max_num_loudspeakers(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_num_sh(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_ch_order(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_norm(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_max_re(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_input_scaling(const ambi_dec_basic_state* h);
int ambi_dec_basic_get_processing_delay(const ambi_dec_basic_state* h);
