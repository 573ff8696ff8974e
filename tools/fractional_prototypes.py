#!/usr/bin/python3
"""Generates engine/design/FractionalPrototypeTables.cpp: normalised low-pass prototypes for fractional slopes.

Key k is a low-pass with corner 1 rad/s whose magnitude falls at k/2 dB per octave. Keys 12n are the
Butterworth prototypes of order n. Every other key is a fit of |H(jw)|^2 = 1 / (1 + w^(k/6)) with a fixed
number of real poles, conjugate pole pairs and real zeros (the STRUCTURE table below), all poles in the left
half plane and all zeros real and negative, unity gain at DC.

The fit minimises the level error in dB over the part of 1e-4 .. 1e4 rad/s where the target lies above -60 dB
(that range covers every band the equaliser can reach: 10 Hz .. 30 kHz evaluated from 5 Hz to 96 kHz), first in
the least-squares sense and then towards the minimax error by iteratively reweighted least squares.

Deterministic: fixed starting points, fixed pseudo-random restarts (seeded), no dependence on timing.
Usage: /usr/bin/python3 tools/fractional_prototypes.py [output.cpp]   (default: engine/design/FractionalPrototypeTables.cpp)
Needs python3-numpy and python3-scipy. The build never runs this; it compiles the committed output.
"""

import math
import os
import sys

import numpy as np
from scipy.optimize import least_squares, minimize

W_LOW = 1e-4
W_HIGH = 1e4
FLOOR_DB = -60.0
BOUND_DB = 0.031
# Pairs keep Q above this, so that a stored pair never degenerates into a double real pole.
Q_MIN = 0.51

# (keys, real poles, conjugate pairs, real zeros)
STRUCTURE = [
    ([2, 4, 6, 7, 8, 9, 10, 11], 10, 0, 9),
    ([13, 14], 7, 0, 5),
    (range(15, 19), 4, 1, 4),
    (range(19, 24), 3, 1, 3),
    (range(25, 28), 4, 1, 3),
    (range(28, 36), 3, 1, 2),
    ([37, 38], 4, 1, 2),
    (range(39, 48), 2, 2, 2),
    (range(49, 53), 3, 2, 2),
    (range(53, 60), 2, 2, 1),
    (range(61, 69), 3, 2, 1),
    (range(69, 72), 1, 3, 1),
    (range(73, 84), 2, 3, 1),
    (range(85, 94), 3, 3, 1),
    ([94, 95], 1, 4, 1),
    (range(98, 107, 2), 2, 4, 1),
    (range(110, 119, 2), 1, 5, 1),
    (range(122, 131, 2), 2, 5, 1),
    ([134, 136, 140, 142], 3, 5, 1),
    ([138], 1, 6, 1),
    (range(146, 155, 2), 4, 5, 1),
    (range(158, 167, 2), 3, 6, 1),
    (range(170, 179, 2), 4, 6, 1),
    (range(182, 189, 2), 5, 6, 1),
    ([190], 3, 7, 1),
]


