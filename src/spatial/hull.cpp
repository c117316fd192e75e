#include "spatial/hull.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/random.h"

namespace {

constexpr int kMaxDimensions = 5;
constexpr double kJitterScale = 1e-7 / platform::kRandomMax;
constexpr double kSpanStart = 2.23e13;

// The vertices of a ridge, sorted, padded with -1.
using RidgeKey = std::array<int, kMaxDimensions - 1>;

template <typename T>
T* copy_to_heap(const std::vector<T>& values) {
    if (values.empty()) return nullptr;
    T* block = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, values.data(), values.size() * sizeof(T));
    return block;
}

void jitter(std::vector<double>& coordinates) {
    for (double& c : coordinates) c += platform::random15() * kJitterScale;
}

// The incremental build over jittered points double[n][d]. Faces keep their creation order; a removed
// face stays in the arrays, marked dead, until the next compaction. Each face knows its neighbour
// across each of its ridges (the ridge that leaves out the vertex in that slot), so that the horizon
// and the new faces' neighbours are found without a search.
class HullBuilder {
public:
    HullBuilder(std::vector<double> points, int n, int d) : points_(std::move(points)), n_(n), d_(d) {}

    bool build() {
        add_initial_simplex();
        for (int p : insertion_order())
            if (!insert(p)) return false;
        return true;
    }

    void take(int** faces, double** normals, double** offsets, int* nF) {
        compact();
        *nF = static_cast<int>(offsets_.size());
        *faces = copy_to_heap(faces_);
        if (normals) *normals = copy_to_heap(normals_);
        if (offsets) *offsets = copy_to_heap(offsets_);
    }

private:
    struct HorizonRidge {
        int face;  // the face beyond the horizon
        int slot;  // its slot that faces the visible region
        int vertices[kMaxDimensions - 1];
    };

    const double* point(int i) const { return points_.data() + static_cast<std::size_t>(i) * d_; }
    int* face(int f) { return faces_.data() + static_cast<std::size_t>(f) * d_; }
    double* normal(int f) { return normals_.data() + static_cast<std::size_t>(f) * d_; }
    int* neighbours(int f) { return adjacent_.data() + static_cast<std::size_t>(f) * d_; }

    double side(int f, const double* p) {
        const double* nrm = normal(f);
        double s = offsets_[f];
        for (int c = 0; c < d_; ++c) s += nrm[c] * p[c];
        return s;
    }

    // Determinant of the face's points and the point q, each with a trailing 1: negative when q lies on
    // the side that the face's normal points to.
    double orientation(int f, int q) {
        double m[(kMaxDimensions + 1) * (kMaxDimensions + 1)];
        const int size = d_ + 1;
        for (int r = 0; r < size; ++r) {
            const double* p = point(r < d_ ? face(f)[r] : q);
            for (int c = 0; c < d_; ++c) m[r * size + c] = p[c];
            m[r * size + d_] = 1.0;
        }
        return d_ == 3 ? hull_det4(m) : hull_det(m, size);
    }

    void flip(int f) {
        std::swap(face(f)[d_ - 2], face(f)[d_ - 1]);
        std::swap(neighbours(f)[d_ - 2], neighbours(f)[d_ - 1]);
        for (int c = 0; c < d_; ++c) normal(f)[c] = -normal(f)[c];
        offsets_[f] = -offsets_[f];
    }

    RidgeKey ridge_without(int f, int skip) {
        RidgeKey key;
        key.fill(-1);
        int at = 0;
        for (int k = 0; k < d_; ++k)
            if (k != skip) key[at++] = face(f)[k];
        for (int k = 1; k < at; ++k)  // insertion sort of at most four indices
            for (int j = k; j > 0 && key[j - 1] > key[j]; --j) std::swap(key[j - 1], key[j]);
        return key;
    }

    int add_face(const int* vertices) {
        const int f = static_cast<int>(offsets_.size());
        faces_.insert(faces_.end(), vertices, vertices + d_);
        normals_.resize(normals_.size() + d_);
        adjacent_.resize(adjacent_.size() + d_, -1);
        offsets_.push_back(0.0);
        alive_.push_back(1);
        if (d_ == 3) {
            hull_plane3(point(vertices[0]), point(vertices[1]), point(vertices[2]), normal(f), &offsets_[f]);
        } else {
            double corners[kMaxDimensions * kMaxDimensions];
            for (int k = 0; k < d_; ++k) std::copy(point(vertices[k]), point(vertices[k]) + d_, corners + k * d_);
            hull_hyperplane(corners, d_, normal(f), &offsets_[f]);
        }
        ++aliveCount_;
        return f;
    }

