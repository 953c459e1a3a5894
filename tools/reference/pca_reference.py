#!/usr/bin/python3
"""Reference data for the NPZ archive and the PCA, made with Debian's numpy and scikit-learn.

  /usr/bin/python3 tools/reference/pca_reference.py write
      (Re)writes tests/data/pca/:
      golden/*.npy         numpy's own bytes (numpy.lib.format.write_array) of the arrays that
                           tests/core/test_npz.cpp writes with our NpzWriter
      numpy_model/pca_model.npz  a model archive written by numpy.savez, standardisation on, integer X
      numpy_versions.npz   entries in NPY formats 1.0, 2.0 and 3.0, a Fortran-order matrix,
                           big-endian and narrow dtypes, one deflated entry
      oversized.npz        an entry whose stated unpacked size is 4 GB
      spectra/*.txt        six synthetic spectra of 40 points (seeded), two columns
      reference.json       the PCA of those spectra (with and without standardisation):
                           numpy.linalg.svd of the centred matrix with the sign rule, checked
                           against sklearn.decomposition.PCA and StandardScaler

  /usr/bin/python3 tools/reference/pca_reference.py check ARCHIVE.npz
      Loads an archive we wrote with numpy.load(allow_pickle=True), checks every entry's dtype
      and shape and prints it; exits 1 on a fault. tests/CMakeLists.txt runs it when numpy is
      there.
"""
import io
import json
import os
import sys
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "data", "pca")


def npy_bytes(a, version=None):
    b = io.BytesIO()
    np.lib.format.write_array(b, a, version=version, allow_pickle=True)
    return b.getvalue()


def golden():
    d = os.path.join(OUT, "golden")
    os.makedirs(d, exist_ok=True)
    arrays = {
        "float_vector": np.array([0.5, -1.25, 3.0]),
        "float_matrix": np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
        "int_vector": np.array([100, 101, 102], dtype="<i8"),
        "names": np.array(["a", "b\u00e9", "long_name"]),
        "flag_true": np.array(True),
        "flag_false": np.array(False),
        "empty_vector": np.zeros(0),
    }
    for name, a in arrays.items():
        with open(os.path.join(d, name + ".npy"), "wb") as f:
            f.write(npy_bytes(a))


def model_archive():
    x = np.array([200, 201, 202, 203], dtype=np.int64)
    os.makedirs(os.path.join(OUT, "numpy_model"), exist_ok=True)
    np.savez(os.path.join(OUT, "numpy_model", "pca_model.npz"),
             x_common=x,
             mean_vector=np.array([0.0, 0.0, 0.0, 0.0]),
             scores=np.array([[1.0, -0.5], [-1.0, 0.5]]),
             loadings=np.array([[0.5, 0.5, 0.5, 0.5], [0.5, -0.5, 0.5, -0.5]]),
             explained_var=np.array([0.75, 0.25]),
             cum_var=np.array([75.0, 100.0]),
             col_names=np.array(["r\u00e9f", "s2"]),
             use_scaler=np.array(True),
             scaler_mean=np.array([10.0, 20.0, 30.0, 40.0]),
             scaler_std=np.array([1.0, 2.0, 4.0, 8.0]))


