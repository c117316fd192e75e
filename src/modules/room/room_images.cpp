// Image sources of a shoebox room, their spherical-harmonic encoding and their wall reflections.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "modules/room/room_model_internal.h"
#include "spatial/coordinates.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr int kMaxReceiverOrder = 7;
// 64 channels at order 7. This sizes the stack buffer Y in room_encode_receiver_sh, whose order
// clamp keeps the encoder within it.
constexpr int kMaxReceiverChannels = (kMaxReceiverOrder + 1) * (kMaxReceiverOrder + 1);

// The lowest bit is also set for negative odd numbers, so -3 gives -1 just as 3 does.
float parity(int n) {
    return (n & 1) != 0 ? -1.0f : 1.0f;
}

// Image indices are kept as floats; the nearest integer of an index is taken away from zero by 0.1.
int rounded_index(float n) {
    // The cast truncates toward zero, so the 0.1 margin keeps a value just short of an integer
    // from dropping to the one below: 2.95 becomes 3.05 and gives 3, -2 becomes -2.1 and gives -2,
    // and 0 stays 0.
    return static_cast<int>(n > 0 ? n + 0.1f : n - 0.1f);
}

// Exact comparison on purpose of change detection: the smallest move counts as a change, and a NaN
// equals nothing, so it forces a recomputation.
bool equal3(const float a[3], const float b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void copy3(const float from[3], float to[3]) {
    for (int k = 0; k < 3; ++k) to[k] = from[k];
}

// Image position relative to the receiver: the source mirrored nx, ny, nz times, positive indices crossing the
// far wall of their axis first.
void place_image(room_pair& p, int i, int nx, int ny, int nz, const float L[3], const float s[3], const float r[3]) {
    // The formula mirrors in planes at -L/2 and +L/2, so source and receiver have to be measured
    // from the room centre. With L = 5 and s = 1, index 1 gives 4 (the mirror of 1 in the wall at
    // 2.5), index -1 gives -6 and index 2 gives 11, each before r is subtracted.
    const float x = parity(nx) * s[0] + static_cast<float>(nx) * L[0] - r[0];
    const float y = parity(ny) * s[1] + static_cast<float>(ny) * L[1] - r[1];
    const float z = parity(nz) * s[2] + static_cast<float>(nz) * L[2] - r[2];
    p.image_x[i] = x;
    p.image_y[i] = y;
    p.image_z[i] = z;
    p.image_distance[i] = std::sqrt(x * x + y * y + z * z);
}

void resize_image_arrays(room_pair& p, int count) {
    const auto n = static_cast<size_t>(count);
    p.image_x.resize(n);
    p.image_y.resize(n);
    p.image_z.resize(n);
    p.image_distance.resize(n);
}

// Writes image i of the pair as reflection j of the image echogram.
void write_reflection(room_pair& p, echogram& e, int j, int i, float speedOfSound) {
    const float d = p.image_distance[i];
    e.time[j] = d / speedOfSound;
    // Amplitude falls with 1/distance, 0.25 at 4 m, but is held at 1 within the first metre. That
    // also covers an image exactly at the receiver, where the division would be by zero.
    e.value[j] = d <= 1.0f ? 1.0f : 1.0f / d;
    e.order[3 * j + 0] = rounded_index(p.kept_nx[i]);
    e.order[3 * j + 1] = rounded_index(p.kept_ny[i]);
    e.order[3 * j + 2] = rounded_index(p.kept_nz[i]);
    e.coords[3 * j + 0] = p.image_x[i];
    e.coords[3 * j + 1] = p.image_y[i];
    e.coords[3 * j + 2] = p.image_z[i];
}

// Reflection indices in ascending time, equal times in computation order; sorts in place, allocating nothing.
void sort_by_time(echogram& e) {
    std::iota(e.sort_index.begin(), e.sort_index.end(), 0);
    // std::sort is not stable, so the index comparison is what keeps equal arrival times in a
    // repeatable order.
    std::sort(e.sort_index.begin(), e.sort_index.end(),
              [&e](int a, int b) { return e.time[a] < e.time[b] || (e.time[a] == e.time[b] && a < b); });
}

// The images were computed for this geometry. Only a finished computation is remembered, so that one that ran
// out of memory is made again by the next call.
void remember_geometry(room_pair& p, const float size[3], const float source[3], const float receiver[3]) {
    copy3(size, p.cached_size);
    copy3(source, p.cached_source);
    copy3(receiver, p.cached_receiver);
}

// Reflection factor of the walls of one axis for an image index n: |n| reflections that alternate between the
// two walls; for odd n one wall is met once more, the far one when n > 0.
float axis_gain(int n, float farFactor, float nearFactor) {
    const int walls = std::abs(n);
    const int pairs = walls / 2;
    // An even index meets both walls equally often. Index 0, the direct path, gives a power of 0
    // and so exactly 1, even when a factor is 0.
    if (walls % 2 == 0) return std::pow(farFactor * nearFactor, static_cast<float>(pairs));
    // Index 3 has one pair plus an extra far wall, hence far² · near; index -3 gives far · near².
    const int farWalls = n > 0 ? pairs + 1 : pairs;
    const int nearWalls = walls - farWalls;
    return std::pow(farFactor, static_cast<float>(farWalls)) * std::pow(nearFactor, static_cast<float>(nearWalls));
}

}  // namespace

