// The room model's slots, pairs, setters and echogram updates.

#include <cmath>
#include <utility>

#include "core/crossover.h"
#include "core/fir_design.h"
#include "modules/room/room_model_internal.h"

namespace {

// Order 7 gives (7+1)^2 = 64 channels, the largest receiver this model accepts.
constexpr int kMaxReceiverOrder = 7;

// Free slots carry id -1, so the id >= 0 test keeps a lookup of -1 from matching one. Returns null
// when no slot matches; callers then leave the model as it is.
room_source_slot* find_source(room_model& m, int id) {
    for (auto& s : m.sources)
        if (s.id >= 0 && s.id == id) return &s;
    return nullptr;
}

room_receiver_slot* find_receiver(room_model& m, int id) {
    for (auto& r : m.receivers)
        if (r.id >= 0 && r.id == id) return &r;
    return nullptr;
}

// Pointer subtraction, so the slot must be an element of this model's own array, as find_source
// returns it.
int slot_index(const room_model& m, const room_source_slot* s) {
    return static_cast<int>(s - m.sources.data());
}
int slot_index(const room_model& m, const room_receiver_slot* r) {
    return static_cast<int>(r - m.receivers.data());
}

// The first id that no other slot holds; since slots are taken first-free it equals the slot index.
template <typename Slots>
int new_id(const Slots& slots, size_t taken) {
    // One pass suffices because ids lie in ascending order. With ids 0, 1 and 3 in use and slot 2
    // taken, slots 0 and 1 raise id to 2, and slot 3 does not match it.
    int id = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        if (i != taken && slots[i].id == id) ++id;
    return id;
}

// Returns -1 when every slot is in use.
template <typename Slots>
int first_free(const Slots& slots) {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].id < 0) return static_cast<int>(i);
    return -1;
}

// All values are compared before any is written, so an unchanged set leaves the caller's pairs
// clean. The comparison is exact: the smallest difference counts as a change, and a NaN differs
// from everything, itself included.
bool store_if_changed(float* stored, const float* given, int count) {
    bool changed = false;
    for (int i = 0; i < count; ++i) changed = changed || stored[i] != given[i];
    if (!changed) return false;
    for (int i = 0; i < count; ++i) stored[i] = given[i];
    return true;
}

// Pairs exist only where a source and a receiver slot are both taken; the other entries are null
// and skipped.
void mark_every_pair(room_model& m) {
    for (auto& pair : m.pairs)
        if (pair) pair->dirty = 1;
}

// Moves the origin from the room's corner to its centre, as the image computation expects: in a
// room 5 m long, x = 1 becomes -1.5.
void room_centred(const room_model& m, float x, float y, float z, float out[3]) {
    out[0] = x - m.size[0] * 0.5f;
    out[1] = y - m.size[1] * 0.5f;
    out[2] = z - m.size[2] * 0.5f;
}

// Gives the spare echogram the capacity of the one in use, so that the next swap of the two allocates nothing.
void reserve_like(echogram& spare, const echogram& used) {
    const size_t n = static_cast<size_t>(used.n), values = n * static_cast<size_t>(used.nCh);
    spare.value.reserve(values);
    spare.time.reserve(n);
    spare.order.reserve(3 * n);
    spare.coords.reserve(3 * n);
    spare.sort_index.reserve(n);
    spare.delay.reserve(n);
    spare.fraction.reserve(n);
    spare.weights.reserve(3 * n);
    // Whole-sample taps, one per reflection at most; fractional ones, three per reflection, grow these once.
    spare.tap_order.reserve(n);
    spare.tap_delay.reserve(n);
    spare.tap_value.reserve(values);
}

