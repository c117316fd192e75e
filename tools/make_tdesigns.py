"""Makes the spherical t-design tables.

    python3 tools/make_tdesigns.py degrees   # writes src/data/tdesigns.cpp    (degrees 1 to 21)
    python3 tools/make_tdesigns.py 480       # writes src/data/tdesign480.cpp  (degree 30)
    python3 tools/make_tdesigns.py 5100      # writes src/data/tdesign5100.cpp (degree 100)

A design is a union of orbits of a rotation group (or of antipodal pairs). The mean of a harmonic over such a set
is the mean of its group average over the orbit representatives, so only the harmonics that the group leaves
invariant need to vanish: far fewer equations than points. Representatives start at random, are spread by
repulsion, and Levenberg-Marquardt drives the invariant harmonic means to zero; a start that stalls is replaced.
Degrees 1 to 4 and 6 are the classical sets, written as they stand.
"""

import os
import sys
import time

import numpy as np

import sphere

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Degree -> (group, orbit count). Tetrahedral orbits hold 12 points, octahedral 24, icosahedral 60, antipodal 2.
PLANS = {
    8: ("tetrahedral", 3), 9: ("tetrahedral", 4), 10: ("tetrahedral", 5), 11: ("antipodal", 35),
    12: ("tetrahedral", 7), 13: ("antipodal", 47), 14: ("tetrahedral", 9), 15: ("tetrahedral", 10),
    16: ("tetrahedral", 12), 17: ("tetrahedral", 13), 18: ("tetrahedral", 15), 19: ("tetrahedral", 17),
    20: ("tetrahedral", 18), 21: ("tetrahedral", 20), 30: ("octahedral", 20), 100: ("icosahedral", 85),
}
GROUPS = {
    "tetrahedral": sphere.tetrahedral_group, "octahedral": sphere.octahedral_group,
    "icosahedral": sphere.icosahedral_group, "antipodal": sphere.antipodal_group,
}

# The classical designs, kept digit for digit.
GIVEN = {
    1: [("0", "0"), ("180", "0")],
    2: [("45", "35.26439"), ("-45", "-35.26439"), ("135", "-35.26439"), ("-135", "35.26439")],
    3: [("0", "0"), ("180", "0"), ("90", "0"), ("-90", "0"), ("0", "90"), ("0", "-90")],
    4: [("0", "-31.717474"), ("-58.282524", "0"), ("-90", "58.282524"), ("0", "31.717474"),
        ("-121.717476", "0"), ("90", "-58.282524"), ("180", "-31.717474"), ("121.717476", "0"),
        ("90", "58.282524"), ("180", "31.717474"), ("58.282524", "0"), ("-90", "-58.282524")],
    6: [("26.001167", "15.464151"), ("-26.001167", "-15.464151"), ("17.108644", "-24.993704"),
        ("-17.108644", "24.993704"), ("153.99883", "-15.464151"), ("-153.99883", "15.464151"),
        ("162.89136", "24.993704"), ("-162.89136", "-24.993704"), ("72.89136", "24.993704"),
        ("107.10864", "-24.993704"), ("116.00117", "15.464151"), ("63.998833", "-15.464151"),
        ("-107.10864", "24.993704"), ("-72.89136", "-24.993704"), ("-63.998833", "15.464151"),
        ("-116.00117", "-15.464151"), ("32.25446", "60.025383"), ("-147.74554", "60.025383"),
        ("-57.74554", "60.025383"), ("122.25446", "60.025383"), ("-32.25446", "-60.025383"),
        ("147.74554", "-60.025383"), ("57.74554", "-60.025383"), ("-122.25446", "-60.025383")],
}
POINTS = [0, 2, 4, 6, 12, 12, 24, 24, 36, 48, 60, 70, 84, 94, 108, 120, 144, 156, 180, 204, 216, 240]

TOLERANCE = 1e-11       # norm of the invariant harmonic means
MIN_SEPARATION_DEG = 1.0  # reject sets whose points crowd together
FD_STEP = 1e-6


def invariant_bases(group, degree, rng):
    """Per degree n, an orthonormal basis [2n+1][d_n] of the harmonics of degree n that the group leaves alone.

    Averaging over the group projects onto them: mean_g Y(g x) = M Y(x), M = B B^T."""
    samples = rng.normal(size=(3 * (2 * degree + 1), 3))
    y = sphere.sh_n3d(degree, samples)
    averaged = np.zeros_like(y)
    for g in group:
        averaged += sphere.sh_n3d(degree, samples @ g.T)
    averaged /= len(group)
    bases = []
    for n in range(1, degree + 1):
        rows = slice(n * n, (n + 1) ** 2)
        m = averaged[rows] @ np.linalg.pinv(y[rows])
        w, v = np.linalg.eigh((m + m.T) / 2)
        bases.append((rows, v[:, w > 0.5]))
    return bases


def invariant_means(bases, degree, xyz):
    """The invariant harmonic components at each point: array [equations][points]."""
    y = sphere.sh_n3d(degree, xyz)
    return np.vstack([b.T @ y[rows] for rows, b in bases])


def tangent_frames(xyz):
    helper = np.where(np.abs(xyz[:, 2:3]) < 0.9, [[0.0, 0, 1]], [[1.0, 0, 0]])
    e1 = np.cross(xyz, helper)
    e1 /= np.linalg.norm(e1, axis=1, keepdims=True)
    return e1, np.cross(xyz, e1)


def normalise(v):
    return v / np.linalg.norm(v, axis=1, keepdims=True)


