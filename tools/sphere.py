"""Shared helpers of the direction-grid generators: real N3D spherical harmonics, rotation groups,
conversions between unit vectors and (azimuth, elevation) degrees, and the C++ table writer."""

import itertools

import numpy as np

import float_literals


def dirs_to_xyz(dirs_deg):
    """(azimuth, elevation) degree pairs to unit vectors (cos el cos az, cos el sin az, sin el)."""
    d = np.radians(np.asarray(dirs_deg, dtype=float))
    az, el = d[:, 0], d[:, 1]
    return np.stack([np.cos(el) * np.cos(az), np.cos(el) * np.sin(az), np.sin(el)], axis=1)


def xyz_to_dirs(xyz):
    """Unit vectors to (azimuth, elevation) degree pairs, azimuth in (-180, 180]."""
    xyz = np.asarray(xyz, dtype=float)
    xyz = xyz / np.linalg.norm(xyz, axis=1, keepdims=True)
    az = np.degrees(np.arctan2(xyz[:, 1], xyz[:, 0]))
    el = np.degrees(np.arcsin(np.clip(xyz[:, 2], -1.0, 1.0)))
    return np.stack([az, el], axis=1)


def sh_n3d(order, xyz):
    """Real N3D harmonics without the Condon-Shortley phase, ACN rows: array [(order+1)^2][points].

    Fully normalised Legendre recurrences keep degree 100 and beyond stable in double precision."""
    xyz = np.atleast_2d(np.asarray(xyz, dtype=float))
    xyz = xyz / np.linalg.norm(xyz, axis=1, keepdims=True)
    z = xyz[:, 2]
    s = np.hypot(xyz[:, 0], xyz[:, 1])
    phi = np.arctan2(xyz[:, 1], xyz[:, 0])
    y = np.zeros(((order + 1) ** 2, len(z)))
    pmm = np.ones_like(z)
    for m in range(order + 1):
        if m > 0:
            pmm = pmm * np.sqrt((2 * m + 1) / (2 * m)) * s
        c = np.sqrt(2.0) * np.cos(m * phi) if m > 0 else np.ones_like(z)
        sn = np.sqrt(2.0) * np.sin(m * phi)
        p_prev, p = None, pmm
        for n in range(m, order + 1):
            if n == m + 1:
                p_prev, p = p, np.sqrt(2 * m + 3) * z * pmm
            elif n > m + 1:
                a = np.sqrt((4 * n * n - 1) / (n * n - m * m))
                b = np.sqrt(((n - 1) ** 2 - m * m) / (4 * (n - 1) ** 2 - 1))
                p_prev, p = p, a * (z * p - b * p_prev)
            y[n * n + n + m] = p * c
            if m > 0:
                y[n * n + n - m] = p * sn
    return y


def _close_group(generators):
    """All products of the generators, as 3x3 rotation matrices."""
    elements = [np.eye(3)]
    frontier = [np.eye(3)]
    while frontier:
        fresh = []
        for g in frontier:
            for h in generators:
                p = h @ g
                if not any(np.allclose(p, e, atol=1e-9) for e in elements):
                    elements.append(p)
                    fresh.append(p)
        frontier = fresh
    return np.array(elements)


def tetrahedral_group():
    """The 12 rotations of a tetrahedron whose 2-fold axes are the coordinate axes."""
    cycle = np.array([[0.0, 0, 1], [1, 0, 0], [0, 1, 0]])
    return _close_group([cycle, np.diag([1.0, -1, -1])])


def octahedral_group():
    """The 24 signed permutation matrices of determinant +1."""
    out = []
    for perm in itertools.permutations(range(3)):
        for signs in itertools.product([1.0, -1.0], repeat=3):
            m = np.zeros((3, 3))
            for row, col in enumerate(perm):
                m[row, col] = signs[row]
            if np.linalg.det(m) > 0:
                out.append(m)
    return np.array(out)


def _axis_rotation(axis, angle):
    k = np.asarray(axis, dtype=float) / np.linalg.norm(axis)
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(angle) * kx + (1 - np.cos(angle)) * kx @ kx


def icosahedral_group():
    """The 60 rotations of the icosahedron with vertices at the cyclic permutations of (0, +-1, +-golden)."""
    golden = (1 + np.sqrt(5)) / 2
    five = _axis_rotation([0, 1, golden], 2 * np.pi / 5)
    three = _axis_rotation([1, 1, 1], 2 * np.pi / 3)
    return _close_group([five, three])


def antipodal_group():
    return np.array([np.eye(3), -np.eye(3)])


def write_dirs(out, name, dirs, given_rows=None):
    """A `const float name[n][2]` table of (azimuth, elevation) rows. Rows given as text keep their digits."""
    if given_rows is not None:
        items = [f"{{{a},{e}}}," for a, e in given_rows]
    else:
        items = [item for row in dirs for item in float_literals.braced(row)]
    count = len(given_rows) if given_rows is not None else len(dirs)
    out.write(f"const float {name}[{count}][2] = {{\n{float_literals.rows_of_items(items)}\n}};\n")
