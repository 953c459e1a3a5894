#!/usr/bin/python3
"""Reference labels of the six clustering algorithms, computed with Debian's scikit-learn.

Each point set is standardised with sklearn.preprocessing.StandardScaler (as the spreadsheet
window does before clustering) and clustered by the sklearn estimator with the parameters that
the case's parameter text stands for (the window's defaults for the others). The raw points
and the labels go to tests/data/cluster/reference.json; tests/core/test_clustering_reference.cpp
compares by the adjusted Rand index (exactly 1 for DBSCAN and agglomerative clustering).

Point sets: seeded blobs, two rings, anisotropic blobs, 600 blobs (large enough for the
iterative eigen-solver of spectral clustering), and the columns "Water, wt%" and "FeO" of the
first sheet of rampy's dataset.xlsx (/work/shared/data/real; tests/data/SOURCES.md).

Run:  /usr/bin/python3 tools/reference/cluster_reference.py [path/to/dataset.xlsx]
"""
import json
import os
import sys

import numpy as np
import pandas as pd
import sklearn
from sklearn.cluster import DBSCAN, AgglomerativeClustering, KMeans, MeanShift, SpectralClustering
from sklearn.datasets import make_blobs, make_circles
from sklearn.mixture import GaussianMixture
from sklearn.preprocessing import StandardScaler

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "data", "cluster", "reference.json")
BOOK = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/data/real/dataset.xlsx"


def point_sets():
    blobs, _ = make_blobs(n_samples=150, centers=[[0, 0], [4, 4], [0, 5]], cluster_std=0.8, random_state=3)
    rings, _ = make_circles(n_samples=200, factor=0.45, noise=0.05, random_state=5)
    aniso, _ = make_blobs(n_samples=150, centers=3, random_state=170)
    aniso = aniso @ np.array([[0.6, -0.64], [-0.41, 0.85]])
    large, _ = make_blobs(n_samples=600, centers=[[0, 0], [5, 1], [2, 6], [7, 7]], cluster_std=1.0, random_state=11)
    sheet = pd.read_excel(BOOK, sheet_name=0)
    real = sheet[["Water, wt%", "FeO"]].to_numpy(dtype=float)
    return {"blobs": blobs, "rings": rings, "aniso": aniso, "large": large, "real": real}


