#include "modules/room/echogram.h"

#include <memory>

void echogram_create(echogram** e, int hasRenderArrays) {
    auto made = std::make_unique<echogram>();
    made->has_render_arrays = hasRenderArrays != 0;
    *e = made.release();
}

void echogram_destroy(echogram** e) {
    if (e == nullptr) return;
    delete *e;
    *e = nullptr;
}

// While its arrays change the echogram holds nothing, so that memory running out on the way leaves it empty
// and whole rather than with counts that its arrays do not cover.
void echogram_resize(echogram* e, int n, int nCh) {
    if (e->n == n && e->nCh == nCh) return;
    const size_t count = static_cast<size_t>(n);
    e->n = 0;
    e->nCh = 0;
    e->taps_for = -1;
    e->value.resize(count * static_cast<size_t>(nCh));
    e->time.resize(count);
    e->order.resize(count * 3);
    e->coords.resize(count * 3);
    e->sort_index.resize(count);
    if (e->has_render_arrays) {
        e->delay.resize(count);
        e->fraction.resize(count);
        e->weights.resize(count * 3);
    }
    e->n = n;
    e->nCh = nCh;
}

void echogram_copy(const echogram* src, echogram* dst) {
    if (src == dst) return;
    echogram_resize(dst, src->n, src->nCh);
    dst->value.assign(src->value.begin(), src->value.end());
    dst->time.assign(src->time.begin(), src->time.end());
    dst->order.assign(src->order.begin(), src->order.end());
    dst->coords.assign(src->coords.begin(), src->coords.end());
    dst->sort_index.assign(src->sort_index.begin(), src->sort_index.end());
    dst->taps_for = -1;
}
