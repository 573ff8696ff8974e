#!/usr/bin/python3
"""How close any cascade of biquads can come to a band's analog curve near Nyquist, against this system's design.

The target a Zero Latency band is held to: its level stays within [analog - 1, analog + 0.5] dB up to 0.45 fs and
below analog + 0.5 dB up to Nyquist (levels floored at -60 dB). Whether ANY stable cascade with as many poles as the
analog design, keeping the analog zeros at DC at z = 1, can meet it is a linear feasibility problem: the squared
magnitude of such a cascade is P(w)/Q(w), P = (1 - cos w)^m * sum p_k cos(k w) and Q = sum q_k cos(k w), both
nonnegative, and every bound "level <= U" or ">= L" is linear in (p, q). Conversely every such nonnegative pair is the
squared magnitude of a stable cascade (spectral factorisation). So:
- infeasible on the grid means out of reach for every cascade of that order (the grid is a relaxation);
- a feasible solution is verified on the whole dense grid (violated points are added and the problem solved again);
- bisection on the scale s of the box [analog - 2s, analog + s] gives the smallest box any cascade meets.

Usage (needs python3-numpy and python3-scipy; builds its level printer with g++ into build/tools/):
  tools/nyquist_reach.py band SHAPE HZ GAIN Q SLOPE FS [--optimum]
  tools/nyquist_reach.py scan OUT.jsonl [--procs N] [--shapes 0,1] [--slopes 12,24] [--from HZ]
  tools/nyquist_reach.py summary OUT.jsonl
Shapes: 0 Bell, 1 Low Shelf, 2 Low Cut, 3 High Shelf, 4 High Cut, 5 Notch, 6 Band Pass. The scan covers 44.1 and
48 kHz, centres every 1/24 octave from 4 to 20 kHz plus 0.45 fs of 44.1 kHz, 13 Q from 0.5 to 20, gains +-6/+-15 dB.
"""

import argparse
import collections
import json
import multiprocessing
import os
import subprocess
import sys

import numpy as np
from scipy.optimize import linprog

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEVELS = os.path.join(ROOT, "build", "tools", "nyquist_reach_levels")
FLOOR_DB = -60.0
OVERSHOOT_DB = 0.5
DEVIATION_DB = 1.0
SHAPE_NAMES = ["Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut", "Notch", "Band Pass"]
GAIN_SHAPES = {0, 1, 3}


def build_levels():
    sources = [os.path.join(ROOT, "tools", "nyquist_reach_levels.cpp"), os.path.join(ROOT, "core", "ParameterSnapshot.cpp")]
    design = os.path.join(ROOT, "engine", "design")
    stages = os.path.join(design, "digitise")
    sources += [os.path.join(d, f) for d in (design, stages) for f in sorted(os.listdir(d)) if f.endswith(".cpp")]
    headers = [os.path.join(d, f) for d in (design, stages) for f in os.listdir(d) if f.endswith(".h")]
    if os.path.exists(LEVELS) and os.path.getmtime(LEVELS) > max(os.path.getmtime(f) for f in sources + headers):
        return
    os.makedirs(os.path.dirname(LEVELS), exist_ok=True)
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", ROOT, *sources, "-o", LEVELS], check=True)


