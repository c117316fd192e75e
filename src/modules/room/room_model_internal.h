#pragma once

// The records behind room_model, shared by the model, its image computation and its renderer.

#include <array>
#include <memory>
#include <vector>

#include "modules/room/echogram.h"
#include "modules/room/room_model.h"

struct iir_filterbank;

inline constexpr int kRoomWalls = 6;
inline constexpr int kRirFilterOrder = 400;

struct room_source_slot {
    float* signal = nullptr;  ///< the caller's block buffer, borrowed
    float x = 0, y = 0, z = 0;
    int id = -1;  ///< -1: free
};

struct room_receiver_slot {
    float** outputs = nullptr;  ///< the caller's [nCh][block] buffers, borrowed
    int kind = 0;               ///< 0: spherical-harmonic receiver, the only kind
    int nCh = 0;                ///< (N+1)^2
    float x = 0, y = 0, z = 0;
    int id = -1;
};

/// The echograms of one source at one receiver and the caches that spare their recomputation.
struct room_pair {
    float cached_size[3] = {0, 0, 0};
    float cached_time_limit = -1;
    int cached_order_limit = -1;
    float cached_source[3] = {-1, -1, -1};    ///< room-centred
    float cached_receiver[3] = {-1, -1, -1};  ///< room-centred
    int nBands = 1;
    int index_limits[3] = {0, 0, 0};  ///< per-axis limits of a time-limited computation
    int candidate_count = 0;
    int image_count = 0;
    std::vector<int> keep_mask;   ///< time-limited: 1 where the image is kept
    std::vector<int> index_sums;  ///< order-limited: |nx| + |ny| + |nz|
    std::vector<float> kept_nx, kept_ny, kept_nz;
    std::vector<int> candidate_nx, candidate_ny, candidate_nz;
    std::vector<float> image_x, image_y, image_z, image_distance;
    int dirty = 1;
    std::unique_ptr<echogram> image_echogram;     ///< one channel, computation order
    std::unique_ptr<echogram> receiver_echogram;  ///< nCh channels, time order
    std::vector<std::unique_ptr<echogram>> band_echograms;
    std::vector<std::unique_ptr<echogram>> previous_band_echograms;
    int rir_pending = 1;
    int rir_length = 0;
    float rir_length_seconds = 0;
    std::vector<std::vector<float>> band_rirs;  ///< per band [nCh][rir_length]
};

struct room_rir {
    std::vector<float> data;  ///< [nCh][length]
    int length = 0;
    int nCh = 0;
};

/// What a source has heard: one history per band, a sliding window with at least history_length samples
/// behind the block being rendered.
struct room_source_history {
    std::vector<std::vector<float>> band;  ///< [nBands][history_length + room for blocks]
    int block_start = 0;                   ///< index of the first sample of the current block
    int end = 0;                           ///< one past the last sample heard
    long long heard_block = -1;            ///< serial of the block last appended
    iir_filterbank* bands = nullptr;       ///< crossover of a multi-band model
    int split_bands = 1;                   ///< bands the crossover fills; those above stay silent
    std::vector<float*> band_outputs;      ///< where the crossover writes, one pointer per band

    room_source_history() = default;
    room_source_history(const room_source_history&) = delete;
    room_source_history& operator=(const room_source_history&) = delete;
    ~room_source_history();
};

struct room_receiver_buffers {
    // Sample-major, [block][nCh], as the product over the history runs writes them.
    std::vector<float> mixed;     ///< every source's contribution
    std::vector<float> current;   ///< rendering through the current echograms
    std::vector<float> previous;  ///< through the previous ones
    long long rendered_block = -1;
};

struct room_model {
    float size[3] = {0, 0, 0};
    float speed_of_sound = 343.0f;
    float sample_rate = 48000.0f;
    int nBands = 1;
    std::vector<float> absorption;  ///< [nBands][6]
    std::array<room_source_slot, kRoomMaxSources> sources;
    std::array<room_receiver_slot, kRoomMaxReceivers> receivers;
    int nSources = 0;
    int nReceivers = 0;
    std::array<std::unique_ptr<room_pair>, kRoomMaxReceivers * kRoomMaxSources> pairs;  ///< [receiver][source]
    std::vector<float> band_centres;                                                    ///< nBands > 1 only
    std::vector<float> band_cutoffs;                                                    ///< nBands - 1
    std::vector<float> rir_filter_bank;  ///< [nBands][kRirFilterOrder + 1], made by the first RIR rendering
    std::array<room_rir, kRoomMaxReceivers * kRoomMaxSources> rirs;
    std::array<int, kRoomMaxReceivers * kRoomMaxSources> crossfade{};

    // Rendering state, made on first use.
    int history_length = 0;  ///< samples of history kept behind every block
    std::array<std::unique_ptr<room_source_history>, kRoomMaxSources> histories;
    std::array<std::unique_ptr<room_receiver_buffers>, kRoomMaxReceivers> receiver_buffers;
    std::vector<float> fade_in, fade_out;  ///< [block]: the crossfade of a changed pair
    int block_length = -1;
    long long block_serial = 0;      ///< advanced by every echogram update: one per processing block
    std::vector<const float*> runs;  ///< scratch: the history run of each reflection tap

    room_pair* pair(int receiver, int source) { return pairs[receiver * kRoomMaxSources + source].get(); }
    int& crossfade_flag(int receiver, int source) { return crossfade[receiver * kRoomMaxSources + source]; }
};

void room_pair_create(std::unique_ptr<room_pair>* pair, int nBands);
void room_pair_destroy(std::unique_ptr<room_pair>* pair);

/// Image sources of a pair limited by arrival time or by reflection order, written to its image echogram.
/// Source and receiver positions are room-centred.
void room_compute_images_by_time(room_pair* pair, const float size[3], const float source[3], const float receiver[3],
                                 float maxTime, float speedOfSound);
void room_compute_images_by_order(room_pair* pair, const float size[3], const float source[3], const float receiver[3],
                                  int maxOrder, float speedOfSound);

/// The image echogram in time order, encoded into orthonormal real spherical harmonics of order N.
void room_encode_receiver_sh(room_pair* pair, int order);

/// The receiver echogram weighted by the wall reflections of each band, into the band echograms.
void room_apply_wall_absorption(room_pair* pair, const float* absorption);

/// The impulse response of a pair: its band echograms rendered at whole-sample delays, each through its band
/// filter, summed into rir. frac != 0 renders nothing.
void room_render_band_rirs(room_pair* pair, int frac, float sampleRate, const float* filterBank, room_rir* rir);
