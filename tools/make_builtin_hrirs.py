#!/usr/bin/python3
"""Makes src/data/builtin_hrirs.{h,cpp}: the built-in HRIR set, 836 directions x 2 ears x 256 taps at 48 kHz.

    python3 tools/make_builtin_hrirs.py MIT_KEMAR_normal_pinna.sofa

Source: the KEMAR measurements of W. G. Gardner and K. D. Martin, MIT Media Lab, 1994 (710 directions,
512 taps at 44.1 kHz, elevations -40 to +90 degrees), in the SOFA file that Debian ships with libmysofa1.

Steps: resample to 48 kHz; split every response into a delay (the arrival of its direct sound) and a delay-free
response; take the measured directions that lie on our grid as they are; interpolate the others from their
neighbours, delays and delay-free responses apart, so that no two arrivals comb; close the unmeasured cap below
-40 degrees along meridians towards a pole made of the -40 degree ring; shift all responses by one whole number
of taps, cut to 256 taps and normalise the set to a peak of 1.0.
"""

import os
import sys

import netCDF4
import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import float_literals  # noqa: E402

FS_IN = 44100
FS_OUT = 48000
TAPS = 256
FIRST_PEAK_TAP = 52  # where the earliest peak of the set lands
FADE_OUT_TAPS = 32  # half-Hann fade at the end of the window
FFT_LEN = 2048  # room for fractional shifts without wrap-around
ALIGNED_ONSET = 64.0  # samples: where delay-free responses sit in their buffer
UPSAMPLING = 16  # resolution of the delay estimate, fractions of a sample
ONSET_FRACTION = 0.1  # of the peak: where a response starts
LOWEST_MEASURED_ELEVATION = -40

# (elevation, count) of our rings, from the bottom pole up.
RINGS = [(-90, 1), (-80, 12), (-70, 24), (-60, 36), (-50, 45), (-40, 60), (-30, 60), (-20, 72), (-10, 72), (0, 72),
         (10, 72), (20, 72), (30, 60), (40, 60), (50, 45), (60, 36), (70, 24), (80, 12), (90, 1)]


def grid_directions():
    dirs = []
    for elevation, count in RINGS:
        for k in range(count):
            dirs.append((360.0 * k / count, float(elevation)))
    return np.array(dirs)


def load_measurements(path):
    data = netCDF4.Dataset(path)
    assert int(data["Data.SamplingRate"][0]) == FS_IN
    positions = np.array(data["SourcePosition"][:])[:, :2]
    hrirs = np.array(data["Data.IR"][:], dtype=np.float64)
    # Receiver 0 sits at +y, the ear that faces azimuth +90: our ear 0.
    assert np.array(data["ReceiverPosition"][:])[0, 1, 0] > 0
    return positions, hrirs