class Band:
    def __init__(self, shape, hz, gain, q, slope, fs):
        self.case = (shape, hz, gain, q, slope, fs)
        self.fs = fs
        out = subprocess.run([LEVELS, *map(str, self.case)], capture_output=True, text=True, check=True).stdout
        lines = out.splitlines()
        head = lines[0].split()
        self.sections, self.poles, self.zeros_at_dc = int(head[2]), int(head[4]), int(head[5])
        data = np.array([[float(v) for v in line.split()] for line in lines[1:]])
        self.hz = data[:, 0]
        self.analog = np.maximum(data[:, 1], FLOOR_DB)
        self.digital = np.maximum(data[:, 2], FLOOR_DB)
        self.in_band = self.hz <= 0.45 * fs

    def ours(self):
        difference = self.digital - self.analog
        return difference.max(), np.abs(difference[self.in_band]).max()

    def basis(self, w):
        """Numerator columns (1 - cos w)^m cos(k w), k <= N - m, then denominator columns cos(k w), k <= N."""
        n, m = self.poles, self.zeros_at_dc
        factor = (1.0 - np.cos(w))[:, None] ** m
        return np.hstack([factor * np.cos(np.outer(w, np.arange(n - m + 1))), np.cos(np.outer(w, np.arange(n + 1)))])

    def solve(self, pick, over, dev):
        free_numerator = self.poles - self.zeros_at_dc + 1
        basis = self.basis(2.0 * np.pi * self.hz[pick] / self.fs)
        numerator, denominator = basis[:, :free_numerator], basis[:, free_numerator:]
        positivity = self.basis(np.linspace(0.0, np.pi, 2000))
        a = self.analog[pick]
        upper = 10.0 ** ((a + over) / 10.0)
        lower = np.where(a - dev > FLOOR_DB, 10.0 ** ((a - dev) / 10.0), 0.0)
        in_band = self.in_band[pick]
        rows = np.vstack([np.hstack([numerator, -upper[:, None] * denominator]),
                          np.hstack([-numerator[in_band], lower[in_band, None] * denominator[in_band]]),
                          np.hstack([-positivity[:, :free_numerator], 0.0 * positivity[:, free_numerator:]]),
                          np.hstack([0.0 * positivity[:, :free_numerator], -positivity[:, free_numerator:]])])
        bounds = np.concatenate([np.zeros(len(upper) + in_band.sum() + len(positivity)), -1e-6 * np.ones(len(positivity))])
        scale = np.maximum(np.abs(rows).max(axis=1), 1e-300)
        normalise = np.zeros((1, rows.shape[1]))
        normalise[0, free_numerator] = 1.0  # the denominator's mean
        result = linprog(np.zeros(rows.shape[1]), A_ub=rows / scale[:, None], b_ub=bounds / scale, A_eq=normalise, b_eq=[1.0],
                         bounds=(None, None), method="highs",
                         options={"primal_feasibility_tolerance": 1e-10, "dual_feasibility_tolerance": 1e-10})
        return result.x if result.status == 0 else None

    def feasible(self, over, dev):
        """A cascade within [analog - dev, analog + over], or None."""
        pick = np.zeros(len(self.hz), bool)
        pick[::4] = True
        pick[-(self.sections + 2):] = True
        basis = self.basis(2.0 * np.pi * self.hz / self.fs)
        free_numerator = self.poles - self.zeros_at_dc + 1
        for _ in range(8):
            x = self.solve(pick, over, dev)
            if x is None:
                return None
            p, q = basis[:, :free_numerator] @ x[:free_numerator], basis[:, free_numerator:] @ x[free_numerator:]
            level = np.maximum(10.0 * np.log10(np.maximum(p, 1e-300) / np.maximum(q, 1e-300)), FLOOR_DB)
            difference = level - self.analog
            bad = (difference > over + 1e-3) | (self.in_band & (difference < -dev - 1e-3)) | (q <= 0.0)
            if not bad.any():
                return x
            pick |= bad
        return None

    def reachable(self):
        return self.feasible(OVERSHOOT_DB, DEVIATION_DB) is not None

    def smallest_box(self):
        low, high = 0.0, 0.05
        while self.feasible(high, 2.0 * high) is None:
            low, high = high, 2.0 * high
            if high > 40.0:
                return float("inf")
        for _ in range(12):
            middle = 0.5 * (low + high)
            if self.feasible(middle, 2.0 * middle) is None:
                low = middle
            else:
                high = middle
        return high

    def print_roots(self, x):
        free_numerator = self.poles - self.zeros_at_dc + 1
        print(f"zeros at DC: {self.zeros_at_dc}")
        for name, c in (("other zeros", x[:free_numerator]), ("poles", x[free_numerator:])):
            # sum c_k cos(k w) is z^-K times a polynomial with the halved coefficients mirrored about c_0
            coefficients = np.concatenate([c[:0:-1] / 2.0, [c[0]], c[1:] / 2.0])
            roots = [z for z in np.roots(coefficients[::-1]) if abs(z) <= 1.0 and np.angle(z) >= -1e-12]
            roots.sort(key=lambda z: abs(np.angle(z)))
            print(f"{name}: " + "  ".join(f"r {abs(z):.5f} at {abs(np.angle(z)) * self.fs / (2 * np.pi):.1f} Hz" for z in roots))