def structure_of(key):
    if key % 12 == 0:
        n = key // 12
        return (n % 2, n // 2, 0)
    for keys, r, c, z in STRUCTURE:
        if key in keys:
            return (r, c, z)
    return None


def all_keys():
    return [k for k in range(2, 97) if k not in (3, 5)] + list(range(98, 193, 2))


def target_db(key, w):
    return -10.0 * np.log10(1.0 + w ** (key / 6.0))


def fit_range(key):
    """The frequencies where the target lies above the -60 dB floor, bounded to the reachable range."""
    w60 = 10.0 ** (6.0 * 6.0 / key)  # w^(k/6) = 1e6
    return W_LOW, min(W_HIGH, w60)


class Model:
    def __init__(self, r, c, z):
        self.r, self.c, self.z = r, c, z

    def unpack(self, x):
        r, c, z = self.r, self.c, self.z
        x = np.clip(x, -60.0, 60.0)
        a = np.exp(x[:r])
        w0 = np.exp(x[r:r + c])
        q = Q_MIN + np.exp(x[r + c:r + 2 * c])
        b = np.exp(x[r + 2 * c:r + 2 * c + z])
        return a, w0, q, b

    def level_db(self, x, w):
        a, w0, q, b = self.unpack(x)
        w2 = w * w
        p = np.zeros_like(w)
        for ai in a:
            p -= np.log10(1.0 + w2 / (ai * ai))
        for wi, qi in zip(w0, q):
            u = w / wi
            p -= np.log10((1.0 - u * u) ** 2 + (u / qi) ** 2)
        for bi in b:
            p += np.log10(1.0 + w2 / (bi * bi))
        return 10.0 * p


def initial_guess(key, r, c, z, rng=None):
    """Complex pairs as a Butterworth core near 1 rad/s, real poles and zeros interleaved above the corner."""
    n_net = r + 2 * c - z
    lo, hi = fit_range(key)
    hi = max(hi * 1.5, 2.0)
    x = []
    # real poles: one near the corner when the core is odd, the rest spread with the zeros
    spread_poles = r
    core_real = []
    if (2 * c) < n_net and r > 0:
        core_real = [1.0]
        spread_poles -= 1
    # interleave: zero, pole, zero, pole ... over [lo', hi]
    count = spread_poles + z
    if key < 12:
        start = lo * 2.0
    else:
        start = 1.0
    pts = np.geomspace(start, hi, count + 1)[1:] if count > 0 else np.array([])
    if key < 12:
        pts = np.geomspace(lo * 2.3, hi * 0.9, count) if count > 0 else pts
    poles_spread, zeros_spread = [], []
    # Order: the lowest is a pole (the slope starts there), then alternate
    pi = zi = 0
    for i, v in enumerate(pts):
        take_pole = (i % 2 == 0 and pi < spread_poles) or zi >= z
        if take_pole:
            poles_spread.append(v)
            pi += 1
        else:
            zeros_spread.append(v)
            zi += 1
    a = core_real + poles_spread
    w0 = [1.0] * c
    qs = [0.5 / math.sin((2 * i - 1) * math.pi / (2 * max(2 * c, 2))) for i in range(1, c + 1)] if c else []
    qs = [max(qv, Q_MIN + 0.02) for qv in qs]
    x = list(np.log(a)) + list(np.log(w0)) + list(np.log(np.array(qs) - Q_MIN)) + list(np.log(zeros_spread))
    x = np.array(x, dtype=float)
    if rng is not None:
        x = x + rng.normal(0.0, 0.6, size=x.shape)
    return x


def fit_key(key, previous=None):
    """Least squares on the level in dB, a few Lawson reweightings, then the minimax problem solved directly
    (minimise t subject to |error| <= t on the grid). Restarts from seeded perturbations when the bound is missed."""
    r, c, z = structure_of(key)
    model = Model(r, c, z)
    lo, hi = fit_range(key)
    w = np.geomspace(lo, hi, 800)
    t = target_db(key, w)
    wcheck = np.geomspace(lo, hi, 8000)
    tcheck = target_db(key, wcheck)

    def peak_error(x):
        with np.errstate(all="ignore"):
            peak = float(np.abs(model.level_db(x, wcheck) - tcheck).max())
        return peak if math.isfinite(peak) else math.inf

    def solve(x0):
        weights = np.ones_like(w) / len(w)
        x = x0
        best = (math.inf, x0)
        with np.errstate(all="ignore"):
            for _ in range(20):
                res = least_squares(lambda v: np.sqrt(weights) * (model.level_db(v, w) - t), x, method="trf",
                                    x_scale="jac", xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=200)
                x = res.x
                e = np.abs(model.level_db(x, w) - t)
                if not np.all(np.isfinite(e)):
                    break
                if e.max() < best[0]:
                    best = (float(e.max()), np.clip(x, -60.0, 60.0))
                weights = weights * (e + 1e-6 * e.max())
                weights = weights / weights.sum()
            x = best[1]
            y0 = np.append(x, best[0])
            unit = np.zeros(len(y0))
            unit[-1] = 1.0
            constraints = [
                {"type": "ineq", "fun": lambda y: y[-1] - (model.level_db(y[:-1], w) - t)},
                {"type": "ineq", "fun": lambda y: y[-1] + (model.level_db(y[:-1], w) - t)},
            ]
            res = minimize(lambda y: y[-1], y0, jac=lambda y: unit, constraints=constraints, method="SLSQP",
                           options={"maxiter": 400, "ftol": 1e-13})
            candidates = [best[1]]
            if np.all(np.isfinite(res.x)):
                candidates.append(np.clip(res.x[:-1], -60.0, 60.0))
            errors = [peak_error(v) for v in candidates]
            i = int(np.argmin(errors))
            return errors[i], candidates[i]

    starts = []
    if previous is not None and len(previous) == r + 2 * c + z:
        starts.append(previous)
    starts.append(initial_guess(key, r, c, z))
    rng = np.random.default_rng(1000 + key)
    best = None
    attempt = 0
    while True:
        x0 = starts[attempt] if attempt < len(starts) else initial_guess(key, r, c, z, rng)
        result = solve(x0)
        if best is None or result[0] < best[0]:
            best = result
        attempt += 1
        if best[0] < BOUND_DB * 0.95 or attempt >= 30:
            break
    return model, best


def butterworth(n):
    poles = []
    for i in range(n):
        p = complex(math.cos(math.pi * (2 * i + n + 1) / (2 * n)), math.sin(math.pi * (2 * i + n + 1) / (2 * n)))
        if p.imag > 1e-12:
            poles.append(p)
        elif abs(p.imag) <= 1e-12:
            poles.append(complex(p.real, 0.0))
    return poles, []


def roots_of(model, x):
    a, w0, q, b = model.unpack(x)
    poles = [complex(-v, 0.0) for v in a]
    for wi, qi in zip(w0, q):
        re = -wi / (2.0 * qi)
        im = math.sqrt(max(wi * wi - re * re, 0.0))
        poles.append(complex(re, im))
    zeros = [complex(-v, 0.0) for v in b]
    return poles, zeros


def stored_error(key, poles, zeros):
    """The level error of the roots as stored (pairs counted with their conjugates), as the program sees them."""
    lo, hi = fit_range(key)
    w = np.geomspace(lo, hi, 8000)
    s = 1j * w
    h = np.ones_like(s)
    gain = 1.0
    for p in poles:
        group = [p, p.conjugate()] if p.imag > 0 else [p]
        for q in group:
            h = h / (s - q)
            gain *= abs(q)
    for z in zeros:
        h = h * (s - z)
        gain /= abs(z)
    level = 20.0 * np.log10(np.abs(h * gain))
    return float(np.abs(level - target_db(key, w)).max())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "engine", "design", "FractionalPrototypeTables.cpp")
    entries, all_poles, all_zeros = [], [], []
    previous = None
    worst = 0.0
    for key in all_keys():
        if key % 12 == 0:
            poles, zeros = butterworth(key // 12)
            peak = 0.0
        else:
            model, (peak, x) = fit_key(key, previous)
            previous = x if structure_of(key + 1) == structure_of(key) else None
            poles, zeros = roots_of(model, x)
            assert sum(1 for p in poles if p.imag > 0) == structure_of(key)[1], key
            peak = stored_error(key, poles, zeros)
            if peak > BOUND_DB:
                print(f"key {key}: {peak:.5f} dB is above the {BOUND_DB} dB bound", file=sys.stderr)
            worst = max(worst, peak)
        r, c, z = structure_of(key)
        assert len(poles) == r + c and len(zeros) == z, key
        entries.append((key, len(all_poles), len(poles), len(all_zeros), len(zeros), peak))
        all_poles += sorted(poles, key=abs)
        all_zeros += sorted(zeros, key=abs)
        print(f"key {key:3d}: {len(poles):2d} poles {len(zeros):2d} zeros  max error {peak:.5f} dB", file=sys.stderr)
    print(f"worst {worst:.5f} dB; {len(entries)} keys, {len(all_poles)} poles, {len(all_zeros)} zeros", file=sys.stderr)

    write_tables(out_path, entries, all_poles, all_zeros)


def packed(items, indent="    ", width=120):
    """Lines of comma-separated items, as many as fit in width: the tables stay short enough to read."""
    lines, line = [], indent
    for item in items:
        text = item + ","
        if line != indent and len(line) + 1 + len(text) > width:
            lines.append(line)
            line = indent
        line += text if line == indent else " " + text
    if line != indent:
        lines.append(line)
    return lines


def write_tables(out_path, entries, all_poles, all_zeros):
    """entries: (key, poleStart, poleCount, zeroStart, zeroCount, peak error in dB). repr() keeps every double exact."""

    def c(v):
        return f"{{ {v.real!r}, {v.imag!r} }}"

    lines = [
        "// Generated by tools/fractional_prototypes.py; do not edit. Regenerate with",
        "// /usr/bin/python3 tools/fractional_prototypes.py",
        "// clang-format off",
        "#include \"engine/design/FractionalPrototypes.h\"",
        "",
        "namespace zolt",
        "{",
        "",
        "// {key, poleStart, poleCount, zeroStart, zeroCount}; fitted keys list their largest level error in dB",
        "// (over 1e-4 .. 1e4 rad/s where the target lies above -60 dB).",
        "const std::array<FractionalPrototypeEntry, fractionalPrototypeCount> fractionalPrototypeIndex { {",
    ]
    for key, ps, pc, zs, zc, peak in entries:
        lines.append(f"    {{ {key}, {ps}, {pc}, {zs}, {zc} }}, // {peak:.4f} dB")
    lines += ["} };", "", "// Poles then zeros, each key's in order of magnitude, packed several to a line."]
    lines += ["const std::array<std::complex<double>, prototypePoleCount> prototypePoles { {"]
    lines += packed(c(p) for p in all_poles)
    lines += ["} };", "", "const std::array<std::complex<double>, prototypeZeroCount> prototypeZeros { {"]
    lines += packed(c(z) for z in all_zeros)
    lines += ["} };", "", "} // namespace zolt", ""]
    with open(out_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