    // Pairs up the given faces' ridges that leave out a vertex other than `except` (all of them when it
    // is -1): equal ridges of two faces make them neighbours.
    void join(const std::vector<int>& faces, int except) {
        pending_.clear();
        for (int f : faces)
            for (int k = 0; k < d_; ++k)
                if (face(f)[k] != except) pending_.push_back({ridge_without(f, k), f, k});
        std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) { return a.key < b.key; });
        for (std::size_t i = 0; i + 1 < pending_.size(); ++i) {
            if (pending_[i].key != pending_[i + 1].key) continue;
            const bool pair = (i + 2 >= pending_.size() || pending_[i + 2].key != pending_[i].key) &&
                              (i == 0 || pending_[i - 1].key != pending_[i].key);
            if (pair) {
                neighbours(pending_[i].face)[pending_[i].slot] = pending_[i + 1].face;
                neighbours(pending_[i + 1].face)[pending_[i + 1].slot] = pending_[i].face;
            }
        }
    }

    void add_initial_simplex() {
        std::vector<int> simplex;
        for (int k = 0; k <= d_; ++k) {
            int vertices[kMaxDimensions];
            int at = 0;
            for (int v = 0; v <= d_; ++v)
                if (v != k) vertices[at++] = v;
            const int f = add_face(vertices);
            if (orientation(f, k) < 0.0) flip(f);
            simplex.push_back(f);
        }
        join(simplex, -1);
    }

    // The points after the first simplex, farthest from their centre first (in units of the span).
    std::vector<int> insertion_order() const {
        std::vector<double> low(d_, kSpanStart), high(d_, -kSpanStart), centre(d_, 0.0);
        for (int i = 0; i < n_; ++i)
            for (int c = 0; c < d_; ++c) {
                low[c] = std::min(low[c], point(i)[c]);
                high[c] = std::max(high[c], point(i)[c]);
            }
        const int rest = n_ - d_ - 1;
        for (int i = d_ + 1; i < n_; ++i)
            for (int c = 0; c < d_; ++c) centre[c] += point(i)[c] / rest;
        std::vector<hull_indexed_f64> keys;
        keys.reserve(rest);
        for (int i = d_ + 1; i < n_; ++i) {
            double key = 0.0;
            for (int c = 0; c < d_; ++c) {
                const double span = high[c] - low[c] > 0.0 ? high[c] - low[c] : 1.0;
                const double offset = (point(i)[c] - centre[c]) / span;
                key += offset * offset;
            }
            keys.push_back({key, i});
        }
        if (!keys.empty()) std::qsort(keys.data(), keys.size(), sizeof(hull_indexed_f64), hull_cmp_f64_desc);
        std::vector<int> order;
        order.reserve(rest);
        for (const auto& k : keys) order.push_back(k.index);
        return order;
    }

    bool insert(int p) {
        visible_.clear();
        const int total = static_cast<int>(offsets_.size());
        for (int f = 0; f < total; ++f)
            if (alive_[f] && side(f, point(p)) > 0.0) visible_.push_back(f);
        if (visible_.empty()) return true;
        for (int f : visible_) alive_[f] = 2;  // visible, for the horizon search

        // For each visible face in order, the faces beyond it in order, each with the shared ridge in
        // the order its vertices stand in that face.
        horizon_.clear();
        for (int v : visible_) {
            int beyond[kMaxDimensions];
            int count = 0;
            for (int k = 0; k < d_; ++k) {
                const int f = neighbours(v)[k];
                if (f >= 0 && alive_[f] == 1 && std::find(beyond, beyond + count, f) == beyond + count)
                    beyond[count++] = f;
            }
            for (int k = 1; k < count; ++k)  // insertion sort of at most five faces
                for (int j = k; j > 0 && beyond[j - 1] > beyond[j]; --j) std::swap(beyond[j - 1], beyond[j]);
            for (int k = 0; k < count; ++k) append_shared_ridge(beyond[k], v);
        }

        for (int f : visible_) alive_[f] = 0;
        aliveCount_ -= static_cast<int>(visible_.size());
        created_.clear();
        for (const HorizonRidge& h : horizon_) {
            if (aliveCount_ >= kHullMaxFaces) return false;
            int vertices[kMaxDimensions];
            std::copy(h.vertices, h.vertices + d_ - 1, vertices);
            vertices[d_ - 1] = p;
            const int f = add_face(vertices);
            neighbours(f)[d_ - 1] = h.face;  // across the horizon ridge, which leaves out p
            neighbours(h.face)[h.slot] = f;
            orient_new_face(f);
            created_.push_back(f);
        }
        join(created_, p);
        if (static_cast<int>(offsets_.size()) > 2 * aliveCount_ + 1024) compact();
        return true;
    }

    // The vertices that the face f beyond the horizon shares with the visible face v, in f's order,
    // when they are exactly a ridge.
    void append_shared_ridge(int f, int v) {
        HorizonRidge h{f, -1, {}};
        int count = 0;
        const int* fv = face(f);
        const int* vv = face(v);
        for (int k = 0; k < d_; ++k) {
            if (std::find(vv, vv + d_, fv[k]) != vv + d_) {
                if (count < d_ - 1) h.vertices[count] = fv[k];
                ++count;
            } else {
                h.slot = k;
            }
        }
        if (count == d_ - 1) horizon_.push_back(h);
    }

    // The reference is the lowest-numbered point off the face with a non-zero determinant: one of the
    // first simplex's points, which stay inside the hull.
    void orient_new_face(int f) {
        const int* fv = face(f);
        for (int q = 0; q < n_; ++q) {
            if (std::find(fv, fv + d_, q) != fv + d_) continue;
            const double det = orientation(f, q);
            if (det == 0.0) continue;
            if (det < 0.0) flip(f);
            return;
        }
    }

    void compact() {
        const int total = static_cast<int>(offsets_.size());
        std::vector<int> renumbered(total, -1);
        int kept = 0;
        for (int f = 0; f < total; ++f)
            if (alive_[f]) renumbered[f] = kept++;
        for (int f = 0; f < total; ++f) {
            const int to = renumbered[f];
            if (to < 0) continue;
            for (int k = 0; k < d_; ++k) {
                const int neighbour = neighbours(f)[k];
                neighbours(to)[k] = neighbour >= 0 ? renumbered[neighbour] : -1;
            }
            if (to == f) continue;
            std::copy(face(f), face(f) + d_, face(to));
            std::copy(normal(f), normal(f) + d_, normal(to));
            offsets_[to] = offsets_[f];
        }
        faces_.resize(static_cast<std::size_t>(kept) * d_);
        normals_.resize(static_cast<std::size_t>(kept) * d_);
        adjacent_.resize(static_cast<std::size_t>(kept) * d_);
        offsets_.resize(kept);
        alive_.assign(kept, 1);
    }

    struct Pending {
        RidgeKey key;
        int face;
        int slot;
    };

    std::vector<double> points_;
    int n_;
    int d_;
    std::vector<int> faces_;
    std::vector<double> normals_;
    std::vector<double> offsets_;
    std::vector<int> adjacent_;  // [face][slot]: the face across the ridge without that slot's vertex
    std::vector<char> alive_;    // 0 removed, 1 on the hull, 2 visible from the point being inserted
    int aliveCount_ = 0;
    std::vector<int> visible_;
    std::vector<HorizonRidge> horizon_;
    std::vector<int> created_;
    std::vector<Pending> pending_;
};

