#!/usr/bin/python3
"""Times scipy's curve_fit on the benchmark problems of bench/bench_fit.cpp.

Reads the problems and data that tools/reference/lsq_reference.py wrote (tests/data/lsq) and
fits each one as the application does (trf with bounds, lm without), repeating until about
two seconds have passed; prints the time per fit and the evaluations used.

Run:  /usr/bin/python3 tools/reference/lsq_timing.py        (from the repository root)
"""
import json
import os
import time

import numpy as np
from scipy.optimize import curve_fit

import lsq_reference as ref

DATA = os.path.join(ref.ROOT, "tests", "data", "lsq")


def main():
    with open(os.path.join(DATA, "reference.json")) as fh:
        problems = json.load(fh)["problems"]
    for prob in problems:
        if prob["name"] not in ("lorentz3_trf", "lorentz3_lm", "voigt5_trf"):
            continue
        x, y = np.loadtxt(os.path.join(DATA, prob["data"]), unpack=True)
        f = ref.composite(prob["components"])
        bounds = (prob["lower"], prob["upper"]) if prob["method"] == "trf" else (-np.inf, np.inf)
        runs, start = 0, time.perf_counter()
        while True:
            popt, _, info, _, _ = curve_fit(f, x, y, p0=prob["p0"], bounds=bounds,
                                            full_output=True)
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed > 2.0 and runs >= 3:
                break
        worst = max(abs(a - b) / abs(b) for a, b in zip(popt, prob["popt"]))
        print("%-14s %8.3f ms per fit  nfev %4d  (%d runs, max rel. diff to reference %.1e)"
              % (prob["name"], 1e3 * elapsed / runs, info["nfev"], runs, worst))


if __name__ == "__main__":
    main()
