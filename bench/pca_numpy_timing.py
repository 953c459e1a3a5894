#!/usr/bin/python3
"""Times numpy.linalg.svd (thin, as the PCA needs it) on the 2,000 x 2,048 matrix of
bench/bench_pca.cpp, centred first, with the BLAS/LAPACK that numpy was built against
(Debian's python3-numpy uses OpenBLAS through libopenblas0). Repeats for about five seconds
and prints the best and the median time per decomposition.

Run:  /usr/bin/python3 bench/pca_numpy_timing.py
"""
import time

import numpy as np

N, P = 2000, 2048


def matrix():
    i = np.arange(N, dtype=np.int64)[:, None]
    j = np.arange(P, dtype=np.int64)[None, :]
    return np.sin(0.001 * (i + 1) * (j + 1)) + ((i * 7919 + j * 104729) % 1000) / 1000.0


def main():
    a = matrix()
    times = []
    start = time.perf_counter()
    while time.perf_counter() - start < 5.0 or len(times) < 3:
        t0 = time.perf_counter()
        c = a - a.mean(axis=0)
        np.linalg.svd(c, full_matrices=False)
        times.append(time.perf_counter() - t0)
    times.sort()
    print("numpy %s, thin svd of the centred %d x %d matrix: best %.1f ms, median %.1f ms (%d runs)"
          % (np.__version__, N, P, times[0] * 1e3, times[len(times) // 2] * 1e3, len(times)))


if __name__ == "__main__":
    main()
