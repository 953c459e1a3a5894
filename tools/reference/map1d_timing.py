#!/usr/bin/python3
"""Reference timings for bench/bench_map1d.cpp: a scipy curve_fit loop over the benchmark's
series (one Lorentzian on a line, fitted as the application fits it: trf within the same bounds
from the same start values) and pandas read_csv on files of the same form, one file at a time.

Run:  /usr/bin/python3 tools/reference/map1d_timing.py        (from the repository root)
Prints the spectra per second of each, to set beside the benchmark's spectra/s counters.
"""
import os
import tempfile
import time

import numpy as np
import pandas as pd
from scipy.optimize import curve_fit

SPECTRA = 200  # a sample of the benchmark's 2,000 rows; the rate is per spectrum
POINTS = 1024


def value(r, i):
    x = 400 + 0.25 * i
    c, fwhm = 500 + 0.01 * r, 8.0
    noise = ((r * 7919 + i * 104729) % 1000 - 500) * 0.004
    return 20000 * 2 / (np.pi * fwhm) / (1 + 4 * (x - c) ** 2 / fwhm ** 2) + 0.25 * x + 150 + noise


def model(x, intensity, center, fwhm, slope, intercept):
    h = intensity * 2 / (np.pi * fwhm)
    return h / (1 + 4 * (x - center) ** 2 / fwhm ** 2) + slope * x + intercept


def main():
    i = np.arange(POINTS)
    x = 400 + 0.25 * i
    rows = [value(r, i) for r in range(SPECTRA)]
    p0 = [15000, 505, 10, 0, 200]
    bounds = ([0, 450, 1, -np.inf, -np.inf], [np.inf, 550, 50, np.inf, np.inf])
    start = time.perf_counter()
    for y in rows:
        curve_fit(model, x, y, p0=p0, bounds=bounds, method="trf")
    fit_rate = SPECTRA / (time.perf_counter() - start)
    print("scipy curve_fit loop: %.1f spectra/s" % fit_rate)

    with tempfile.TemporaryDirectory() as d:
        paths = []
        for r, y in enumerate(rows):
            p = os.path.join(d, "s_%dmV.txt" % r)
            with open(p, "w") as f:
                for xv, yv in zip(x, y):
                    f.write("%.2f\t%.4f\n" % (xv, yv))
            paths.append(p)
        start = time.perf_counter()
        for p in paths:
            pd.read_csv(p, sep=r"\s+", header=None)
        read_rate = SPECTRA / (time.perf_counter() - start)
    print("pandas read_csv per file: %.1f files/s" % read_rate)


if __name__ == "__main__":
    main()