void room_pair_create(std::unique_ptr<room_pair>* pair, int nBands) {
    room_pair_destroy(pair);
    // Built in a local pointer and handed over last, so an allocation that throws leaves the
    // caller with an empty pair, not a partly filled one.
    auto p = std::make_unique<room_pair>();
    p->nBands = nBands;
    p->image_echogram = std::make_unique<echogram>();
    p->receiver_echogram = std::make_unique<echogram>();
    for (int b = 0; b < nBands; ++b) {
        p->band_echograms.push_back(std::make_unique<echogram>());
        p->band_echograms.back()->has_render_arrays = true;
        p->previous_band_echograms.push_back(std::make_unique<echogram>());
        p->previous_band_echograms.back()->has_render_arrays = true;
    }
    p->band_rirs.resize(static_cast<size_t>(nBands));
    *pair = std::move(p);
}

void room_pair_destroy(std::unique_ptr<room_pair>* pair) {
    pair->reset();
}

// Keeps the images that arrive before maxTime. A new time limit or room size rebuilds the index
// grid; a moved source or receiver only places the existing grid again; with nothing changed the
// echogram stays as it is. The speed of sound is not among the compared values, so it must stay
// constant for a pair.
void room_compute_images_by_time(room_pair* pair, const float size[3], const float source[3], const float receiver[3],
                                 float maxTime, float speedOfSound) {
    room_pair& p = *pair;
    const float maxDistance = maxTime * speedOfSound;
    const bool limitsChanged = maxTime != p.cached_time_limit || !equal3(size, p.cached_size);
    if (limitsChanged) {
        // An image with index n lies at least (|n| - 1) · size away along its axis, as source and
        // receiver are each within half a room of the centre. The added 1 therefore covers every
        // image in range: 17 m in a 5 m room gives 4.4, so indices -4..4, while index 5 is at
        // least 20 m away.
        for (int k = 0; k < 3; ++k) p.index_limits[k] = static_cast<int>(maxDistance / size[k] + 1.0f);
        const int kx = p.index_limits[0], ky = p.index_limits[1], kz = p.index_limits[2];
        p.candidate_count = (2 * kx + 1) * (2 * ky + 1) * (2 * kz + 1);
        const auto n = static_cast<size_t>(p.candidate_count);
        p.kept_nx.resize(n);
        p.kept_ny.resize(n);
        p.kept_nz.resize(n);
        p.keep_mask.resize(n);
        resize_image_arrays(p, p.candidate_count);
        int i = 0;
        for (int nz = -kz; nz <= kz; ++nz)
            for (int ny = -ky; ny <= ky; ++ny)
                for (int nx = -kx; nx <= kx; ++nx, ++i) {
                    p.kept_nx[i] = static_cast<float>(nx);
                    p.kept_ny[i] = static_cast<float>(ny);
                    p.kept_nz[i] = static_cast<float>(nz);
                }
    } else if (equal3(source, p.cached_source) && equal3(receiver, p.cached_receiver)) {
        return;
    }

    int kept = 0;
    for (int i = 0; i < p.candidate_count; ++i) {
        place_image(p, i, static_cast<int>(p.kept_nx[i]), static_cast<int>(p.kept_ny[i]),
                    static_cast<int>(p.kept_nz[i]), size, source, receiver);
        // Marking and counting come first because the echogram must be sized before reflections
        // are written to it.
        p.keep_mask[i] = p.image_distance[i] < maxDistance ? 1 : 0;
        kept += p.keep_mask[i];
    }
    p.image_count = kept;
    echogram& e = *p.image_echogram;
    echogram_resize(&e, kept, 1);
    // j advances only for kept images, so reflection numbers are dense and differ from candidate
    // numbers.
    for (int i = 0, j = 0; i < p.candidate_count; ++i)
        if (p.keep_mask[i] != 0) write_reflection(p, e, j++, i, speedOfSound);
    sort_by_time(e);
    remember_geometry(p, size, source, receiver);
    p.cached_time_limit = maxTime;
}