void clear_outputs(int** faces, double** normals, double** offsets, int* nF) {
    *faces = nullptr;
    if (normals) *normals = nullptr;
    if (offsets) *offsets = nullptr;
    *nF = 0;
}

bool all_finite(const double* points, std::size_t count) {
    return std::all_of(points, points + count, [](double c) { return std::isfinite(c); });
}

void build_hull(const double* points, int n, int d, int** faces, double** normals, double** offsets, int* nF) {
    clear_outputs(faces, normals, offsets, nF);
    if (!points || d < 2 || d > kMaxDimensions || n <= d) return;
    const std::size_t count = static_cast<std::size_t>(n) * d;
    if (!all_finite(points, count)) return;
    std::vector<double> jittered(points, points + count);
    jitter(jittered);
    HullBuilder builder(std::move(jittered), n, d);
    if (builder.build()) builder.take(faces, normals, offsets, nF);
}

}  // namespace

void hull_3d(const double* points, int n, int** faces, double** normals, double** offsets, int* nF) {
    build_hull(points, n, 3, faces, normals, offsets, nF);
}

void hull_3d_float(const float* points, int n, int** faces, int* nF) {
    if (!points || n < 4) {
        clear_outputs(faces, nullptr, nullptr, nF);
        return;
    }
    const std::vector<double> widened(points, points + static_cast<std::size_t>(n) * 3);
    hull_3d(widened.data(), n, faces, nullptr, nullptr, nF);
}

void hull_nd(const double* points, int n, int d, int** faces, double** normals, double** offsets, int* nF) {
    build_hull(points, n, d, faces, normals, offsets, nF);
}

void hull_nd_float(const float* points, int n, int d, int** faces, int* nF) {
    if (!points || d < 2 || d > kMaxDimensions || n <= d) {
        clear_outputs(faces, nullptr, nullptr, nF);
        return;
    }
    const std::vector<double> widened(points, points + static_cast<std::size_t>(n) * d);
    hull_nd(widened.data(), n, d, faces, nullptr, nullptr, nF);
}
