#!/usr/bin/python3
"""Times scikit-learn on the points of bench/bench_cluster.cpp.

The same four Gaussian blobs (64-bit LCG, Box-Muller), standardised with StandardScaler, are
clustered with the window's template parameters: k-means on 100,000 points, DBSCAN on 20,000,
agglomerative (ward) on 5,000, a Gaussian mixture on 50,000. Each is repeated until about two
seconds have passed; prints the time per run.

Run:  /usr/bin/python3 tools/reference/cluster_timing.py
"""
import math
import time

import numpy as np
from sklearn.cluster import DBSCAN, AgglomerativeClustering, KMeans
from sklearn.mixture import GaussianMixture
from sklearn.preprocessing import StandardScaler

MASK = (1 << 64) - 1


def blobs(n):
    state = 20240611
    centres = [(0, 0), (6, 1), (2, 7), (8, 8)]
    out = np.empty((n, 2))
    for i in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        u1 = 1.0 - (state >> 11) / 9007199254740992.0
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        u2 = (state >> 11) / 9007199254740992.0
        r = math.sqrt(-2.0 * math.log(u1))
        cx, cy = centres[i % 4]
        out[i] = (cx + 1.2 * r * math.cos(2.0 * math.pi * u2), cy + 1.2 * r * math.sin(2.0 * math.pi * u2))
    return StandardScaler().fit_transform(out)


CASES = [
    ("kmeans_100000", 100000, lambda: KMeans(n_clusters=3, init="k-means++", n_init=1, random_state=0)),
    ("dbscan_20000", 20000, lambda: DBSCAN(eps=0.25, min_samples=8)),
    ("agglomerative_ward_5000", 5000, lambda: AgglomerativeClustering(n_clusters=4, linkage="ward")),
    ("gmm_full_50000", 50000, lambda: GaussianMixture(n_components=3, covariance_type="full", random_state=0)),
]


def main():
    for name, n, make in CASES:
        x = blobs(n)
        runs, start = 0, time.perf_counter()
        while True:
            make().fit_predict(x)
            runs += 1
            if time.perf_counter() - start > 2.0:
                break
        print(f"{name:26s} {(time.perf_counter() - start) / runs * 1000:9.1f} ms")


if __name__ == "__main__":
    main()
