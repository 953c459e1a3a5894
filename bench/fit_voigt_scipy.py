#!/usr/bin/python3
"""Times the big Voigt problem, ten Voigt bands and a line on 8,000 points, as a whole
`varelix-cli fit` process against scipy's curve_fit call alone (the data in memory; trf, as
the application fits when a bound is finite, with tools/reference/lsq_reference.py's line
shapes), and checks that both reach the same fitted values (largest relative difference; the
aim is 1e-7). The goal is a ratio of at least 25. The spectrum and the model file go to a
temporary folder, read through the "Generic_TXT" profile of a temporary configuration folder.

Run from the repository after building (one BLAS thread for scipy, as our fit runs on one):
    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 bench/fit_voigt_scipy.py [--write DIR] [path/to/varelix-cli]

With --write DIR it also leaves the problem for bench_fit's in-process voigt10 benchmark
(VARELIX_BENCH_DIR=DIR): DIR/voigt10.txt (a header line, then X,Y), DIR/voigt10_model.json and
scipy's fitted values DIR/voigt10_popt.txt (17 digits).
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from scipy.optimize import curve_fit

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "reference"))
import lsq_reference as ref  # noqa: E402
from baseline_scipy import best_of  # noqa: E402  (beside this script)

N_BANDS = 10
NAMES = ["Voigt"] * N_BANDS + ["Linear"]


def problem():
    """Bands spread over 200..3000 with widths and heights of real Raman spectra, noise 2."""
    x = np.linspace(200.0, 3000.0, 8000)
    rng = np.random.default_rng(1017)
    centers = np.linspace(320.0, 2880.0, N_BANDS) + rng.uniform(-30.0, 30.0, N_BANDS)
    truth, p0, lower, upper = [], [], [], []
    for c in centers:
        area, sigma, gamma = rng.uniform(2000.0, 9000.0), rng.uniform(3.0, 12.0), rng.uniform(2.0, 10.0)
        truth += [area, c, sigma, gamma]
        p0 += [area * 0.8, c + 4.0, sigma * 1.2, gamma * 0.8]
        lower += [0.0, c - 40.0, 0.1, 0.1]
        upper += [np.inf, c + 40.0, 60.0, 60.0]
    truth += [0.02, 50.0]
    p0 += [0.0, 40.0]
    lower += [-np.inf, -np.inf]
    upper += [np.inf, np.inf]
    y = ref.composite(NAMES)(x, *truth) + rng.normal(0.0, 2.0, x.size)
    return x, y, p0, lower, upper


def model_file(p0, lower, upper):
    """The model as Model > Save Model writes it (Infinity for an open bound)."""
    def bound(v):
        return None if not np.isfinite(v) else float(v)

    components = []
    for k, name in enumerate(NAMES):
        keys = ["intensity", "center", "sigma", "gamma"] if name == "Voigt" else ["slope", "intercept"]
        first = 4 * k
        components.append({
            "model_name": name,
            "label": f"Band{k + 1}" if name == "Voigt" else "Base",
            "params": {key: float(p0[first + i]) for i, key in enumerate(keys)},
            "bounds": {key: [bound(lower[first + i]), bound(upper[first + i])] for i, key in enumerate(keys)},
        })
    return json.dumps(components, indent=2)


def write_problem(folder, x, y, p0, lower, upper, popt):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "voigt10.txt").write_text("X,Y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(x, y)))
    (folder / "voigt10_model.json").write_text(model_file(p0, lower, upper))
    np.savetxt(folder / "voigt10_popt.txt", popt, fmt="%.17g")


def main():
    args = sys.argv[1:]
    write_dir = None
    if args[:1] == ["--write"] and len(args) > 1:
        write_dir, args = args[1], args[2:]
    cli = args[0] if args else "build/src/app/varelix-cli"
    x, y, p0, lower, upper = problem()
    f = ref.composite(NAMES)
    popt = None

    def scipy_fit():
        nonlocal popt
        popt, _ = curve_fit(f, x, y, p0=p0, bounds=(lower, upper), method="trf")

    scipy_s = best_of(scipy_fit, 3)
    if write_dir:
        write_problem(write_dir, x, y, p0, lower, upper, popt)
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, APPDATA=tmp)
        data = Path(tmp) / "voigt10.txt"
        data.write_text("".join(f"{a!r}\t{b!r}\n" for a, b in zip(x, y)))
        model = Path(tmp) / "model.json"
        model.write_text(model_file(p0, lower, upper))
        fitted = Path(tmp) / "fitted.json"
        call = [cli, "fit", "--model", str(model), "--profile", "Generic_TXT", "--model-out", str(fitted), str(data)]
        cli_s = best_of(lambda: subprocess.run(call, env=env, check=True, stdout=subprocess.DEVNULL), 5)
        ours = [v for c in json.loads(fitted.read_text()) for v in c["params"].values()]
    worst = max(abs(a - b) / max(abs(b), 1e-300) for a, b in zip(ours, popt))
    print(f"{'problem':18} {'scipy s':>9} {'cli s':>9} {'ratio':>7} {'max rel diff':>13}")
    print(f"{'10 Voigt + line':18} {scipy_s:9.4f} {cli_s:9.4f} {scipy_s / cli_s:7.1f} {worst:13.1e}")


if __name__ == "__main__":
    main()