// The images of one pair, their encoding and the wall absorption, into its current set.
void compute_pair(room_model& m, room_pair& p, int r, int s, int maxOrder, float maxTime) {
    const room_source_slot& src = m.sources[s];
    const room_receiver_slot& rcv = m.receivers[r];
    float source[3], receiver[3];
    room_centred(m, src.x, src.y, src.z, source);
    room_centred(m, rcv.x, rcv.y, rcv.z, receiver);
    if (maxTime > 0.0f)
        room_compute_images_by_time(&p, m.size, source, receiver, maxTime, m.speed_of_sound);
    else
        room_compute_images_by_order(&p, m.size, source, receiver, maxOrder, m.speed_of_sound);
    // The order comes back from the channel count: 16 channels give 4 - 0.999 = 3.001, cut to 3.
    // Subtracting slightly less than 1 keeps a root rounded just below a whole number from losing
    // an order. The wall absorption reads the receiver echogram, so it has to follow.
    if (rcv.kind == 0) room_encode_receiver_sh(&p, static_cast<int>(std::sqrt(static_cast<float>(rcv.nCh)) - 0.999f));
    room_apply_wall_absorption(&p, m.absorption.data());
    for (int b = 0; b < p.nBands; ++b) {
        reserve_like(*p.previous_band_echograms[b], *p.band_echograms[b]);
        // Passing the set to itself grows its tap buffers here, so that preparing whole-sample
        // taps during rendering needs no allocation.
        reserve_like(*p.band_echograms[b], *p.band_echograms[b]);
    }
}

// Step of the update for one pair whose slots are both active.
void update_pair(room_model& m, int r, int s, int maxOrder, float maxTime) {
    room_pair& p = *m.pair(r, s);
    const bool byTime = maxTime > 0.0f;
    // Only the limit in force is compared: the time limit when maxTime is positive, otherwise the
    // order. A different limit forces a recomputation even if nothing in the room has moved.
    if (byTime ? maxTime != p.cached_time_limit : maxOrder != p.cached_order_limit) p.dirty = 1;
    if (p.dirty == 0) return;

    // What the last block was rendered with becomes the previous set; the current set is rewritten. When memory
    // runs out on the way the two change back, and the pair stays dirty for the next block.
    std::swap(p.band_echograms, p.previous_band_echograms);
    try {
        compute_pair(m, p, r, s, maxOrder, maxTime);
    } catch (...) {
        std::swap(p.band_echograms, p.previous_band_echograms);
        throw;
    }
    // Reached only when the computation succeeded. The two flags have different consumers:
    // room_render_rirs clears rir_pending, and room_render_block clears the crossfade flag once it
    // has faded from the previous set to the current one.
    p.dirty = 0;
    p.rir_pending = 1;
    m.crossfade_flag(r, s) = 1;
}

}  // namespace

// The history owns its crossover, which is why it cannot be copied. The header only
// forward-declares the filterbank type.
room_source_history::~room_source_history() {
    iir_filterbank_destroy(&bands);
}

void room_create(room_model** model, const float size[3], const float* absorption, float firstBandCentreHz, int nBands,
                 float speedOfSoundMps, float sampleRateHz) {
    // The unique_ptr owns the model until release, so an exception on the way frees it and leaves
    // the caller's pointer untouched.
    auto m = std::make_unique<room_model>();
    for (int k = 0; k < 3; ++k) m->size[k] = size[k];
    m->speed_of_sound = speedOfSoundMps;
    m->sample_rate = sampleRateHz;
    m->nBands = nBands < 2 ? 1 : nBands;
    if (m->nBands > 1) {
        m->band_centres.resize(static_cast<size_t>(m->nBands));
        m->band_centres[0] = firstBandCentreHz;
        // With a first centre of 125 Hz and four bands the centres are 125, 250, 500 and 1000 Hz,
        // with three cut-offs between them.
        for (int b = 1; b < m->nBands; ++b) m->band_centres[b] = 2.0f * m->band_centres[b - 1];
        m->band_cutoffs.resize(static_cast<size_t>(m->nBands - 1));
        filt_octave_cutoffs(m->band_centres.data(), m->nBands, m->band_cutoffs.data());
    }
    m->absorption.assign(absorption, absorption + m->nBands * kRoomWalls);
    *model = m.release();
}

void room_destroy(room_model** model) {
    if (model == nullptr) return;
    // Deleting a null pointer does nothing, so a second call on the same pointer is harmless.
    delete *model;
    *model = nullptr;
}

int room_add_source(room_model* model, const float position[3], float** signal) {
    room_model& m = *model;
    const int s = first_free(m.sources);
    if (s < 0) return -1;
    // The pairs come first, so that memory running out leaves the slot free.
    for (int r = 0; r < kRoomMaxReceivers; ++r)
        if (m.receivers[r].id >= 0) room_pair_create(&m.pairs[r * kRoomMaxSources + s], m.nBands);
    room_source_slot& slot = m.sources[s];
    slot.id = new_id(m.sources, static_cast<size_t>(s));
    slot.x = position[0];
    slot.y = position[1];
    slot.z = position[2];
    // The buffer address is read once, here; if the caller's pointer variable changes later, the
    // slot keeps the old address.
    slot.signal = signal != nullptr ? *signal : nullptr;
    ++m.nSources;
    return slot.id;
}