def resample(hrirs):
    padded = np.concatenate([hrirs, np.zeros(hrirs.shape[:-1] + (64,))], axis=-1)
    return signal.resample_poly(padded, FS_OUT // 300, FS_IN // 300, axis=-1)


def onset_delay(h):
    """Where the response first reaches ONSET_FRACTION of its peak, in fractions of a sample (band-limited
    upsampling): the arrival of the direct sound, steadier from one direction to the next than any peak."""
    envelope = np.abs(signal.resample(np.concatenate([h, np.zeros(FFT_LEN - len(h))]), FFT_LEN * UPSAMPLING))
    return float(np.argmax(envelope >= ONSET_FRACTION * envelope.max())) / UPSAMPLING


def shift(h, samples):
    """h delayed by a fractional number of samples (band-limited, circular in FFT_LEN)."""
    spectrum = np.fft.rfft(h, FFT_LEN)
    phase = np.exp(-2j * np.pi * np.fft.rfftfreq(FFT_LEN) * samples)
    phase[-1] = np.cos(np.pi * samples)  # the Nyquist bin stays real
    return np.fft.irfft(spectrum * phase, FFT_LEN)


class Response:
    """One ear's response as delay (samples), delay-free response (onset at ALIGNED_ONSET) and energy."""

    def __init__(self, delay, aligned, energy):
        self.delay, self.aligned, self.energy = delay, aligned, energy

    @staticmethod
    def split(h):
        delay = onset_delay(h)
        return Response(delay, shift(h, ALIGNED_ONSET - delay), float(np.sum(h * h)))

    @staticmethod
    def blend(parts):
        """Weighted mix of (weight, Response): delays and delay-free responses mix linearly, levels in decibels;
        the mix is rescaled to the mixed level, so that partly incoherent neighbours leave no dip."""
        delay = sum(w * r.delay for w, r in parts)
        energy = np.exp(sum(w * np.log(r.energy) for w, r in parts))
        aligned = sum(w * r.aligned for w, r in parts)
        aligned *= np.sqrt(energy / np.sum(aligned * aligned))
        return Response(delay, aligned, energy)

    def rescale(self, energy):
        self.aligned *= np.sqrt(energy / self.energy)
        self.energy = energy

    def joined(self):
        return shift(self.aligned, self.delay - ALIGNED_ONSET)


def ring_interpolator(positions, responses, elevation):
    """Responses at any azimuth of one measured ring, linear in azimuth between the two measured neighbours."""
    on_ring = np.where(np.isclose(positions[:, 1], elevation))[0]
    on_ring = on_ring[np.argsort(positions[on_ring, 0])]
    step = 360.0 / len(on_ring)
    assert np.allclose(positions[on_ring, 0], step * np.arange(len(on_ring)))

    def at(azimuth, ear):
        position = azimuth / step
        below = int(np.floor(position + 1e-9)) % len(on_ring)
        above = (below + 1) % len(on_ring)
        t = position - np.floor(position + 1e-9)
        if t < 1e-9:
            return responses[on_ring[below]][ear]
        return Response.blend([(1.0 - t, responses[on_ring[below]][ear]), (t, responses[on_ring[above]][ear])])

    return at, on_ring


def build_set(positions, measured):
    responses = [[Response.split(measured[m, ear]) for ear in range(2)] for m in range(len(measured))]
    lookup = {(round(az, 6), round(el, 6)): m for m, (az, el) in enumerate(positions)}
    lowest_ring, lowest_members = ring_interpolator(positions, responses, LOWEST_MEASURED_ELEVATION)
    top_ring, _ = ring_interpolator(positions, responses, -LOWEST_MEASURED_ELEVATION)
    # The bottom pole, which nothing measured: the mean of the lowest ring, equidistant from both ears.
    pole = [Response.blend([(1.0 / len(lowest_members), responses[m][ear]) for m in lowest_members])
            for ear in range(2)]
    for ear in range(2):
        pole[ear].rescale(np.mean([responses[m][ear].energy for m in lowest_members]))

    out, interpolated = [], []
    for index, (azimuth, elevation) in enumerate(grid_directions()):
        key = (round(azimuth, 6), round(elevation, 6))
        if key in lookup:
            out.append(np.pad(measured[lookup[key]], ((0, 0), (0, FFT_LEN - measured.shape[-1]))))
            continue
        if elevation == -LOWEST_MEASURED_ELEVATION:
            pair = [top_ring(azimuth, ear) for ear in range(2)]
        elif elevation == LOWEST_MEASURED_ELEVATION:
            pair = [lowest_ring(azimuth, ear) for ear in range(2)]
        elif elevation < LOWEST_MEASURED_ELEVATION:
            t = (LOWEST_MEASURED_ELEVATION - elevation) / (LOWEST_MEASURED_ELEVATION + 90.0)
            pair = [Response.blend([(1.0 - t, lowest_ring(azimuth, ear)), (t, pole[ear])]) for ear in range(2)]
        else:
            raise ValueError(f"direction {azimuth}, {elevation} has no source")
        interpolated.append(index)
        out.append([r.joined() for r in pair])
    return np.array(out), interpolated


def window(hrirs):
    peaks = np.argmax(np.abs(hrirs), axis=-1)
    lead = FIRST_PEAK_TAP - int(peaks.min())
    assert lead >= 0
    shifted = np.zeros(hrirs.shape[:-1] + (TAPS,))
    shifted[..., lead:] = hrirs[..., : TAPS - lead]
    fade = 0.5 * (1.0 + np.cos(np.pi * (np.arange(FADE_OUT_TAPS) + 0.5) / FADE_OUT_TAPS))
    shifted[..., TAPS - FADE_OUT_TAPS:] *= fade
    # The tail beyond the window holds this fraction of the set's energy.
    lost = np.sum(hrirs[..., TAPS - lead:] ** 2) / np.sum(hrirs ** 2)
    return shifted / np.abs(shifted).max(), lead, lost


def ring_slices():
    start = 0
    for elevation, count in RINGS:
        yield elevation, slice(start, start + count)
        start += count


def low_passed(h):
    # The interaural delay is read below 750 Hz, where the head diffracts and no pinna notch intervenes.
    sos = signal.butter(2, 750.0, fs=FS_OUT, output="sos")
    return signal.sosfilt(sos, h)


def interaural_delay_ms(pair):
    """Positive when ear 0 leads: the lag of the peak of the cross-correlation of the low-passed ears."""
    left, right = low_passed(pair[0]), low_passed(pair[1])
    correlation = np.correlate(right, left, mode="full")
    return (int(np.argmax(correlation)) - (len(left) - 1)) / FS_OUT * 1000.0


def ring_levels_db(hrirs):
    energy = np.sum(hrirs ** 2, axis=-1)
    return np.array([[10 * np.log10(np.mean(energy[s, ear])) for ear in range(2)] for _, s in ring_slices()])


def third_octave_levels_db(h):
    spectrum = np.abs(np.fft.rfft(h, FFT_LEN, axis=-1)) ** 2
    freqs = np.fft.rfftfreq(FFT_LEN, 1.0 / FS_OUT)
    centres = 300.0 * 2.0 ** (np.arange(0, 36) / 3.0)
    bands = [(freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6)) for c in centres[centres < 16000.0]]
    return np.stack([10 * np.log10(spectrum[..., b].mean(axis=-1)) for b in bands], axis=-1)


