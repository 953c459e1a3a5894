#!/usr/bin/python3
"""The scipy side of bench/bench_batch_fit.cpp: fits only (no images, no workbook).

Reads the 100 spectra that bench_batch_fit writes (run it first) and fits them in the same
chain as the batch fit: three Lorentzians and a line with the same start values and bounds,
each file starting from the previous file's fitted values, with scipy.optimize.curve_fit
(method "trf", as the application fits when a bound is finite). Prints the seconds per file of
the whole loop, reading included (wall clock and CPU time), and the largest relative difference between the last fitted
values and those of the first run (a check that each run fits the same).

Run:  OPENBLAS_NUM_THREADS=1 /usr/bin/python3 bench/batch_fit_scipy.py [FOLDER]
      (FOLDER defaults to $TMPDIR/varelix_bench_batch_fit, or /tmp/varelix_bench_batch_fit;
      one BLAS thread compares like with like: the chain is sequential, and on a busy machine
      BLAS threads cost more than they give on an 11-parameter problem)
"""
import glob
import os
import sys
import time

import numpy as np
from scipy.optimize import curve_fit


def lorentzian(x, intensity, center, fwhm):
    w = fwhm / 2
    return intensity / (np.pi * w * (1 + ((x - center) / w) ** 2))


def model(x, *q):
    y = q[9] * x + q[10]
    for k in range(3):
        y = y + lorentzian(x, *q[3 * k:3 * k + 3])
    return y


INF = np.inf
P0 = [4000, 395, 25, 7000, 705, 40, 3500, 765, 30, 0.03, 80]
LOWER = [0, 365, 1, 0, 675, 1, 0, 735, 1, -INF, -INF]
UPPER = [INF, 425, 200, INF, 735, 200, INF, 795, 200, INF, INF]


def run(files):
    p = list(P0)
    for f in files:
        x, y = np.loadtxt(f, unpack=True)
        p, _ = curve_fit(model, x, y, p0=p, bounds=(LOWER, UPPER))
    return p


def main():
    tmp = os.environ.get("TMPDIR") or "/tmp"
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tmp, "varelix_bench_batch_fit")
    files = sorted(glob.glob(os.path.join(folder, "s*.txt")))
    if len(files) != 100:
        sys.exit("%s holds %d spectra, not 100: run build/bench/bench_batch_fit first" % (folder, len(files)))
    first = run(files)
    runs, start, cpu_start = 0, time.perf_counter(), time.process_time()
    while True:
        last = run(files)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed > 5.0 and runs >= 2:
            break
    cpu = time.process_time() - cpu_start
    worst = max(abs(a - b) / max(abs(b), 1e-300) for a, b in zip(last, first))
    per_file = runs * len(files)
    print("scipy curve_fit chain: %.3f ms per file, %.3f ms CPU (%d runs of %d files, max rel. diff "
          "between runs %.1e)" % (1000 * elapsed / per_file, 1000 * cpu / per_file, runs, len(files), worst))
    print("last fit:", " ".join("%.6g" % v for v in last))


if __name__ == "__main__":
    main()
