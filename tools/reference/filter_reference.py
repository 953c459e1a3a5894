#!/usr/bin/python3
"""Reference values of the four smoothing filters and of spectrum subtraction, computed with
Debian's numpy and scipy.

Each filter is built here from the library routine it stands for, independently of the C++
code: Savitzky-Golay as the exact rational least-squares projection, checked against
scipy.signal.savgol_filter (mode "interp": a polynomial fitted to the first and last windows), numpy.convolve on the edge-extended signal for the moving average,
scipy.signal.medfilt (zeros beyond the ends) and numpy.fft with numpy.fft.fftfreq for the
low-pass. The window adjustments are the filters' documented ones. Subtraction uses
numpy.interp on the reference sorted by X.

The output is C++ source: the input arrays and one {filter, parameters, expected} row per case,
pasted into tests/core/test_filtering_reference.cpp.

Run:  /usr/bin/python3 tools/reference/filter_reference.py
"""
import warnings
from fractions import Fraction

import numpy as np
from scipy.signal import medfilt, savgol_filter


def make_odd(v):
    return v + 1 if v % 2 == 0 else v


def exact_projection(wl, po):
    """Rows of the least-squares projection onto the polynomials of degree <= po at the
    points 0 .. wl-1, in exact rational arithmetic (normal equations, Gauss-Jordan)."""
    t = [Fraction(j - (wl - 1) // 2) for j in range(wl)]
    a = [[ti ** k for k in range(po + 1)] for ti in t]
    m = [[sum(a[j][p] * a[j][q] for j in range(wl)) for q in range(po + 1)] for p in range(po + 1)]
    size = po + 1
    inv = [[Fraction(int(i == j)) for j in range(size)] for i in range(size)]
    for i in range(size):
        piv = next(r for r in range(i, size) if m[r][i] != 0)
        m[i], m[piv], inv[i], inv[piv] = m[piv], m[i], inv[piv], inv[i]
        d = m[i][i]
        m[i] = [v / d for v in m[i]]
        inv[i] = [v / d for v in inv[i]]
        for r in range(size):
            if r != i and m[r][i] != 0:
                f = m[r][i]
                m[r] = [u - f * v for u, v in zip(m[r], m[i])]
                inv[r] = [u - f * v for u, v in zip(inv[r], inv[i])]
    # H = A (A^T A)^-1 A^T
    g = [[sum(a[r][p] * inv[p][q] for p in range(size)) for q in range(size)] for r in range(wl)]
    return [[sum(g[r][q] * a[c][q] for q in range(size)) for c in range(wl)] for r in range(wl)]


def savitzky_golay(x, y, window_length, polyorder):
    n = len(y)
    wl = max(make_odd(int(window_length)), 3)
    if wl > n:
        wl = n if n % 2 == 1 else n - 1
    po = min(wl - 1, max(0, int(polyorder)))
    h = wl // 2
    # scipy.signal.savgol_filter solves its least-squares problem on the unscaled Vandermonde
    # matrix, which loses up to 1e-9 relative for windows of 21 and more; the exact projection
    # gives the committed values and scipy confirms them.
    hat = exact_projection(wl, po)
    yf = [Fraction(v) for v in y]
    out = []
    for i in range(n):
        if i < h:
            row, start = hat[i], 0
        elif i >= n - h:
            row, start = hat[wl - (n - i)], n - wl
        else:
            row, start = hat[h], i - h
        out.append(float(sum(row[j] * yf[start + j] for j in range(wl))))
    out = np.array(out)
    check = savgol_filter(np.asarray(y, float), wl, po, mode="interp")
    assert np.allclose(out, check, rtol=1e-7, atol=1e-7), (wl, po, np.max(np.abs(out - check)))
    return out


def moving_average(x, y, window_size):
    w = int(window_size)
    y = np.asarray(y, float)
    if w < 1:
        return y.copy()
    h = w // 2
    padded = np.pad(y, (h, h), mode="edge")
    return np.convolve(padded, np.ones(w) / w, mode="valid")[: len(y)]


def median_filter(x, y, window_size):
    w = make_odd(int(window_size))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # windows wider than the signal are padded with zeros
        return medfilt(np.asarray(y, float), w)


def fft_lowpass(x, y, cutoff):
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    n = len(y)
    dx = np.mean(np.diff(x))
    f = np.fft.fft(y)
    freq = np.fft.fftfreq(n, d=dx)
    f[np.abs(freq) > cutoff] = 0
    return np.real(np.fft.ifft(f))


def substract_spectrum(x1, y1, x2, y2):
    lo = max(np.min(x1), np.min(x2))
    hi = min(np.max(x1), np.max(x2))
    k1 = (x1 >= lo) & (x1 <= hi)
    k2 = (x2 >= lo) & (x2 <= hi)
    x1k, y1k, x2k, y2k = x1[k1], y1[k1], x2[k2], y2[k2]
    if len(x1k) <= len(x2k):
        o = np.argsort(x2k, kind="stable")
        return x1k, y1k - np.interp(x1k, x2k[o], y2k[o])
    o = np.argsort(x1k, kind="stable")
    return x2k, np.interp(x2k, x1k[o], y1k[o]) - y2k


# A noisy Raman-like band on a sloping background, rounded so that it reads back exactly.
N = 31
X = np.round(100.0 + 2.5 * np.arange(N), 6)
rng = np.random.default_rng(20240611)
Y = np.round(40.0 + 0.3 * np.arange(N)
             + 120.0 * np.exp(-0.5 * ((X - 140.0) / 9.0) ** 2)
             + rng.normal(0.0, 4.0, N), 3)
# An even length (30 points) on a falling, slightly uneven axis.
X_EVEN = np.round(900.0 - 3.0 * np.arange(30) - 0.01 * np.arange(30) ** 2, 6)
Y_EVEN = np.round(np.cos(np.arange(30) * 0.4) * 10.0 + rng.normal(0.0, 1.0, 30), 3)

CASES = [
    # (filter, parameters as the Filter Data window would store them, data set)
    ("savitzky_golay", [("window_length", 7), ("polyorder", 2)], "odd"),
    ("savitzky_golay", [("window_length", 10), ("polyorder", 3)], "odd"),    # window 11
    ("savitzky_golay", [("window_length", 51), ("polyorder", 4)], "odd"),    # window 31 = n
    ("savitzky_golay", [("window_length", 51.9), ("polyorder", 5.7)], "even"),  # window 29, order 5
    ("savitzky_golay", [("window_length", 2), ("polyorder", 1)], "odd"),     # window 3
    ("savitzky_golay", [("window_length", 21), ("polyorder", 8)], "odd"),
    ("moving_average", [("window_size", 5)], "odd"),
    ("moving_average", [("window_size", 4)], "odd"),
    ("moving_average", [("window_size", 40)], "even"),                       # wider than the data
    ("median_filter", [("window_size", 5)], "odd"),
    ("median_filter", [("window_size", 4)], "even"),                         # window 5
    ("median_filter", [("window_size", 45)], "odd"),                         # zeros dominate the ends
    ("median_filter", [("window_size", 9.5)], "even"),
    ("fft_lowpass", [("cutoff", 0.05)], "odd"),
    ("fft_lowpass", [("cutoff", 0.02)], "even"),                             # falling X: dx < 0
    ("fft_lowpass", [("cutoff", 0.1)], "even"),
]

FUNCS = {"savitzky_golay": savitzky_golay, "moving_average": moving_average,
         "median_filter": median_filter, "fft_lowpass": fft_lowpass}


def cpp(v):
    return repr(float(v))


def cpp_array(values, per_line=6):
    items = [cpp(v) for v in values]
    lines = [", ".join(items[i:i + per_line]) for i in range(0, len(items), per_line)]
    return "{\n        " + ",\n        ".join(lines) + "}"


def param_json(params):
    parts = []
    for name, value in params:
        parts.append('{"%s", %s}' % (name, repr(value) if isinstance(value, int) else cpp(value)))
    return "{" + ", ".join(parts) + "}"


def main():
    print("// Generated by tools/reference/filter_reference.py (numpy %s, scipy %s)."
          % (np.__version__, __import__("scipy").__version__))
    print("const std::vector<double> kX = %s;" % cpp_array(X))
    print("const std::vector<double> kY = %s;" % cpp_array(Y))
    print("const std::vector<double> kXEven = %s;" % cpp_array(X_EVEN))
    print("const std::vector<double> kYEven = %s;" % cpp_array(Y_EVEN))
    print()
    print("const std::vector<ReferenceCase> kCases = {")
    for name, params, data in CASES:
        x, y = (X, Y) if data == "odd" else (X_EVEN, Y_EVEN)
        out = FUNCS[name](x, y, *[v for _, v in params])
        print('    {"%s", %s, %s,\n     %s},' % (name, param_json(params),
                                                "false" if data == "odd" else "true", cpp_array(out)))
    print("};")

    # Subtraction of a reference on another grid: the spectrum every 2 units from 150 to 300
    # against a falling reference every unit from 200 down to 100 (overlap [150, 200]).
    x1 = np.arange(150.0, 301.0, 2.0)
    y1 = np.round(np.sin(x1 / 13.0) * 50.0 + 200.0, 3)
    x2 = np.arange(200.0, 99.0, -1.0)
    y2 = np.round(np.cos(x2 / 7.0) * 20.0 + 0.1 * x2, 3)
    gx, gy = substract_spectrum(x1, y1, x2, y2)
    print()
    print("// substract_spectrum: X1 = 150, 152, ..., 300 with Y1; X2 = 200, 199, ..., 100 with Y2.")
    print("const std::vector<double> kSubY1 = %s;" % cpp_array(y1))
    print("const std::vector<double> kSubY2 = %s;" % cpp_array(y2))
    print("const std::vector<double> kSubX = %s;" % cpp_array(gx))
    print("const std::vector<double> kSubY = %s;" % cpp_array(gy))


if __name__ == "__main__":
    main()