def deepest_dip_db(positions, measured, built):
    """How far an azimuth-interpolated response of the +-40 degree rings falls below both measured responses it
    was made from, in any third octave from 300 Hz to 16 kHz: two arrivals that comb would dip deeply."""
    worst = 0.0
    for index, (azimuth, elevation) in enumerate(grid_directions()):
        if abs(elevation) != -LOWEST_MEASURED_ELEVATION:
            continue
        on_ring = np.where(np.isclose(positions[:, 1], elevation))[0]
        on_ring = on_ring[np.argsort(positions[on_ring, 0])]
        position = azimuth / (360.0 / len(on_ring))
        below = int(np.floor(position + 1e-9))
        if position - below < 1e-9:
            continue
        sources = [on_ring[below % len(on_ring)], on_ring[(below + 1) % len(on_ring)]]
        floor = np.minimum(*[third_octave_levels_db(measured[m]) for m in sources])
        worst = min(worst, float(np.min(third_octave_levels_db(built[index]) - floor)))
    return worst


def meridian_steps_db(hrirs):
    """{elevation: the largest level difference between a direction of that ring and the nearest direction of the
    ring above}, over both ears."""
    energy_db = 10 * np.log10(np.sum(hrirs ** 2, axis=-1))
    dirs = grid_directions()
    slices = dict(ring_slices())
    steps = {}
    for elevation, ring in list(slices.items())[:-1]:
        upper = slices[elevation + 10]
        worst = 0.0
        for i in range(ring.start, ring.stop):
            gap = np.abs((dirs[upper, 0] - dirs[i, 0] + 180.0) % 360.0 - 180.0)
            j = upper.start + int(np.argmin(gap))
            worst = max(worst, float(np.max(np.abs(energy_db[i] - energy_db[j]))))
        steps[elevation] = worst
    return steps


def check(hrirs, dirs):
    assert hrirs.shape == (836, 2, TAPS)
    side = int(np.where((dirs[:, 0] == 90.0) & (dirs[:, 1] == 0.0))[0][0])
    energy = np.sum(hrirs[side] ** 2, axis=-1)
    delay = interaural_delay_ms(hrirs[side])
    assert energy[0] > energy[1], "a source at +90 must be louder in ear 0"
    assert 0.6 <= delay <= 0.8, f"interaural delay at +90 is {delay} ms"
    # The measured rings differ by up to 2.3 dB (30 to 40 degrees, mostly from 2 to 8 kHz); what this set adds,
    # the interpolated rings and the cap, must stay well inside that.
    steps = np.abs(np.diff(ring_levels_db(hrirs), axis=0))
    assert steps.max() < 3.0, f"ring level step of {steps.max()} dB"
    cap = steps[: len([r for r in RINGS if r[0] <= LOWEST_MEASURED_ELEVATION]) - 1]
    assert cap.max() < 0.5, f"level step of {cap.max()} dB in the unmeasured cap"
    # From one direction to its neighbour on the next ring, the cap changes no faster than the measured rings do.
    meridian = meridian_steps_db(hrirs)
    unmeasured = max(v for e, v in meridian.items() if e < LOWEST_MEASURED_ELEVATION)
    measured = max(v for e, v in meridian.items() if e >= -30 and abs(e) != 40 and e != 30)
    assert unmeasured <= measured, f"cap steps {unmeasured} dB from ring to ring, the measured rings {measured} dB"
    return delay, 10 * np.log10(energy[0] / energy[1]), steps.max(), unmeasured, measured


