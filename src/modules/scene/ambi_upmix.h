#pragma once

// Parametric upmixer: raises an ambisonic signal of input order 1..7 to an output order at least as high, one
// 128-sample frame per call. Per ERB band of the 133-band filterbank the analysis finds the sources and their
// directions on a 1026-point grid; the synthesis re-encodes them at the output order and keeps the input's
// own channels. Latency: 1664 samples (the filterbank's 1536 and one frame of analysis look-ahead).
//
// Setters store; order changes take effect at the next set_sample_rate or frame, which rebuilds. One owner
// thread: the handle has no lock.

struct ambi_upmix_state;

/// Creates an upmixer: orders 1 and 1, ACN/SN3D, a rebuild pending. [set-up] Throws std::bad_alloc.
void ambi_upmix_alloc(ambi_upmix_state** handle);
/// Destroys it and nulls the handle; null does nothing.
void ambi_upmix_release(ambi_upmix_state** handle);
/// Hz. A new rate (or a pending order change) rebuilds filterbank, grid and analysis here; then every state
/// is cleared. A rate that is not positive and finite (0, negative, NaN, infinite) is stored but builds and
/// clears nothing: frames are silent until a usable rate arrives, which then rebuilds. [set-up] Allocates
/// when it rebuilds.
void ambi_upmix_set_sample_rate(ambi_upmix_state* h, float rate);
/// One frame: in[0..nIn-1] ambisonic channels of the input order (missing ones silent), out[0..nOut-1] those
/// of the output order (surplus ones zeroed). Before the first usable rate, and while the rate stored is not
/// usable, every output is zeroed and nothing is read, like a module that is not ready. Allocates nothing
/// unless an order change is pending.
void ambi_upmix_process_frame(ambi_upmix_state* h, const float* const* in, float* const* out, int nIn, int nOut);

/// Stored without clamping; frames use at most 7, and an input order above the output order is taken as the
/// output order. Above order 1 a FuMa channel order falls back to ACN and a FuMa normalisation to SN3D.
void ambi_upmix_set_input_order(ambi_upmix_state* h, int order);
void ambi_upmix_set_output_order(ambi_upmix_state* h, int order);
/// 1 ACN, 2 FuMa (only when both orders are 1).
void ambi_upmix_set_ch_order(ambi_upmix_state* h, int code);
/// 1 N3D, 2 SN3D, 3 FuMa (only when both orders are 1).
void ambi_upmix_set_norm(ambi_upmix_state* h, int code);

int ambi_upmix_get_frame_size(const ambi_upmix_state* h);  ///< 128
int ambi_upmix_get_input_order(const ambi_upmix_state* h);
int ambi_upmix_get_output_order(const ambi_upmix_state* h);
int ambi_upmix_get_ch_order(const ambi_upmix_state* h);
int ambi_upmix_get_norm(const ambi_upmix_state* h);
int ambi_upmix_get_processing_delay(const ambi_upmix_state* h);  ///< 1664
