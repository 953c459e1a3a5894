#!/usr/bin/python3
"""Reference baselines and spike removal, computed with Debian's numpy and scipy from the
published formulas, independently of the C++ code:

- asymmetric least squares (Eilers and Boelens 2005): scipy.sparse second-difference matrix,
  scipy.sparse.linalg.spsolve, weights p above / 1 - p below / 0 on a tie;
- arPLS (Baek et al. 2015): the same system, logistic weights from the mean and the standard
  deviation (ddof 0) of the negative residuals, the stop test before the weight update;
- iterative polynomial: numpy.polynomial.Polynomial.fit, Y clipped to the fit after each fit;
- rubber band: scipy.spatial.ConvexHull, its lower chain interpolated with numpy.interp;
- spike removal (Whitaker and Hayes 2018): modified z-score of numpy.diff, the window clipped
  at the ends.

It cuts the fixtures from the real spectra in ../shared/data/real (tests/data/SOURCES.md) and
writes tests/data/baseline/{anatase,pst}.txt and tests/data/baseline/reference.json, which
tests/core/test_baseline_reference.cpp reads.

Run from the repository:  /usr/bin/python3 tools/reference/baseline_reference.py [REAL_DIR]
"""
import json
import sys
from pathlib import Path

import numpy as np
from scipy import sparse
from scipy.sparse.linalg import spsolve
from scipy.spatial import ConvexHull


def penalty(n, lam):
    """lam D'D for the (n-2) x n second-difference matrix D."""
    D = sparse.diags([1.0, -2.0, 1.0], [0, 1, 2], shape=(n - 2, n)).tocsc()
    return lam * (D.T @ D)


def weighted_solve(H, w, y):
    return spsolve((sparse.diags(w) + H).tocsc(), w * y)


def als(y, lam, p, niter):
    H = penalty(len(y), lam)
    w = np.ones(len(y))
    for _ in range(niter):
        z = weighted_solve(H, w, y)
        w = p * (y > z) + (1 - p) * (y < z)
    return z


def arpls(y, lam, ratio, niter):
    H = penalty(len(y), lam)
    w = np.ones(len(y))
    for _ in range(niter):
        z = weighted_solve(H, w, y)
        d = y - z
        dn = d[d < 0]
        if dn.size == 0:
            break
        m, s = np.mean(dn), np.std(dn)
        if not s > 0:
            break
        with np.errstate(over="ignore"):
            wt = 1.0 / (1.0 + np.exp(2.0 * (d - (2.0 * s - m)) / s))
        if not np.linalg.norm(wt - w) / np.linalg.norm(w) > ratio:
            break
        w = wt
    return z


def polynomial(x, y, degree, iterations):
    work = y.copy()
    for _ in range(iterations):
        fit = np.polynomial.Polynomial.fit(x, work, degree)(x)
        work = np.minimum(work, fit)
    return fit


def rubberband(x, y, parabola):
    t = (x - (x.max() + x.min()) / 2) / ((x.max() - x.min()) / 2)
    bend = parabola * t * t
    yb = y + bend
    hull = ConvexHull(np.column_stack([x, yb]))
    v = hull.vertices  # counter-clockwise: from the smallest X along the lower side
    v = np.roll(v, -int(np.argmin(x[v])))
    lower = v[: int(np.argmax(x[v])) + 1]
    return np.interp(x, x[lower], yb[lower]) - bend


def despike(y, threshold, window):
    d = np.diff(y)
    med = np.median(d)
    mad = np.median(np.abs(d - med))
    with np.errstate(divide="ignore", invalid="ignore"):
        z = 0.6745 * (d - med) / mad
    spikes = np.abs(z) > threshold
    out = y.copy()
    for i in np.nonzero(spikes)[0]:
        w = np.arange(max(0, i - window), min(len(spikes) - 1, i + window) + 1)
        w = w[~spikes[w]]
        if w.size:
            out[i] = np.mean(y[w])
    return out


def write_fixture(path, x, y):
    with open(path, "w") as f:
        for a, b in zip(x, y):
            f.write(f"{a!r}\t{b!r}\n")


def main():
    real = Path(sys.argv[1] if len(sys.argv) > 1 else "../shared/data/real")
    out = Path("tests/data/baseline")
    out.mkdir(parents=True, exist_ok=True)

    # RRUFF anatase: the first 300 points (its first Y is 0) of a broad scan with fluorescence.
    rows = [l.split(",") for l in (real / "Anatase__R060277__Broad_Scan____0__unoriented__Raman_Data_RAW__21346.txt")
            .read_text().splitlines() if l and not l.startswith("##")]
    ana = np.array([[float(a), float(b)] for a, b in rows[:300]])
    # Polystyrene, Neegala 532 nm: Raman_Shift and Raw_Data of rows 400 ... 799, with two
    # one-point spikes put in for the spike removal (rows 120 and 290, +4000 and +2500 counts).
    lines = (real / "PST_532nm_EZI860.txt").read_text().splitlines()
    start = lines.index("Pixels,Wavelength,Wavenumbers,Raman_Shift,Raw_Data,Background_Data,Processed_Data") + 1
    pst = np.array([[float(r.split(",")[3]), float(r.split(",")[4])] for r in lines[start + 400:start + 800]])
    pst_spiked = pst[:, 1].copy()
    pst_spiked[120] += 4000.0
    pst_spiked[290] += 2500.0

    write_fixture(out / "anatase.txt", ana[:, 0], ana[:, 1])
    write_fixture(out / "pst.txt", pst[:, 0], pst_spiked)

    cases = []
    for name, data, y in (("anatase.txt", ana, ana[:, 1]), ("pst.txt", pst, pst_spiked)):
        x = data[:, 0]
        runs = [
            ("als", {"lam": 1e5, "p": 0.01, "niter": 10}, lambda: als(y, 1e5, 0.01, 10)),
            ("als", {"lam": 1e7, "p": 0.001, "niter": 20}, lambda: als(y, 1e7, 0.001, 20)),
            ("arpls", {"lam": 1e5, "ratio": 1e-6, "niter": 100}, lambda: arpls(y, 1e5, 1e-6, 100)),
            ("arpls", {"lam": 1e6, "ratio": 0.05, "niter": 100}, lambda: arpls(y, 1e6, 0.05, 100)),
            ("polynomial", {"degree": 5, "iterations": 100}, lambda: polynomial(x, y, 5, 100)),
            ("polynomial", {"degree": 2, "iterations": 1}, lambda: polynomial(x, y, 2, 1)),
            ("rubberband", {"parabola": 0}, lambda: rubberband(x, y, 0.0)),
            ("rubberband", {"parabola": 5000}, lambda: rubberband(x, y, 5000.0)),
            ("despike", {"threshold": 7, "window": 3}, lambda: despike(y, 7.0, 3)),
            ("despike", {"threshold": 3.5, "window": 1}, lambda: despike(y, 3.5, 1)),
        ]
        for method, params, run in runs:
            cases.append({"file": name, "method": method, "params": params, "expected": [float(v) for v in run()]})
    (out / "reference.json").write_text(json.dumps(cases, indent=0))


if __name__ == "__main__":
    main()