// Keeps every image of up to maxOrder wall reflections, however late it arrives. The index set
// depends on the order alone, so a new room size only moves the images.
void room_compute_images_by_order(room_pair* pair, const float size[3], const float source[3], const float receiver[3],
                                  int maxOrder, float speedOfSound) {
    room_pair& p = *pair;
    const bool orderChanged = maxOrder != p.cached_order_limit;
    if (orderChanged) {
        const int N = maxOrder;
        p.candidate_nx.clear();
        p.candidate_ny.clear();
        p.candidate_nz.clear();
        p.index_sums.clear();
        for (int nz = -N; nz <= N; ++nz)
            for (int ny = -N; ny <= N; ++ny)
                for (int nx = -N; nx <= N; ++nx) {
                    const int sum = std::abs(nx) + std::abs(ny) + std::abs(nz);
                    // The sum of absolute indices is the number of walls met. Order 1 keeps 7 of
                    // the 27 grid points: the direct path and one image per wall.
                    if (sum > N) continue;
                    p.candidate_nx.push_back(nx);
                    p.candidate_ny.push_back(ny);
                    p.candidate_nz.push_back(nz);
                    p.index_sums.push_back(sum);
                }
        p.candidate_count = static_cast<int>(p.candidate_nx.size());
        const auto n = static_cast<size_t>(p.candidate_count);
        // write_reflection reads the indices from the kept arrays, so they are filled here even
        // though nothing is filtered out.
        p.kept_nx.assign(p.candidate_nx.begin(), p.candidate_nx.end());
        p.kept_ny.assign(p.candidate_ny.begin(), p.candidate_ny.end());
        p.kept_nz.assign(p.candidate_nz.begin(), p.candidate_nz.end());
        resize_image_arrays(p, static_cast<int>(n));
    } else if (equal3(size, p.cached_size) && equal3(source, p.cached_source) && equal3(receiver, p.cached_receiver)) {
        return;
    }

    p.image_count = p.candidate_count;
    echogram& e = *p.image_echogram;
    echogram_resize(&e, p.candidate_count, 1);
    for (int i = 0; i < p.candidate_count; ++i) {
        place_image(p, i, p.candidate_nx[i], p.candidate_ny[i], p.candidate_nz[i], size, source, receiver);
        write_reflection(p, e, i, i, speedOfSound);
    }
    sort_by_time(e);
    remember_geometry(p, size, source, receiver);
    p.cached_order_limit = maxOrder;
}

// Turns the single-channel image echogram into one with (N + 1)² channels. Reflections are copied
// in ascending time, which is why the output's sort index is simply 0, 1, 2 and so on; the image
// echogram must already be sorted.
void room_encode_receiver_sh(room_pair* pair, int order) {
    const echogram& in = *pair->image_echogram;
    echogram& out = *pair->receiver_echogram;
    const int N = order < 0 ? 0 : (order > kMaxReceiverOrder ? kMaxReceiverOrder : order);
    const int nCh = (N + 1) * (N + 1);
    echogram_resize(&out, in.n, nCh);
    float Y[kMaxReceiverChannels];
    for (int j = 0; j < in.n; ++j) {
        const int i = in.sort_index[j];
        out.sort_index[j] = j;
        out.time[j] = in.time[i];
        for (int k = 0; k < 3; ++k) {
            out.order[3 * j + k] = in.order[3 * i + k];
            out.coords[3 * j + k] = in.coords[3 * i + k];
        }
        const float gain = in.value[i];
        // With a single channel the direction has no influence, so the harmonics are skipped and
        // the distance gain is used directly.
        if (N == 0) {
            out.value[j] = gain;
            continue;
        }
        float dir[2];
        geo_cart_to_dirs(&out.coords[3 * j], 1, 0, dir);
        // The harmonics take inclination from the pole instead of elevation from the horizontal,
        // so elevation 0 becomes pi/2.
        const float azimuthInclination[2] = {dir[0], kHalfPi - dir[1]};
        sh_real_orthonormal_recursive(N, azimuthInclination, 1, Y);
        // Values are stored channel by channel, so channel q of reflection j is q · n + j.
        for (int q = 0; q < nCh; ++q) out.value[static_cast<size_t>(q) * in.n + j] = Y[q] * gain;
    }
}

// Expects six coefficients per band, ordered far then near wall for x, y and z, and an up-to-date
// receiver echogram.
void room_apply_wall_absorption(room_pair* pair, const float* absorption) {
    const echogram& in = *pair->receiver_echogram;
    for (int b = 0; b < pair->nBands; ++b) {
        echogram& band = *pair->band_echograms[b];
        // Starting from a fresh copy keeps repeated calls from multiplying the losses, and it
        // marks the band's taps as outdated.
        echogram_copy(&in, &band);
        float r[kRoomWalls];
        // Absorption is a share of energy, so the amplitude factor is the root of what remains:
        // 0.75 gives 0.5. A coefficient above 1 would give NaN.
        for (int k = 0; k < kRoomWalls; ++k) r[k] = std::sqrt(1.0f - absorption[b * kRoomWalls + k]);
        for (int j = 0; j < band.n; ++j) {
            const float g = axis_gain(band.order[3 * j + 0], r[0], r[1]) *
                            axis_gain(band.order[3 * j + 1], r[2], r[3]) * axis_gain(band.order[3 * j + 2], r[4], r[5]);
            // One factor for all channels changes a reflection's level but not its encoded
            // direction.
            for (int ch = 0; ch < band.nCh; ++ch) band.channel(ch)[j] *= g;
        }
    }
}
