#!/usr/bin/env python3
"""Designs the low-pass prototypes of the hop-based filterbanks and writes them as C++ tables.

The linear-phase prototype is a sum of cosines over its 10240 taps, the low-delay one a sum of sines;
the coefficients are fitted by least squares to the reconstruction conditions of the folded DFT bank
(hop R = 128, 2R bins, window 10R), to the peak, and to the stop band from 1.5 band spacings on.
The random restarts are seeded, so the tables come out the same on every run.
"""
import os
import sys

import numpy as np
from scipy.optimize import least_squares

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from float_literals import rows  # noqa: E402

TAPS = 10240
HOP = 128
DECIM = 1024 // HOP
WIN = TAPS // DECIM  # 10 hops
LIN_SCALE = np.float32(2.0 / np.sqrt(np.float32(5.4876041)))
LD_SCALE = np.float32(2.0 / np.sqrt(np.float32(4.5445600)))
LD_PEAK = 2784
FFT_PAD = 64  # response grid of 1/64 band spacing
LIN_TERMS = 12
LD_TERMS = 40
# Stop-band weights, raised step by step from a fit of the reconstruction alone.
LIN_WEIGHTS = [0.0, 1.0, 10.0, 30.0]
LD_WEIGHTS = [0.0, 1.0, 3.0, 10.0]
LD_HALF_DB = -2.0  # response of the low-delay prototype at half a band spacing

rng = np.random.default_rng(20261229)
idx = np.arange(TAPS)