HEADER = """\
// Generated by: python3 tools/make_builtin_hrirs.py MIT_KEMAR_normal_pinna.sofa
#pragma once

// The built-in head-related impulse responses, the only set the binaural renderers use.
//
// Measured on a KEMAR dummy head by W. G. Gardner and K. D. Martin, MIT Media Lab, 1994
// ("HRTF Measurements of a KEMAR Dummy-Head Microphone"), resampled to 48 kHz and cut to 256 taps.
// The directions below -40 degrees elevation were not measured: they are interpolated towards a pole made
// from the -40 degree ring. The +-40 degree rings are interpolated in azimuth from 56 measured points each.
//
// Rings of constant elevation from -90 to +90 degrees in steps of 10, each starting at azimuth 0 and rising
// in equal steps (1, 12, 24, 36, 45, 60, 60, 72, 72, 72, 72, 72, 60, 60, 45, 36, 24, 12, 1 directions).
// Ear 0 is the left ear, the one facing azimuth +90. The set is normalised to a largest sample of 1.0;
// delays between ears and directions are those measured.

inline constexpr int builtin_hrir_count = 836;
inline constexpr int builtin_hrir_len = 256;
inline constexpr int builtin_hrir_fs = 48000;  // Hz

/// [direction][ear][tap], read-only.
extern const float builtin_hrirs[builtin_hrir_count][2][builtin_hrir_len];

/// [direction] = {azimuth, elevation} in degrees; azimuth 0..360 anticlockwise from the front, elevation
/// -90 (direction 0) to +90 (direction 835).
extern const float builtin_hrir_dirs[builtin_hrir_count][2];
"""


def write_sources(hrirs, dirs, folder):
    with open(os.path.join(folder, "builtin_hrirs.h"), "w") as f:
        f.write(HEADER)
    lines = ["// Generated by: python3 tools/make_builtin_hrirs.py MIT_KEMAR_normal_pinna.sofa",
             "// KEMAR measurements by W. G. Gardner and K. D. Martin, MIT Media Lab, 1994.",
             '#include "data/builtin_hrirs.h"', "",
             "const float builtin_hrir_dirs[builtin_hrir_count][2] = {"]
    for elevation, ring in ring_slices():
        lines.append(float_literals.rows_of_items([item for d in dirs[ring] for item in float_literals.braced(d)]))
    lines += ["};", "", "const float builtin_hrirs[builtin_hrir_count][2][builtin_hrir_len] = {"]
    for index, (pair, (azimuth, elevation)) in enumerate(zip(hrirs, dirs)):
        lines.append(f"// {index}: azimuth {azimuth:g}, elevation {elevation:g}")
        for ear in range(2):
            lines += ["{{" if ear == 0 else "},{", float_literals.rows(pair[ear], indent="")]
        lines.append("}},")
    lines.append("};")
    with open(os.path.join(folder, "builtin_hrirs.cpp"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    positions, measured = load_measurements(sys.argv[1])
    measured = resample(measured)
    built, interpolated = build_set(positions, measured)
    dip = deepest_dip_db(positions, measured, built)
    # Mixing the measured neighbours without aligning them first dips 7 dB here.
    assert dip > -3.0, f"an interpolated response dips {-dip} dB below both of its sources"
    hrirs, lead, lost = window(built)
    dirs = grid_directions()
    delay, level, step, cap_step, measured_step = check(hrirs, dirs)
    peaks = np.argmax(np.abs(hrirs), axis=-1)
    print(f"interaural delay at +90: {delay:.4f} ms, ear 0 louder by {level:.2f} dB")
    print(f"largest level step between rings: {step:.3f} dB")
    print(f"ring levels (dB, ear 0):", " ".join(f"{v:.2f}" for v in ring_levels_db(hrirs)[:, 0]))
    print(f"interpolated directions: {len(interpolated)}; on the +-40 degree rings none falls more than "
          f"{-dip:.2f} dB below both of its sources in any third octave")
    print(f"largest level step from a direction to its neighbour on the ring above: {cap_step:.2f} dB in the "
          f"cap, {measured_step:.2f} dB between measured rings")
    print(f"lead {lead} taps, peaks at taps {peaks.min()}..{peaks.max()}, energy beyond the window {lost:.2e}")
    write_sources(hrirs, dirs, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "data"))


if __name__ == "__main__":
    main()