def spread(group, reps, steps=30):
    """Pushes the representatives apart by the Coulomb force of the whole set."""
    for _ in range(steps):
        full = np.concatenate([reps @ g.T for g in group])
        diff = reps[:, None, :] - full[None, :, :]
        dist = np.linalg.norm(diff, axis=2)
        dist[dist < 1e-9] = np.inf
        force = (diff / dist[..., None] ** 3).sum(axis=1)
        force -= (force * reps).sum(axis=1, keepdims=True) * reps
        scale = 0.1 / (np.abs(force).max() * np.sqrt(len(full)))
        reps = normalise(reps + scale * force)
    return reps


def levenberg_marquardt(bases, degree, reps, iterations=300):
    lam = 1e-3
    r = invariant_means(bases, degree, reps).mean(axis=1)
    cost = r @ r
    for _ in range(iterations):
        if np.sqrt(cost) < TOLERANCE:
            break
        e1, e2 = tangent_frames(reps)
        cols = []
        for e in (e1, e2):
            plus = invariant_means(bases, degree, normalise(reps + FD_STEP * e))
            minus = invariant_means(bases, degree, normalise(reps - FD_STEP * e))
            cols.append((plus - minus) / (2 * FD_STEP * len(reps)))
        jac = np.hstack(cols)
        jtj, jtr = jac.T @ jac, jac.T @ r
        while True:
            step = np.linalg.solve(jtj + lam * (np.diag(np.diag(jtj)) + 1e-12 * np.eye(len(jtj))), -jtr)
            k = len(reps)
            trial = normalise(reps + step[:k, None] * e1 + step[k:, None] * e2)
            r_trial = invariant_means(bases, degree, trial).mean(axis=1)
            if r_trial @ r_trial < cost:
                reps, r, cost = trial, r_trial, r_trial @ r_trial
                lam = max(lam / 3, 1e-12)
                break
            lam *= 4
            if lam > 1e8:
                return reps, np.sqrt(cost)
    return reps, np.sqrt(cost)


def min_separation_deg(xyz):
    dots = np.clip(xyz @ xyz.T, -1, 1)
    np.fill_diagonal(dots, -1)
    return np.degrees(np.arccos(dots.max()))


def solve(degree, seed):
    kind, orbits = PLANS[degree]
    group = GROUPS[kind]()
    rng = np.random.default_rng(seed)
    bases = invariant_bases(group, degree, rng)
    equations = sum(b.shape[1] for _, b in bases)
    for attempt in range(1, 200):
        start = time.time()
        reps = spread(group, normalise(rng.normal(size=(orbits, 3))))
        reps, residual = levenberg_marquardt(bases, degree, reps)
        full = np.concatenate([reps @ g.T for g in group])
        separation = min_separation_deg(full)
        print(f"degree {degree}: try {attempt}, {equations} equations in {2 * orbits} unknowns, "
              f"residual {residual:.2e}, separation {separation:.2f} deg, {time.time() - start:.1f} s",
              file=sys.stderr)
        if residual < TOLERANCE and separation > MIN_SEPARATION_DEG:
            # Orbit by orbit, so that every representative is followed by its images.
            return np.concatenate([np.stack([g @ x for g in group]) for x in reps])
    raise RuntimeError(f"no design of degree {degree}")


def worst_mean(degree, xyz):
    return np.abs(sphere.sh_n3d(degree, xyz)[1:].mean(axis=1)).max()


def write_table(path, command, body):
    with open(os.path.join(ROOT, path), "w") as out:
        out.write(f"// Generated by: {command}\n")
        out.write("// Spherical t-designs: the mean of every harmonic of degree 1 to t over the set is zero.\n")
        out.write('#include "data/direction_grids.h"\n\n')
        body(out)


def make_degrees():
    tables = {}
    for t in range(1, 22):
        if t in GIVEN:
            tables[t] = ("given", GIVEN[t])
        elif t in PLANS:
            xyz = solve(t, seed=1000 + t)
            assert len(xyz) == POINTS[t]
            print(f"degree {t}: worst harmonic mean {worst_mean(t, xyz):.2e}", file=sys.stderr)
            tables[t] = ("solved", sphere.xyz_to_dirs(xyz))

    def body(out):
        for t, (kind, rows) in tables.items():
            if kind == "given":
                sphere.write_dirs(out, f"tdesign_deg{t}", None, given_rows=rows)
            else:
                sphere.write_dirs(out, f"tdesign_deg{t}", rows)
            out.write("\n")
        # Degrees 5 and 7 share the sets of degrees 4 and 6, which are designs of the higher degree.
        names = ["nullptr"] + [f"tdesign_deg{t}[0]" for t in range(1, 22)]
        names[5], names[7] = names[4], names[6]
        out.write("const std::array<const float*, kTdesignMaxDegree + 1> tdesign_dirs_deg_table = {\n")
        for name in names:
            out.write(f"    {name},\n")
        out.write("};\n")

    write_table("src/data/tdesigns.cpp", "python3 tools/make_tdesigns.py degrees", body)


def make_large(points):
    degree = {480: 30, 5100: 100}[points]
    xyz = solve(degree, seed=points)
    assert len(xyz) == points
    print(f"degree {degree}: worst harmonic mean {worst_mean(degree, xyz):.2e}", file=sys.stderr)
    write_table(f"src/data/tdesign{points}.cpp", f"python3 tools/make_tdesigns.py {points}",
                lambda out: sphere.write_dirs(out, f"tdesign{points}_dirs_deg", sphere.xyz_to_dirs(xyz)))


if __name__ == "__main__":
    which = sys.argv[1] if len(sys.argv) > 1 else ""
    if which == "degrees":
        make_degrees()
    elif which in ("480", "5100"):
        make_large(int(which))
    else:
        sys.exit(__doc__)
