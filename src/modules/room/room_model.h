#pragma once

/// A shoebox room with point sources and spherical-harmonic receivers, simulated by image sources.
///
/// The room occupies [0, Lx] x [0, Ly] x [0, Lz] in metres. Wall absorption is given per band as six
/// coefficients in the order x far, x near, y far, y near, z far, z near (the far wall of an axis lies at
/// L, the near one at 0); a coefficient a reflects with the pressure factor sqrt(1 - a).
///
/// One thread owns a model: every call below, the rendering included, runs on it in sequence. Setters
/// record what changed; room_update_echograms brings the changed source-receiver pairs up to date, once per
/// processing block, and room_render_block then renders each receiver.
struct room_model;

inline constexpr int kRoomMaxSources = 128;
inline constexpr int kRoomMaxReceivers = 16;
inline constexpr int kRoomMaxBlockSamples = 20000;

/// Makes a model. absorption holds nBands rows of 6 coefficients; with nBands below 2 the model has one band.
/// With several bands the band centres start at firstBandCentreHz and double from band to band.
void room_create(room_model** model, const float size[3], const float* absorption, float firstBandCentreHz, int nBands,
                 float speedOfSoundMps, float sampleRateHz);

/// Frees the model and everything it made; clears the pointer. Nothing for a null model.
void room_destroy(room_model** model);

/// Takes the first free source slot and returns its id, or -1 when all 128 are taken (nothing changes).
/// signal is the address of the caller's block buffer, which the model borrows (null: no signal yet).
int room_add_source(room_model* model, const float position[3], float** signal);

/// Takes the first free receiver slot for a receiver of spherical-harmonic order N ((N+1)^2 channels) and
/// returns its id, or -1 when all 16 are taken or N lies outside 0..7. outputs is the address of the caller's
/// [channel][block] buffers, which the model borrows.
int room_add_receiver(room_model* model, int order, const float position[3], float*** outputs);

/// Frees the slot of that id and the pairs that use it; an id that no slot holds is ignored.
void room_remove_source(room_model* model, int id);
void room_remove_receiver(room_model* model, int id);

/// Store a changed position (exact comparison) and mark the pairs of that slot for recomputation.
/// An id that no slot holds is ignored.
void room_set_source_position(room_model* model, int id, const float position[3]);
void room_set_receiver_position(room_model* model, int id, const float position[3]);

/// Store a changed room size or set of absorption coefficients (nBands rows of 6) and mark every pair.
void room_set_dimensions(room_model* model, const float size[3]);
void room_set_wall_absorption(room_model* model, const float* absorption);

/// Brings every active pair up to date. maxTime > 0 (seconds) keeps the images that arrive before it;
/// otherwise the images of at most maxOrder reflections are kept. A pair that changed crossfades from
/// its previous echograms in its next rendered block.
void room_update_echograms(room_model* model, int maxOrder, float maxTime);

/// Renders n samples (at most 20000) of every active source through its pair with this receiver into the
/// receiver's outputs, which are cleared first. Sources are read from their borrowed buffers once per block,
/// whichever receiver renders first. frac != 0 interpolates fractional delays (order-2 Lagrange); otherwise
/// each reflection takes the nearest whole sample. A reflection later than the history holds is left out;
/// the history holds at least 0.68 s at any sample rate (32768 samples at 48 kHz and below).
void room_render_block(room_model* model, int receiverId, int n, int frac);

/// Renders the impulse response of every pair whose echograms changed since its last rendering.
/// Integer delays only: with frac != 0 nothing is rendered.
void room_render_rirs(room_model* model, int frac);