def cosine_prototype(a):
    k = np.arange(len(a))
    return np.cos(2 * np.pi * np.outer(idx - TAPS // 2, k) / TAPS) @ a


def sine_prototype(b):
    k = np.arange(1, len(b) + 1)
    return np.sin(np.pi * np.outer(idx, k) / TAPS) @ b


def lag_sums(h, f, lag_hops):
    """sum_j f[jR + k] h[jR + k + lag R] for every k, as one row per lag."""
    hs = h.reshape(10, HOP)
    fs = f.reshape(10, HOP)
    rows = []
    for lag in lag_hops:
        if lag >= 0:
            rows.append(np.sum(fs[: 10 - lag] * hs[lag:], axis=0))
        else:
            rows.append(np.sum(fs[-lag:] * hs[: 10 + lag], axis=0))
    return np.array(rows)


def response_db(w):
    spec = np.abs(np.fft.rfft(w, 2 * HOP * FFT_PAD))
    return 20 * np.log10(np.maximum(spec / spec[0], 1e-12))


def stop_residual(w, start):
    spec = np.abs(np.fft.rfft(w, 2 * HOP * FFT_PAD))
    return spec[int(start * FFT_PAD):] / spec[0]


def linear_windows(t):
    w = LIN_SCALE * t[::DECIM][::-1]
    return w, w


def low_delay_windows(t):
    g = LD_SCALE * t[::DECIM]
    return g[::-1], g  # analysis reversed, synthesis forward


def linear_residuals(a, stop_weight):
    t = cosine_prototype(a)
    h, f = linear_windows(t)
    sums = lag_sums(h, f, [0, 2, 4, 6, 8])
    sums[0] -= 1.0
    return np.concatenate([sums.ravel(), [30 * (t[TAPS // 2] - 1), 10 * t[0]],
                           stop_weight * stop_residual(h, 1.5)])


def low_delay_residuals(b, stop_weight):
    t = sine_prototype(b)
    h, f = low_delay_windows(t)
    # The odd-bin sign flip shifts the folded frame by R, so the aliasing lags are odd hops and the
    # wanted term sits at lag 5 (delay 4R).
    sums = lag_sums(h, f, [-9, -7, -5, -3, -1, 1, 3, 5, 7, 9])
    sums[7] -= 1.0
    dt = np.pi * np.arange(1, len(b) + 1) / TAPS
    slope = np.cos(np.pi * LD_PEAK * np.arange(1, len(b) + 1) / TAPS) @ (b * dt)
    spec = np.abs(np.fft.rfft(h, 2 * HOP * FFT_PAD))
    half = spec[FFT_PAD // 2] / spec[0] - 10 ** (LD_HALF_DB / 20)
    # The peak stays the largest tap: a flat top at LD_PEAK and nothing above 1.
    overshoot = 100 * np.maximum(t - 1, 0)[::DECIM]
    return np.concatenate([sums.ravel(), [30 * (t[LD_PEAK] - 1), 3e5 * slope, 3 * half], overshoot,
                           stop_weight * stop_residual(h, 1.5)])


def fit(residuals, x0, weights, tries):
    best = None
    for attempt in range(tries):
        x = x0 * (1 + (0.02 * rng.standard_normal(len(x0)) if attempt else 0))
        for sw in weights:
            x = least_squares(residuals, x, args=(sw,), method="lm", max_nfev=4000).x
        cost = np.sum(residuals(x, weights[-1]) ** 2)
        if best is None or cost < best[0]:
            best = (cost, x)
    return best[1]


def initial_linear(terms):
    x = (idx - TAPS // 2) / (2 * 1024)  # in units of 2R taps at R = 1024
    target = np.sinc(x) * np.kaiser(TAPS + 1, 9)[:TAPS]
    basis = np.cos(2 * np.pi * np.outer(idx - TAPS // 2, np.arange(terms)) / TAPS)
    return np.linalg.lstsq(basis, target, rcond=None)[0]


def initial_low_delay(terms):
    rise = np.clip(idx / LD_PEAK, 0, 1)
    x = (idx - LD_PEAK) / (2 * 1024)
    target = np.sinc(x * 0.9) * np.where(idx < LD_PEAK, np.sin(0.5 * np.pi * rise) ** 2,
                                         np.cos(0.5 * np.pi * np.clip((idx - LD_PEAK) / (TAPS - LD_PEAK), 0, 1)) ** 2)
    basis = np.sin(np.pi * np.outer(idx, np.arange(1, terms + 1)) / TAPS)
    return np.linalg.lstsq(basis, target, rcond=None)[0]


def reconstruction_db(h, f, lags, wanted_lag):
    sums = lag_sums(h, f, lags)
    sums[list(lags).index(wanted_lag)] -= 1.0
    return 10 * np.log10(np.sum(sums ** 2) / HOP)


def write_table(folder, name, values, what):
    text = "\n".join([
        "// Generated by: python3 tools/design_tfbank_prototypes.py",
        f"// {what}",
        '#include "data/tfbank_prototype.h"', "",
        f"const float {name}[{len(values)}] = {{", rows(values), "};", ""])
    with open(os.path.join(folder, f"{name}.cpp"), "w") as out:
        out.write(text)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "data")
    a = fit(linear_residuals, initial_linear(LIN_TERMS), LIN_WEIGHTS, 4)
    t = cosine_prototype(a).astype(np.float32)
    h, f = linear_windows(t.astype(np.float64))
    db = response_db(h)
    print("linear phase: reconstruction %.1f dB" % reconstruction_db(h, f, range(-8, 9, 2), 0))
    print("  response at 0.25..1.5:", [round(db[int(v * FFT_PAD)], 2) for v in (0.25, 0.5, 0.75, 1.0, 1.25, 1.5)],
          "worst from 1.5: %.1f" % db[int(1.5 * FFT_PAD):].max())
    b = fit(low_delay_residuals, initial_low_delay(LD_TERMS), LD_WEIGHTS, 2)
    tl = sine_prototype(b).astype(np.float32)
    h, f = low_delay_windows(tl.astype(np.float64))
    db = response_db(h)
    print("low delay: reconstruction %.1f dB" % reconstruction_db(h, f, range(-9, 10, 2), 5), "peak at", int(np.argmax(tl)))
    print("  response at 0.5, 1.0:", [round(db[int(v * FFT_PAD)], 2) for v in (0.5, 1.0)],
          "worst from 1.5: %.1f" % db[int(1.5 * FFT_PAD):].max())
    write_table(folder, "tfbank_prototype", t, "Linear-phase low-pass prototype of the filterbank, 10240 taps.")
    write_table(folder, "tfbank_prototype_low_delay", tl, "Low-delay low-pass prototype of the filterbank, 10240 taps.")


if __name__ == "__main__":
    main()