def scan_cases(shapes, slopes, from_hz):
    qs = [round(q, 4) for q in np.geomspace(0.5, 20.0, 13)]
    centres = [round(4000.0 * 2.0 ** (k / 24.0), 3) for k in range(56) if 4000.0 * 2.0 ** (k / 24.0) <= 20000.0]
    centres = sorted(set(centres + [19845.0, 20000.0]))
    for fs in (44100.0, 48000.0):
        for shape in shapes:
            for slope in slopes:
                for q in qs:
                    for gain in ((-15.0, -6.0, 6.0, 15.0) if shape in GAIN_SHAPES else (0.0,)):
                        for hz in centres:
                            if hz >= from_hz:
                                yield (shape, hz, gain, q, slope, fs)


def scan_one(case):
    band = Band(*case)
    over, dev = band.ours()
    row = {"case": case, "over": over, "dev": dev}
    if over > OVERSHOOT_DB or dev > DEVIATION_DB:
        row["reachable"] = band.reachable()
        if not row["reachable"]:
            row["smallest_box"] = band.smallest_box()
    return row


def summary(path):
    groups = collections.defaultdict(lambda: {"bands": 0, "missed": [], "unreachable": []})
    for line in open(path):
        row = json.loads(line)
        shape, slope = row["case"][0], row["case"][4]
        group = groups[(shape, slope)]
        group["bands"] += 1
        if "reachable" in row:
            group["missed" if row["reachable"] else "unreachable"].append(row)
    print(f"{'shape':10} {'slope':>5} {'bands':>6}  {'reachable, missed':>28}  {'out of reach (ours / smallest box)':>40}")
    for (shape, slope), group in sorted(groups.items()):
        missed, unreachable = group["missed"], group["unreachable"]
        worst = lambda rows, key: max((r[key] for r in rows), default=0.0)
        excess = max((max(r["over"], r["dev"] / 2.0) - r["smallest_box"] for r in unreachable), default=0.0)
        print(f"{SHAPE_NAMES[shape]:10} {slope:5.0f} {group['bands']:6}  {len(missed):6} ({worst(missed, 'over'):.2f} / {worst(missed, 'dev'):.2f} dB)"
              f"  {len(unreachable):6} ({worst(unreachable, 'over'):.2f} / {worst(unreachable, 'dev'):.2f} dB,"
              f" box {worst(unreachable, 'smallest_box'):.2f}, ours at most {excess:.2f} beyond)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    band = commands.add_parser("band")
    for name in ("shape", "hz", "gain", "q", "slope", "fs"):
        band.add_argument(name, type=float)
    band.add_argument("--optimum", action="store_true")
    scan = commands.add_parser("scan")
    scan.add_argument("out")
    scan.add_argument("--procs", type=int, default=os.cpu_count())
    scan.add_argument("--shapes", default="0,1,2,3,4,5,6")
    scan.add_argument("--slopes", default="12,24,48,96")
    scan.add_argument("--from", dest="from_hz", type=float, default=0.0)
    commands.add_parser("summary").add_argument("path")
    args = parser.parse_args()

    if args.command == "summary":
        summary(args.path)
        return
    build_levels()
    if args.command == "band":
        b = Band(int(args.shape), args.hz, args.gain, args.q, args.slope, args.fs)
        over, dev = b.ours()
        print(f"ours: {over:.2f} dB over, {dev:.2f} dB off; target reachable: {b.reachable()}")
        box = b.smallest_box()
        print(f"smallest box any cascade of {b.poles} poles meets: {box:.3f} dB over, {2 * box:.3f} dB off")
        if args.optimum:
            b.print_roots(b.feasible(box, 2.0 * box))
        return
    cases = list(scan_cases([int(s) for s in args.shapes.split(",")], [float(s) for s in args.slopes.split(",")], args.from_hz))
    with multiprocessing.Pool(args.procs) as pool, open(args.out, "w") as out:
        for row in pool.imap_unordered(scan_one, cases, chunksize=8):
            out.write(json.dumps(row) + "\n")
    summary(args.out)


if __name__ == "__main__":
    main()
