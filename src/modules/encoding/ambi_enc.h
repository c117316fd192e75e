#pragma once

// Point-source encoder: pans up to 64 mono sources to their directions with the real spherical harmonics of
// those directions and sums them into an ambisonic signal of order up to 7, one 64-sample frame per call, with
// no delay. When a direction or the order changes, the next frame crossfades from the old panning matrix to
// the new one. Output in ACN or FuMa channel order with N3D, SN3D or FuMa normalisation (default ACN/SN3D).
//
// Setters only store and mark; the work happens in the next frame. Indexes are source numbers 0..63: a setter
// ignores any other index and a getter reads it as 0. Angles are degrees: azimuth 0 ahead, +90 left; elevation
// +90 up. A non-finite angle or gain is ignored. One owner thread: the handle has no lock.

struct ambi_enc_state;

/// Creates an encoder: one source at (0, 0), order 1, ACN/SN3D, post-scaling on, all gains 1.
/// Throws std::bad_alloc when memory is exhausted.
void ambi_enc_alloc(ambi_enc_state** handle);

/// Destroys the encoder and nulls the handle; a null handle does nothing.
void ambi_enc_release(ambi_enc_state** handle);

/// Stores the rate (nothing depends on it) and makes the next frame fade in from silence. Call before the first frame.
void ambi_enc_set_sample_rate(ambi_enc_state* enc, int rate);

/// Encodes one frame of 64 samples: in[0..nIn-1] are sources (missing sources are silent), out[0..nOut-1] the
/// ambisonic channels (those beyond (order+1)^2 are zeroed). The mix reads the sources and writes the channels
/// where they lie, so no output may overlap an input. Allocates nothing.
void ambi_enc_process_frame(ambi_enc_state* enc, const float* const* in, float* const* out, int nIn, int nOut);

/// Marks every source for recomputation.
void ambi_enc_mark_all_sources(ambi_enc_state* enc);

/// Sets the ambisonic order, stored as given; frames use min(order, 7), and no less than 0. Above order 1 a FuMa
/// channel order falls back to ACN and a FuMa normalisation to SN3D.
void ambi_enc_set_order(ambi_enc_state* enc, int order);

/// Azimuth in degrees: above 180 has 360 subtracted, then clamped to [-180, 180].
void ambi_enc_set_source_azi(ambi_enc_state* enc, int index, float degrees);

/// Elevation in degrees, clamped to [-90, 90].
void ambi_enc_set_source_elev(ambi_enc_state* enc, int index, float degrees);

/// Source count, clamped to 1..64. Sources beyond the previous count keep the directions they had.
void ambi_enc_set_num_sources(ambi_enc_state* enc, int n);

/// Loads a direction_preset's directions and count; a refused preset leaves both unchanged.
void ambi_enc_load_preset(ambi_enc_state* enc, int presetId);

/// Channel order: 1 ACN, 2 FuMa (refused unless the order is 1).
void ambi_enc_set_ch_order(ambi_enc_state* enc, int code);

/// Normalisation: 1 N3D, 2 SN3D, 3 FuMa (refused unless the order is 1).
void ambi_enc_set_norm(ambi_enc_state* enc, int code);

/// Non-zero scales the output by 1/sqrt(source count).
void ambi_enc_set_post_scaling(ambi_enc_state* enc, int flag);

/// Linear gain of one source.
void ambi_enc_set_gain(ambi_enc_state* enc, int index, float gain);

/// Gain 1 for that source and 0 for every other source below the count.
void ambi_enc_solo(ambi_enc_state* enc, int index);

/// Gain 1 for every source below the count.
void ambi_enc_unmute_all(ambi_enc_state* enc);

int ambi_enc_get_frame_size(const ambi_enc_state* enc);                ///< 64
int ambi_enc_get_order(const ambi_enc_state* enc);                     ///< the stored order
float ambi_enc_get_source_azi(const ambi_enc_state* enc, int index);   ///< degrees
float ambi_enc_get_source_elev(const ambi_enc_state* enc, int index);  ///< degrees
int ambi_enc_get_num_sources(const ambi_enc_state* enc);
int ambi_enc_get_max_num_sources(const ambi_enc_state* enc);  ///< 64
int ambi_enc_get_num_sh(const ambi_enc_state* enc);           ///< (order+1)^2 of the stored order, unclamped
int ambi_enc_get_ch_order(const ambi_enc_state* enc);
int ambi_enc_get_norm(const ambi_enc_state* enc);
int ambi_enc_get_post_scaling(const ambi_enc_state* enc);
int ambi_enc_get_processing_delay(const ambi_enc_state* enc);  ///< 0
