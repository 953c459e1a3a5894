#!/usr/bin/python3
"""Times ALS and arPLS as a whole `varelix-cli baseline` process against scipy's sparse
implementation (the spsolve loop of tools/reference/baseline_reference.py, the computation
alone, data already in memory) on the same spectra of 10,000 and 100,000 points. The goal is a
ratio of at least 10. The spectra are those of bench/bench_baseline.cpp in form (three peaks
on a fluorescence hump with noise), written to a temporary file that the CLI reads through the
"Generic_TXT" profile of a temporary configuration folder.

Run from the repository after building:
    /usr/bin/python3 bench/baseline_scipy.py [path/to/varelix-cli]
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "reference"))
import baseline_reference as ref  # noqa: E402

CASES = [("als", {"lam": 1e7, "p": 0.01, "niter": 10}), ("arpls", {"lam": 1e7, "ratio": 1e-6, "niter": 100})]


def spectrum(n):
    rng = np.random.default_rng(7)
    t = np.linspace(0.0, 1.0, n)
    y = 2000.0 * np.exp(-(((t - 0.4) / 0.35) ** 2)) + 300.0 * t
    for c in (0.2, 0.5, 0.8):
        y += 800.0 * np.exp(-(((t - c) / 0.002) ** 2))
    return 100.0 + 3400.0 * t, y + rng.normal(0.0, 3.0, n)


def best_of(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/src/app/varelix-cli"
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, APPDATA=tmp)
        print(f"{'method':8} {'points':>7} {'scipy s':>9} {'cli s':>9} {'ratio':>7}")
        for n in (10000, 100000):
            x, y = spectrum(n)
            path = Path(tmp) / f"spectrum_{n}.txt"
            path.write_text("".join(f"{a!r}\t{b!r}\n" for a, b in zip(x, y)))
            for method, params in CASES:
                fn = getattr(ref, method)
                scipy_s = best_of(lambda: fn(y, *params.values()), 3)
                args = [cli, "baseline", "--method", method, "--profile", "Generic_TXT"]
                for k, v in params.items():
                    args += ["--param", f"{k}={v!r}"]
                args.append(str(path))
                cli_s = best_of(lambda: subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL), 5)
                print(f"{method:8} {n:7d} {scipy_s:9.4f} {cli_s:9.4f} {scipy_s / cli_s:7.1f}")


if __name__ == "__main__":
    main()