def versions_archive():
    path = os.path.join(OUT, "numpy_versions.npz")
    m = np.asfortranarray(np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as z:
        z.writestr("v1.npy", npy_bytes(np.array([1.5, 2.5]), (1, 0)))
        z.writestr("v2.npy", npy_bytes(np.array([3.5, 4.5]), (2, 0)))
        z.writestr("v3.npy", npy_bytes(np.array(["\u00e9t\u00e9", "x"]), (3, 0)))
        z.writestr("fortran.npy", npy_bytes(m))
        z.writestr("big.npy", npy_bytes(np.array([1.0, -2.0], dtype=">f8")))
        z.writestr("f4.npy", npy_bytes(np.array([0.5, 0.25], dtype="<f4")))
        z.writestr("i4.npy", npy_bytes(np.array([-7, 9], dtype="<i4")))
        z.writestr("obj.npy", npy_bytes(np.asanyarray(None)))
        z.writestr("deflated.npy", npy_bytes(np.arange(6, dtype=np.float64)), compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("readme.txt", "not an array")


def oversized_archive():
    """An archive whose one entry claims 4 GB unpacked: the stated sizes in the local header
    and the central directory are patched after zipfile wrote the real ones."""
    path = os.path.join(OUT, "oversized.npz")
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression=zipfile.ZIP_STORED) as z:
        z.writestr("scores.npy", npy_bytes(np.zeros(2)))
    data = bytearray(b.getvalue())
    real = len(npy_bytes(np.zeros(2))).to_bytes(4, "little")
    claim = (0xFFFFFF00).to_bytes(4, "little")
    local = data.index(b"PK\x03\x04")
    central = data.index(b"PK\x01\x02")
    assert data[local + 22:local + 26] == real and data[central + 24:central + 28] == real
    data[local + 22:local + 26] = claim
    data[central + 24:central + 28] = claim
    with open(path, "wb") as f:
        f.write(bytes(data))


def spectra():
    rng = np.random.default_rng(20261221)
    x = np.arange(40) * 5 + 400  # whole numbers
    d = os.path.join(OUT, "spectra")
    os.makedirs(d, exist_ok=True)
    rows = []
    for i in range(6):
        a, b = rng.uniform(0.5, 2.0, 2)
        y = a * np.exp(-((x - 480) / 20.0) ** 2) + b * np.exp(-((x - 540) / 15.0) ** 2) + 0.05 * rng.normal(size=40)
        y = np.round(y * 1e4) / 1e4
        rows.append(y)
        with open(os.path.join(d, "s%d.txt" % (i + 1)), "w") as f:
            for xv, yv in zip(x, y):
                f.write("%d\t%.4f\n" % (xv, yv))
    return x, np.array(rows)


def pca(data, k, scale):
    from sklearn.decomposition import PCA
    from sklearn.preprocessing import StandardScaler
    a = data.copy()
    if scale:
        sc = StandardScaler()
        a = sc.fit_transform(a)
    mean = a.mean(axis=0)
    c = a - mean
    u, s, vt = np.linalg.svd(c, full_matrices=False)
    for j in range(vt.shape[0]):
        i = np.argmax(np.abs(vt[j]))
        if vt[j, i] < 0:
            vt[j] = -vt[j]
            u[:, j] = -u[:, j]
    load = vt[:k]
    scores = c @ load.T
    var = s ** 2 / (a.shape[0] - 1)
    ratio = var[:k] / var.sum()
    # The same numbers through scikit-learn, up to each component's sign.
    p = PCA(n_components=k, svd_solver="full").fit(a)
    assert np.allclose(np.abs(p.components_), np.abs(load), atol=1e-10)
    assert np.allclose(p.explained_variance_ratio_, ratio, atol=1e-12)
    out = {"k": k, "mean_vector": mean.tolist(), "scores": scores.tolist(), "loadings": load.tolist(),
           "explained_var": ratio.tolist(), "cum_var": (np.cumsum(ratio) * 100).tolist()}
    if scale:
        out["scaler_mean"] = sc.mean_.tolist()
        out["scaler_std"] = sc.scale_.tolist()
    return out


def write():
    os.makedirs(OUT, exist_ok=True)
    golden()
    model_archive()
    versions_archive()
    oversized_archive()
    x, data = spectra()
    ref = {"plain_k3": pca(data, 3, False), "scaled_k4": pca(data, 4, True)}
    with open(os.path.join(OUT, "reference.json"), "w") as f:
        json.dump(ref, f, indent=1)
        f.write("\n")


def check(path):
    z = np.load(path, allow_pickle=True)
    order = ["x_common", "mean_vector", "scores", "loadings", "explained_var", "cum_var", "col_names",
             "use_scaler", "scaler_mean", "scaler_std"]
    if [f[:-4] for f in zipfile.ZipFile(path).namelist()] != order:
        print("entry order", zipfile.ZipFile(path).namelist())
        return 1
    if any(i.compress_type != zipfile.ZIP_STORED for i in zipfile.ZipFile(path).infolist()):
        print("compressed entry")
        return 1
    n, k = z["scores"].shape
    p = z["x_common"].shape[0]
    ok = z["x_common"].dtype in (np.dtype("<f8"), np.dtype("<i8"))
    ok &= z["loadings"].shape == (k, p) and z["mean_vector"].shape == (p,)
    ok &= z["col_names"].dtype.kind == "U" and z["col_names"].shape == (n,)
    ok &= z["use_scaler"].dtype == np.bool_ and z["use_scaler"].shape == ()
    if bool(z["use_scaler"]):
        ok &= z["scaler_mean"].shape == (p,) and z["scaler_std"].shape == (p,)
    else:
        ok &= z["scaler_mean"] is None and z["scaler_std"] is None
    ok &= np.allclose(np.linalg.norm(z["loadings"], axis=1), 1.0)
    for name in order:
        v = z[name]
        print(name, getattr(v, "dtype", None), getattr(v, "shape", None))
    return 0 if ok else 1


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "write":
        write()
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