# (set, algorithm, parameter text, estimator)
CASES = [
    ("blobs", "KMeans", "n_clusters=3", lambda: KMeans(n_clusters=3, init="k-means++", n_init=1, random_state=0)),
    ("blobs", "KMeans", "5; random_state=7", lambda: KMeans(n_clusters=5, init="k-means++", n_init=1, random_state=7)),
    ("blobs", "DBSCAN", "", lambda: DBSCAN(eps=0.3, min_samples=5)),
    ("blobs", "DBSCAN", "0.2, 4; metric=manhattan", lambda: DBSCAN(eps=0.2, min_samples=4, metric="manhattan")),
    ("blobs", "Agglomerative", "n_clusters=3; linkage=ward", lambda: AgglomerativeClustering(n_clusters=3, linkage="ward")),
    ("blobs", "Agglomerative", "n_clusters=4; linkage=complete", lambda: AgglomerativeClustering(n_clusters=4, linkage="complete")),
    ("blobs", "Agglomerative", "n_clusters=3; linkage=average; metric=manhattan",
     lambda: AgglomerativeClustering(n_clusters=3, linkage="average", metric="manhattan")),
    ("blobs", "Agglomerative", "n_clusters=5; linkage=single", lambda: AgglomerativeClustering(n_clusters=5, linkage="single")),
    ("blobs", "Meanshift", "bandwidth=auto", lambda: MeanShift()),
    ("blobs", "Meanshift", "bandwidth=0.6", lambda: MeanShift(bandwidth=0.6)),
    ("blobs", "GMM", "n_components=3; covariance_type=full", lambda: GaussianMixture(n_components=3, covariance_type="full", random_state=0)),
    ("blobs", "GMM", "n_components=3; covariance_type=spherical", lambda: GaussianMixture(n_components=3, covariance_type="spherical", random_state=0)),
    ("blobs", "Spectral", "n_clusters=3", lambda: SpectralClustering(n_clusters=3, affinity="nearest_neighbors", random_state=0)),
    ("blobs", "Spectral", "n_clusters=3; affinity=rbf; gamma=2", lambda: SpectralClustering(n_clusters=3, affinity="rbf", gamma=2.0, random_state=0)),
    ("rings", "KMeans", "n_clusters=2", lambda: KMeans(n_clusters=2, init="k-means++", n_init=1, random_state=0)),
    ("rings", "DBSCAN", "eps=0.25; min_samples=8", lambda: DBSCAN(eps=0.25, min_samples=8)),
    ("rings", "Agglomerative", "n_clusters=2; linkage=single", lambda: AgglomerativeClustering(n_clusters=2, linkage="single")),
    ("rings", "Agglomerative", "n_clusters=4; linkage=average", lambda: AgglomerativeClustering(n_clusters=4, linkage="average")),
    ("rings", "Meanshift", "bandwidth=auto", lambda: MeanShift()),
    ("rings", "GMM", "n_components=2; covariance_type=diag", lambda: GaussianMixture(n_components=2, covariance_type="diag", random_state=0)),
    ("rings", "Spectral", "n_clusters=2; affinity=nearest_neighbors; n_neighbors=12",
     lambda: SpectralClustering(n_clusters=2, affinity="nearest_neighbors", n_neighbors=12, random_state=0)),
    ("aniso", "KMeans", "n_clusters=3", lambda: KMeans(n_clusters=3, init="k-means++", n_init=1, random_state=0)),
    ("aniso", "DBSCAN", "eps=0.25; min_samples=8", lambda: DBSCAN(eps=0.25, min_samples=8)),
    ("aniso", "Agglomerative", "n_clusters=3; linkage=ward", lambda: AgglomerativeClustering(n_clusters=3, linkage="ward")),
    ("aniso", "Meanshift", "bandwidth=0.6", lambda: MeanShift(bandwidth=0.6)),
    ("aniso", "GMM", "n_components=3; covariance_type=full", lambda: GaussianMixture(n_components=3, covariance_type="full", random_state=0)),
    ("aniso", "GMM", "n_components=3; covariance_type=tied", lambda: GaussianMixture(n_components=3, covariance_type="tied", random_state=0)),
    ("aniso", "Spectral", "n_clusters=3; affinity=nearest_neighbors; n_neighbors=12",
     lambda: SpectralClustering(n_clusters=3, affinity="nearest_neighbors", n_neighbors=12, random_state=0)),
    ("large", "KMeans", "n_clusters=4", lambda: KMeans(n_clusters=4, init="k-means++", n_init=1, random_state=0)),
    ("large", "Agglomerative", "n_clusters=4; linkage=ward", lambda: AgglomerativeClustering(n_clusters=4, linkage="ward")),
    ("large", "Spectral", "n_clusters=4; affinity=nearest_neighbors; n_neighbors=12",
     lambda: SpectralClustering(n_clusters=4, affinity="nearest_neighbors", n_neighbors=12, random_state=0)),
    ("large", "Spectral", "n_clusters=4; affinity=rbf", lambda: SpectralClustering(n_clusters=4, affinity="rbf", random_state=0)),
    ("real", "KMeans", "n_clusters=3", lambda: KMeans(n_clusters=3, init="k-means++", n_init=1, random_state=0)),
    ("real", "DBSCAN", "eps=0.25; min_samples=8", lambda: DBSCAN(eps=0.25, min_samples=8)),
    ("real", "Agglomerative", "n_clusters=4; linkage=ward", lambda: AgglomerativeClustering(n_clusters=4, linkage="ward")),
    ("real", "Agglomerative", "n_clusters=3; linkage=complete", lambda: AgglomerativeClustering(n_clusters=3, linkage="complete")),
    ("real", "Meanshift", "bandwidth=auto", lambda: MeanShift()),
    ("real", "GMM", "n_components=3; covariance_type=full", lambda: GaussianMixture(n_components=3, covariance_type="full", random_state=0)),
    ("real", "Spectral", "n_clusters=4; affinity=nearest_neighbors; n_neighbors=12",
     lambda: SpectralClustering(n_clusters=4, affinity="nearest_neighbors", n_neighbors=12, random_state=0)),
]


def main():
    sets = point_sets()
    scaled = {name: StandardScaler().fit_transform(p) for name, p in sets.items()}
    cases = []
    for name, algo, text, make in CASES:
        labels = make().fit_predict(scaled[name])
        cases.append({"set": name, "algorithm": algo, "params": text, "labels": [int(v) for v in labels]})
    out = {
        "generator": "tools/reference/cluster_reference.py, scikit-learn " + sklearn.__version__,
        "sets": {name: [[float(a), float(b)] for a, b in p] for name, p in sets.items()},
        "cases": cases,
    }
    with open(OUT, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
