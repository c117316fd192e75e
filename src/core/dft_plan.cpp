#include "core/dft_plan.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <memory>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

// KissFFT takes its configuration in memory that we hand it, so each plan owns its tables in vectors.
// Its butterflies for prime factors above 5 allocate scratch on every call, so lengths with such factors go
// through Bluestein's chirp transform on a power-of-two KissFFT instead, and no transform allocates. The
// real transform of KissFFT needs an even length whose half has only the factors 2, 3 and 5; other real
// lengths go through the complex plan. KissFFT's inverse is unscaled, so the 1/N is applied here.

namespace {

static_assert(sizeof(kiss_fft_cpx) == sizeof(c32), "KissFFT complex values must be float pairs");

kiss_fft_cpx* as_kiss(c32* p) {
    return reinterpret_cast<kiss_fft_cpx*>(p);
}
const kiss_fft_cpx* as_kiss(const c32* p) {
    return reinterpret_cast<const kiss_fft_cpx*>(p);
}

/// A complex KissFFT configuration held in memory the plan owns.
class KissComplex {
public:
    KissComplex(int n, bool inverse) {
        std::size_t bytes = 0;
        kiss_fft_alloc(n, inverse ? 1 : 0, nullptr, &bytes);
        mem_.resize(bytes);
        cfg_ = kiss_fft_alloc(n, inverse ? 1 : 0, mem_.data(), &bytes);
    }
    void run(const c32* in, c32* out) const { kiss_fft(cfg_, as_kiss(in), as_kiss(out)); }

private:
    std::vector<char> mem_;
    kiss_fft_cfg cfg_ = nullptr;
};

class KissReal {
public:
    KissReal(int n, bool inverse) {
        std::size_t bytes = 0;
        kiss_fftr_alloc(n, inverse ? 1 : 0, nullptr, &bytes);
        mem_.resize(bytes);
        cfg_ = kiss_fftr_alloc(n, inverse ? 1 : 0, mem_.data(), &bytes);
    }
    void forward(const float* in, c32* out) const { kiss_fftr(cfg_, in, as_kiss(out)); }
    void inverse(const c32* in, float* out) const { kiss_fftri(cfg_, as_kiss(in), out); }

private:
    std::vector<char> mem_;
    kiss_fftr_cfg cfg_ = nullptr;
};

bool has_only_small_factors(int n) {
    for (int f : {2, 3, 5})
        while (n % f == 0) n /= f;
    return n == 1;
}

int pow2_at_least(int n) {
    int m = 1;
    while (m < n) m *= 2;
    return m;
}

/// Bluestein: X[k] = conj(w_k) sum_n (x_n conj(w_n)) w_(k-n) with the chirp w_n = e^(i pi n^2 / N), a
/// circular convolution of length M >= 2N - 1 done by power-of-two transforms.
class Bluestein {
public:
    explicit Bluestein(int n)
        : n_(n), m_(pow2_at_least(2 * n - 1)), fwd_(m_, false), inv_(m_, true), chirp_(n), kernel_(m_), a_(m_), b_(m_) {
        for (int i = 0; i < n; ++i) {
            // n^2 mod 2N in integers keeps the chirp exact for long transforms.
            const auto sq = static_cast<std::int64_t>(i) * i % (2 * static_cast<std::int64_t>(n));
            const double phase = std::numbers::pi * static_cast<double>(sq) / n;
            chirp_[i] = c32(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
        }
        std::vector<c32> w(m_, c32(0.0f, 0.0f));
        for (int i = 0; i < n; ++i) {
            w[i] = chirp_[i];
            if (i > 0) w[m_ - i] = chirp_[i];
        }
        fwd_.run(w.data(), kernel_.data());
        const float scale = 1.0f / static_cast<float>(m_);
        for (auto& v : kernel_) v *= scale;
    }

    /// Forward transform; the inverse is conj(forward(conj(x))).
    void run(const c32* in, c32* out, bool inverse) {
        for (int i = 0; i < n_; ++i) a_[i] = (inverse ? std::conj(in[i]) : in[i]) * std::conj(chirp_[i]);
        for (int i = n_; i < m_; ++i) a_[i] = c32(0.0f, 0.0f);
        fwd_.run(a_.data(), b_.data());
        for (int i = 0; i < m_; ++i) b_[i] *= kernel_[i];
        inv_.run(b_.data(), a_.data());
        for (int k = 0; k < n_; ++k) {
            const c32 v = a_[k] * std::conj(chirp_[k]);
            out[k] = inverse ? std::conj(v) : v;
        }
    }

private:
    int n_;
    int m_;
    KissComplex fwd_;
    KissComplex inv_;
    std::vector<c32> chirp_;
    std::vector<c32> kernel_;  // transform of the chirp, divided by M
    std::vector<c32> a_;
    std::vector<c32> b_;
};

}  // namespace

struct complex_dft_plan {
    explicit complex_dft_plan(int len) : n(len), direct(has_only_small_factors(len)) {
        if (direct) {
            fwd = std::make_unique<KissComplex>(len, false);
            inv = std::make_unique<KissComplex>(len, true);
        } else {
            chirp = std::make_unique<Bluestein>(len);
        }
    }
    void forward(const c32* in, c32* out) {
        if (direct)
            fwd->run(in, out);
        else
            chirp->run(in, out, false);
    }
    void inverse_unscaled(const c32* in, c32* out) {
        if (direct)
            inv->run(in, out);
        else
            chirp->run(in, out, true);
    }
    int n;
    bool direct;
    std::unique_ptr<KissComplex> fwd;
    std::unique_ptr<KissComplex> inv;
    std::unique_ptr<Bluestein> chirp;
};

struct real_dft_plan {
    explicit real_dft_plan(int len) : n(len), even(len % 2 == 0 && has_only_small_factors(len / 2)) {
        if (even) {
            fwd = std::make_unique<KissReal>(len, false);
            inv = std::make_unique<KissReal>(len, true);
        } else {
            odd = std::make_unique<complex_dft_plan>(len);
            work.resize(2 * static_cast<std::size_t>(len));
        }
    }
    int n;
    bool even;  // KissFFT's real transform serves this length
    std::unique_ptr<KissReal> fwd;
    std::unique_ptr<KissReal> inv;
    std::unique_ptr<complex_dft_plan> odd;  // other lengths: the complex transform of the real signal
    std::vector<c32> work;                  // other lengths: 2N complex scratch
};

void real_dft_create(real_dft_plan** plan, int n) {
    *plan = n >= 1 ? new real_dft_plan(n) : nullptr;
}

void real_dft_destroy(real_dft_plan** plan) {
    if (plan != nullptr) delete *plan;
}

void real_dft_forward(real_dft_plan* plan, const float* in, c32* out) {
    const int n = plan->n;
    if (plan->even) {
        plan->fwd->forward(in, out);
        return;
    }
    c32* x = plan->work.data();
    c32* spectrum = x + n;
    for (int i = 0; i < n; ++i) x[i] = c32(in[i], 0.0f);
    plan->odd->forward(x, spectrum);
    for (int k = 0; k <= n / 2; ++k) out[k] = spectrum[k];
    out[0].imag(0.0f);
    if (n % 2 == 0) out[n / 2].imag(0.0f);
}

void real_dft_backward(real_dft_plan* plan, const c32* in, float* out) {
    const int n = plan->n;
    const float scale = 1.0f / static_cast<float>(n);
    if (plan->even) {
        plan->inv->inverse(in, out);
        for (int i = 0; i < n; ++i) out[i] *= scale;
        return;
    }
    // Rebuild the Hermitian full spectrum; the imaginary parts of bin 0 and the Nyquist bin are ignored.
    c32* spectrum = plan->work.data();
    c32* x = spectrum + n;
    spectrum[0] = c32(in[0].real(), 0.0f);
    for (int k = 1; k <= n / 2; ++k) {
        spectrum[k] = in[k];
        spectrum[n - k] = std::conj(in[k]);
    }
    if (n % 2 == 0) spectrum[n / 2] = c32(in[n / 2].real(), 0.0f);
    plan->odd->inverse_unscaled(spectrum, x);
    for (int i = 0; i < n; ++i) out[i] = x[i].real() * scale;
}

void complex_dft_create(complex_dft_plan** plan, int n) {
    *plan = n >= 1 ? new complex_dft_plan(n) : nullptr;
}

void complex_dft_destroy(complex_dft_plan** plan) {
    if (plan != nullptr) delete *plan;
}

void complex_dft_forward(complex_dft_plan* plan, const c32* in, c32* out) {
    plan->forward(in, out);
}

void complex_dft_backward(complex_dft_plan* plan, const c32* in, c32* out) {
    plan->inverse_unscaled(in, out);
    const float scale = 1.0f / static_cast<float>(plan->n);
    for (int i = 0; i < plan->n; ++i) out[i] *= scale;
}

void fft_bin_freqs(int n, float fs, float* out) {
    for (int i = 0; i <= n / 2; ++i) out[i] = static_cast<float>(i) * fs / static_cast<float>(n);
}