int room_add_receiver(room_model* model, int order, const float position[3], float*** outputs) {
    room_model& m = *model;
    const int r = first_free(m.receivers);
    // Checked before any pair is made, so a refused order changes nothing.
    if (r < 0 || order < 0 || order > kMaxReceiverOrder) return -1;
    for (int s = 0; s < kRoomMaxSources; ++s)
        if (m.sources[s].id >= 0) room_pair_create(&m.pairs[r * kRoomMaxSources + s], m.nBands);
    room_receiver_slot& slot = m.receivers[r];
    slot.id = new_id(m.receivers, static_cast<size_t>(r));
    slot.x = position[0];
    slot.y = position[1];
    slot.z = position[2];
    slot.kind = 0;
    slot.nCh = (order + 1) * (order + 1);
    slot.outputs = outputs != nullptr ? *outputs : nullptr;
    ++m.nReceivers;
    return slot.id;
}

void room_remove_source(room_model* model, int id) {
    room_model& m = *model;
    room_source_slot* slot = find_source(m, id);
    if (slot == nullptr) return;
    const int s = slot_index(m, slot);
    slot->id = -1;
    for (int r = 0; r < kRoomMaxReceivers; ++r) {
        room_pair_destroy(&m.pairs[r * kRoomMaxSources + s]);
        // Otherwise the next source to take this slot would inherit a pending crossfade.
        m.crossfade_flag(r, s) = 0;
    }
    --m.nSources;
}

void room_remove_receiver(room_model* model, int id) {
    room_model& m = *model;
    room_receiver_slot* slot = find_receiver(m, id);
    if (slot == nullptr) return;
    const int r = slot_index(m, slot);
    slot->id = -1;
    for (int s = 0; s < kRoomMaxSources; ++s) {
        room_pair_destroy(&m.pairs[r * kRoomMaxSources + s]);
        m.crossfade_flag(r, s) = 0;
    }
    --m.nReceivers;
}

void room_set_source_position(room_model* model, int id, const float position[3]) {
    room_model& m = *model;
    room_source_slot* slot = find_source(m, id);
    if (slot == nullptr) return;
    float stored[3] = {slot->x, slot->y, slot->z};
    if (!store_if_changed(stored, position, 3)) return;
    slot->x = stored[0];
    slot->y = stored[1];
    slot->z = stored[2];
    // Only this source's pairs are marked, one per receiver; pairs of other sources keep their
    // echograms.
    const int s = slot_index(m, slot);
    for (int r = 0; r < kRoomMaxReceivers; ++r)
        if (room_pair* p = m.pair(r, s)) p->dirty = 1;
}

void room_set_receiver_position(room_model* model, int id, const float position[3]) {
    room_model& m = *model;
    room_receiver_slot* slot = find_receiver(m, id);
    if (slot == nullptr) return;
    float stored[3] = {slot->x, slot->y, slot->z};
    if (!store_if_changed(stored, position, 3)) return;
    slot->x = stored[0];
    slot->y = stored[1];
    slot->z = stored[2];
    const int r = slot_index(m, slot);
    for (int s = 0; s < kRoomMaxSources; ++s)
        if (room_pair* p = m.pair(r, s)) p->dirty = 1;
}

void room_set_dimensions(room_model* model, const float size[3]) {
    if (store_if_changed(model->size, size, 3)) mark_every_pair(*model);
}

void room_set_wall_absorption(room_model* model, const float* absorption) {
    if (store_if_changed(model->absorption.data(), absorption, model->nBands * kRoomWalls)) mark_every_pair(*model);
}

void room_update_echograms(room_model* model, int maxOrder, float maxTime) {
    room_model& m = *model;
    // Advances even when no pair has changed, because the renderer compares this serial to append
    // each source's block once, however many receivers render it.
    ++m.block_serial;
    for (int r = 0; r < kRoomMaxReceivers; ++r) {
        if (m.receivers[r].id < 0) continue;
        for (int s = 0; s < kRoomMaxSources; ++s)
            if (m.sources[s].id >= 0 && m.pair(r, s) != nullptr) update_pair(m, r, s, maxOrder, maxTime);
    }
}
