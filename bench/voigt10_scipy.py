#!/usr/bin/python3
"""The big Voigt problem: ten Voigt bands and a line over 8,000 points, fitted with bounds.

    /usr/bin/python3 bench/voigt10_scipy.py DIR

writes DIR/voigt10.txt (a header line, then X and Y comma-separated, as the default loader
profile reads them) and
DIR/voigt10_model.json (start values and bounds), then times scipy.optimize.curve_fit on it
(method "trf", as the bounds are finite; best of 3 fit calls on one BLAS thread) and writes the
fitted values to DIR/voigt10_popt.txt (17 digits). bench_fit's voigt10 benchmark reads the same
files when VARELIX_BENCH_DIR=DIR, and the whole process is timed with

    time varelix-cli fit --model DIR/voigt10_model.json --model-out DIR/out.json DIR/voigt10.txt

against the fit call alone printed here. Compare the fitted values with
    /usr/bin/python3 bench/voigt10_scipy.py --compare DIR DIR/out.json
"""
import json
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
from scipy.optimize import curve_fit
from scipy.special import voigt_profile

N = 8000
BANDS = 10


def truth():
    q = []
    for k in range(BANDS):
        q += [4000.0 + 500.0 * k, 250.0 + 130.0 * k, 4.0 + 0.4 * k, 3.0 + 0.3 * (k % 4)]
    return q + [0.02, 120.0]


def start_and_bounds():
    p0, lo, hi = [], [], []
    for k in range(BANDS):
        p0 += [3500.0 + 500.0 * k, 252.0 + 130.0 * k, 5.0, 4.0]
        lo += [0.0, 230.0 + 130.0 * k, 0.1, 0.1]
        hi += [np.inf, 270.0 + 130.0 * k, 30.0, 30.0]
    return p0 + [0.0, 100.0], lo + [-np.inf, -np.inf], hi + [np.inf, np.inf]


def model(x, *q):
    y = q[-2] * x + q[-1]
    for k in range(BANDS):
        a, c, s, g = q[4 * k:4 * k + 4]
        y = y + a * voigt_profile(x - c, s, g)
    return y


def write(d):
    x = np.linspace(100.0, 1600.0, N)
    rng = np.random.default_rng(1017)
    y = model(x, *truth()) + rng.normal(0.0, 2.0, N)
    with open(os.path.join(d, "voigt10.txt"), "w") as f:
        f.write("X,Y\n")
        for a, b in zip(x, y):
            f.write("%r,%r\n" % (float(a), float(b)))
    p0, lo, hi = start_and_bounds()
    comps = []
    for k in range(BANDS):
        names = ["intensity", "center", "sigma", "gamma"]
        i = 4 * k
        comps.append({"model_name": "Voigt", "label": "Band %d" % (k + 1),
                      "params": {n: p0[i + j] for j, n in enumerate(names)},
                      "bounds": {n: [lo[i + j], hi[i + j]] for j, n in enumerate(names)}})
    comps.append({"model_name": "Linear", "label": "Base",
                  "params": {"slope": p0[-2], "intercept": p0[-1]},
                  "bounds": {"slope": [None, None], "intercept": [None, None]}})
    with open(os.path.join(d, "voigt10_model.json"), "w") as f:
        json.dump(comps, f, indent=2, allow_nan=True)
    return x, y


def compare(path_popt, path_model):
    ref = np.loadtxt(path_popt)
    with open(path_model) as f:
        comps = json.load(f)
    ours = np.array([v for c in comps for v in c["params"].values()])
    print("max relative difference of the fitted values: %.2e"
          % np.max(np.abs(ours - ref) / np.abs(ref)))


def main():
    if sys.argv[1:2] == ["--compare"]:
        compare(os.path.join(sys.argv[2], "voigt10_popt.txt"), sys.argv[3])
        return
    d = sys.argv[1] if len(sys.argv) > 1 else "/tmp/voigt10_bench"
    os.makedirs(d, exist_ok=True)
    x, y = write(d)
    p0, lo, hi = start_and_bounds()
    best = None
    for _ in range(3):
        t = time.perf_counter()
        popt, _, info, _, _ = curve_fit(model, x, y, p0=p0, bounds=(lo, hi), full_output=True)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    np.savetxt(os.path.join(d, "voigt10_popt.txt"), popt, fmt="%.17g")
    print("curve_fit (trf), %d points, %d parameters: %.3f s per fit call (best of 3), nfev %d"
          % (N, len(p0), best, info["nfev"]))


if __name__ == "__main__":
    main()
