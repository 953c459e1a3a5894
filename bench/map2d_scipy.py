#!/usr/bin/python3
"""The scipy / pandas side of bench/bench_map2d.cpp, on the same files.

Run bench_map2d once with VARELIX_BENCH_DIR=DIR (it writes DIR/witec_100x100_1024.txt), then
    /usr/bin/python3 bench/map2d_scipy.py DIR
It prints
  - pandas.read_csv of the WITec table (tab-separated, after the 7 header lines): MB/s, best of 3;
  - scipy.optimize.curve_fit of bench/map2d_model.json (a Lorentzian on a straight line, method
    "trf" as the bounds are finite) over the first 500 pixels in one process: spectra/s;
  - the same over all 10,000 pixels with a process pool of all cores: spectra/s,
and writes DIR/fit_reference.csv (X, Y and the five fitted values of every pixel, 17 digits),
which bench_map2d compares with its own fit (the largest relative difference is its counter
"max_rel_diff").
"""
import json
import multiprocessing
import os
import re
import sys
import time

import numpy as np
import pandas as pd
from scipy.optimize import curve_fit

DIR = sys.argv[1] if len(sys.argv) > 1 else "/tmp/map2d_bench"
PATH = os.path.join(DIR, "witec_100x100_1024.txt")
MODEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "map2d_model.json")


def model(x, intensity, center, fwhm, slope, intercept):
    w = fwhm / 2
    return intensity / (np.pi * w * (1 + ((x - center) / w) ** 2)) + slope * x + intercept


def start_and_bounds():
    with open(MODEL) as f:
        comps = json.load(f)
    p0, lo, hi = [], [], []
    for c in comps:
        for name, value in c["params"].items():
            p0.append(value)
            b = c["bounds"][name]
            lo.append(-np.inf if b[0] is None else b[0])
            hi.append(np.inf if b[1] is None else b[1])
    return p0, (lo, hi)


P0, BOUNDS = start_and_bounds()
X = None
Y = None


def load():
    global X, Y
    table = pd.read_csv(PATH, sep="\t", skiprows=7)
    X = table["X-Axis"].to_numpy()
    Y = table.iloc[:, 1:].to_numpy()
    return table


def fit(p):
    popt, _ = curve_fit(model, X, Y[:, p], p0=P0, bounds=BOUNDS)
    return popt


def main():
    size = os.path.getsize(PATH)
    best = min(_timed(load) for _ in range(3))
    print(f"pandas read_csv: {size / best / 1e6:.1f} MB/s ({size / 1e6:.1f} MB in {best:.3f} s)")
    table = load()
    names = list(table.columns[1:])

    n1 = 500
    t = time.perf_counter()
    for p in range(n1):
        fit(p)
    t = time.perf_counter() - t
    print(f"curve_fit, one process: {n1 / t:.1f} spectra/s")

    cores = os.cpu_count()
    t = time.perf_counter()
    with multiprocessing.Pool(cores) as pool:
        popts = pool.map(fit, range(len(names)), chunksize=64)
    t = time.perf_counter() - t
    print(f"curve_fit, process pool of {cores}: {len(names) / t:.1f} spectra/s")

    with open(os.path.join(DIR, "fit_reference.csv"), "w") as f:
        f.write("X,Y,Peak_intensity,Peak_center,Peak_fwhm,Base_slope,Base_intercept\n")
        for name, popt in zip(names, popts):
            m = re.search(r"\((\d+)/(\d+)\)", name)
            f.write(",".join([m.group(1), m.group(2)] + [repr(float(v)) for v in popt]) + "\n")


def _timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


if __name__ == "__main__":
    main()
