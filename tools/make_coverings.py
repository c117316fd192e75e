"""Makes the sphere-covering table for 4 to 64 points.

    python3 tools/make_coverings.py          # writes src/data/coverings.cpp

The covering radius of a set is the largest angle from a point of the sphere to its nearest set point; it is
reached at a vertex of the spherical Voronoi diagram, the circumcentre of a face of the convex hull, where
cos(radius) is the distance of the face plane from the centre. Minimising the radius is maximising the smallest
such distance, which sequential linear programming does: linearise every face distance in tangent moves of its
three vertices, take the move that raises the smallest within a trust region, keep it when the true radius fell.
Each size starts from random spread sets and from the best set of one point fewer with a point added in its
deepest hole, so no radius exceeds that of the size before it.
"""

import os
import sys

import numpy as np
from scipy.optimize import linprog
from scipy.spatial import ConvexHull

import sphere

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = range(4, 65)
RANDOM_STARTS = 16
ITERATIONS = 400


def normalise(v):
    return v / np.linalg.norm(v, axis=1, keepdims=True)


def oriented_faces(xyz):
    faces = ConvexHull(xyz).simplices.copy()
    a, b, c = xyz[faces[:, 0]], xyz[faces[:, 1]], xyz[faces[:, 2]]
    flip = np.einsum("ij,ij->i", a, np.cross(b, c)) < 0
    faces[flip, 1], faces[flip, 2] = faces[flip, 2], faces[flip, 1].copy()
    return faces


def face_distances(xyz, faces):
    """Distance of each face plane from the centre, det(a, b, c) / |(b - a) x (c - a)|, with its gradients."""
    a, b, c = xyz[faces[:, 0]], xyz[faces[:, 1]], xyz[faces[:, 2]]
    u = np.cross(a, b) + np.cross(b, c) + np.cross(c, a)
    un = np.linalg.norm(u, axis=1, keepdims=True)
    det = np.einsum("ij,ij->i", a, np.cross(b, c))[:, None]
    d = det[:, 0] / un[:, 0]
    grads = [np.cross(q, r) / un - det * np.cross(q - r, u) / un**3 for q, r in ((b, c), (c, a), (a, b))]
    return d, grads


def covering_radius_deg(xyz):
    d, _ = face_distances(xyz, oriented_faces(xyz))
    return np.degrees(np.arccos(np.clip(d.min(), -1, 1)))


def deepest_hole(xyz):
    faces = oriented_faces(xyz)
    d, _ = face_distances(xyz, faces)
    f = faces[np.argmin(d)]
    return normalise(np.cross(xyz[f[1]] - xyz[f[0]], xyz[f[2]] - xyz[f[0]])[None, :])


def tangent_frames(xyz):
    helper = np.where(np.abs(xyz[:, 2:3]) < 0.9, [[0.0, 0, 1]], [[1.0, 0, 0]])
    e1 = normalise(np.cross(xyz, helper))
    return e1, np.cross(xyz, e1)


def optimise(xyz):
    n = len(xyz)
    radius = covering_radius_deg(xyz)
    region = 0.05
    for _ in range(ITERATIONS):
        faces = oriented_faces(xyz)
        d, grads = face_distances(xyz, faces)
        e1, e2 = tangent_frames(xyz)
        # Variables: tangent moves (e1 then e2 for every point), then the smallest distance s; maximise s.
        rows = np.zeros((len(faces), 2 * n + 1))
        for corner in range(3):
            idx = faces[:, corner]
            g = grads[corner]
            np.add.at(rows, (np.arange(len(faces)), idx), -np.einsum("ij,ij->i", g, e1[idx]))
            np.add.at(rows, (np.arange(len(faces)), n + idx), -np.einsum("ij,ij->i", g, e2[idx]))
        rows[:, -1] = 1.0
        cost = np.zeros(2 * n + 1)
        cost[-1] = -1.0
        bounds = [(-region, region)] * (2 * n) + [(None, None)]
        lp = linprog(cost, A_ub=rows, b_ub=d, bounds=bounds, method="highs")
        if lp.status != 0:
            region /= 2
            continue
        step = lp.x[:-1]
        trial = normalise(xyz + step[:n, None] * e1 + step[n:, None] * e2)
        trial_radius = covering_radius_deg(trial)
        if trial_radius < radius - 1e-12:
            xyz, radius = trial, trial_radius
            region = min(region * 1.5, 0.2)
        else:
            region /= 2
        if region < 1e-9:
            break
    return xyz, radius


def spread_start(n, rng):
    xyz = normalise(rng.normal(size=(n, 3)))
    for _ in range(50):
        diff = xyz[:, None, :] - xyz[None, :, :]
        dist = np.linalg.norm(diff, axis=2)
        np.fill_diagonal(dist, np.inf)
        force = (diff / dist[..., None] ** 3).sum(axis=1)
        force -= (force * xyz).sum(axis=1, keepdims=True) * xyz
        xyz = normalise(xyz + 0.2 * force / (np.abs(force).max() * np.sqrt(n)))
    return xyz


def main():
    rng = np.random.default_rng(2024)
    best = {}
    for n in SIZES:
        starts = [spread_start(n, rng) for _ in range(RANDOM_STARTS)]
        if n - 1 in best:
            starts.append(np.vstack([best[n - 1], deepest_hole(best[n - 1])]))
        results = [optimise(s) for s in starts]
        radii = [r for _, r in results]
        best[n], radius = min(results, key=lambda item: item[1])
        print(f"{n} points: radius {radius:.4f} deg (starts {', '.join(f'{r:.3f}' for r in radii)})",
              file=sys.stderr, flush=True)
    with open(os.path.join(ROOT, "src/data/coverings.cpp"), "w") as out:
        out.write("// Generated by: python3 tools/make_coverings.py\n")
        out.write("// Sphere coverings: n directions with the smallest largest angle to the nearest of them.\n")
        out.write('#include "data/direction_grids.h"\n\n')
        for n in SIZES:
            sphere.write_dirs(out, f"covering_{n}", sphere.xyz_to_dirs(best[n]))
            out.write("\n")
        out.write("const std::array<const float*, kCoveringMaxPoints + 1> covering_dirs_deg_table = {\n")
        out.write("    nullptr,\n" * SIZES.start)
        for n in SIZES:
            out.write(f"    covering_{n}[0],\n")
        out.write("};\n")


if __name__ == "__main__":
    main()
