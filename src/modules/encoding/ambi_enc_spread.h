#pragma once

// Spread encoder: like the point-source encoder, it pans up to 64 mono sources into an ambisonic signal of order
// up to 7, one 64-sample frame per call with no delay, but a source may have an angular width. A source with a
// width is encoded with the sum of the N3D harmonics of every point of the built-in 1026-point grid within half
// the width of its direction, rescaled to the energy of a point source; below about 7.6 degrees it is a point
// source. When a direction, width or the order changes, the next frame crossfades from the old panning matrix.
// Output in ACN or FuMa channel order with N3D, SN3D or FuMa normalisation (default ACN/SN3D).
//
// Setters only store and mark; the work happens in the next frame. Indexes are source numbers 0..63: a setter
// ignores any other index and a getter reads it as 0. Angles are degrees: azimuth 0 ahead, +90 left; elevation
// +90 up. A non-finite angle, width or gain is ignored. One owner thread: the handle has no lock.

#include "modules/encoding/ambi_enc_spread_internal.h"

struct ambi_enc_spread_state;

/// Creates an encoder: one source at (0, 0) without width, order 1, ACN/SN3D, post-scaling on, all gains 1.
void ambi_enc_spread_alloc(ambi_enc_spread_state** handle);
/// Destroys the encoder and nulls the handle; a null handle does nothing.
void ambi_enc_spread_release(ambi_enc_spread_state** handle);

/// Stores the rate (nothing depends on it), marks every source and, when a rebuild is pending, runs it, so that
/// the next frame fades in from silence. Call before the first frame.
void ambi_enc_spread_set_sample_rate(ambi_enc_spread_state* enc, int rate);
/// Encodes one frame: in[0..nIn-1] are sources (missing ones are silent), out[0..nOut-1] the ambisonic channels
/// (those beyond (order+1)^2 are zeroed). Allocates only in the first frame after a change of order.
void ambi_enc_spread_process_frame(ambi_enc_spread_state* enc, const float* const* in, float* const* out, int nIn,
                                   int nOut);
/// Applies a new source count or order: the next frame fades in from silence.
void ambi_enc_spread_rebuild(ambi_enc_spread_state* enc);
void ambi_enc_spread_mark_all_sources(ambi_enc_spread_state* enc);

/// Stored as given; frames use min(order, 7). Above order 1 FuMa falls back to ACN/SN3D.
void ambi_enc_spread_set_order(ambi_enc_spread_state* enc, int order);
/// Above 180 has 360 subtracted, then clamped to [-180, 180].
void ambi_enc_spread_set_source_azi(ambi_enc_spread_state* enc, int index, float degrees);
/// Clamped to [-90, 90].
void ambi_enc_spread_set_source_elev(ambi_enc_spread_state* enc, int index, float degrees);
/// Full angular width in degrees; half of it is kept, clamped to [0, 180].
void ambi_enc_spread_set_source_spread(ambi_enc_spread_state* enc, int index, float width);
/// Clamped to 1..64; always rebuilds in the next frame.
void ambi_enc_spread_set_num_sources(ambi_enc_spread_state* enc, int n);
/// Loads a direction_preset's directions and count; a refused preset leaves both unchanged.
void ambi_enc_spread_load_preset(ambi_enc_spread_state* enc, int presetId);
/// 1 ACN, 2 FuMa (refused unless the order is 1).
void ambi_enc_spread_set_ch_order(ambi_enc_spread_state* enc, int code);
/// 1 N3D, 2 SN3D, 3 FuMa (refused unless the order is 1).
void ambi_enc_spread_set_norm(ambi_enc_spread_state* enc, int code);
/// Non-zero scales the output by 1/sqrt(source count).
void ambi_enc_spread_set_post_scaling(ambi_enc_spread_state* enc, int flag);
void ambi_enc_spread_set_gain(ambi_enc_spread_state* enc, int index, float gain);
/// Gain 1 for that source and 0 for every other source below the count.
void ambi_enc_spread_solo(ambi_enc_spread_state* enc, int index);
/// Gain 1 for every source below the count.
void ambi_enc_spread_unmute_all(ambi_enc_spread_state* enc);

int ambi_enc_spread_get_frame_size(const ambi_enc_spread_state* enc);  ///< 64
float ambi_enc_spread_get_source_azi(const ambi_enc_spread_state* enc, int index);
float ambi_enc_spread_get_source_elev(const ambi_enc_spread_state* enc, int index);
float ambi_enc_spread_get_source_spread(const ambi_enc_spread_state* enc, int index);  ///< the full width
int ambi_enc_spread_get_num_sources(const ambi_enc_spread_state* enc);
int ambi_enc_spread_get_max_num_sources(const ambi_enc_spread_state* enc);  ///< 64
int ambi_enc_spread_get_order(const ambi_enc_spread_state* enc);
int ambi_enc_spread_get_num_sh(const ambi_enc_spread_state* enc);  ///< (order+1)^2 of the stored order
int ambi_enc_spread_get_ch_order(const ambi_enc_spread_state* enc);
int ambi_enc_spread_get_norm(const ambi_enc_spread_state* enc);
int ambi_enc_spread_get_post_scaling(const ambi_enc_spread_state* enc);
int ambi_enc_spread_get_processing_delay(const ambi_enc_spread_state* enc);  ///< 0
/// Fills the grid descriptor; -1 for a null pointer, else 0.
int ambi_enc_spread_get_grid(ambi_enc_spread_grid* out);
