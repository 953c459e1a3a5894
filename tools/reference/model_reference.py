#!/usr/bin/python3
"""Reference values of the seven line shapes, computed with Debian's numpy and scipy.

The shapes are written here from their published formulas, independently of the C++ code;
the Voigt profile comes from scipy.special.voigt_profile and is cross-checked against the
Faddeeva function scipy.special.wofz. The output is a C++ table of
{shape, {parameters in registry order}, x, y} rows, pasted into tests/core/test_model_shapes.cpp.

Run:  /usr/bin/python3 tools/reference/model_reference.py
"""
import numpy as np
from scipy.special import voigt_profile, wofz


def gaussian(x, intensity, center, fwhm):
    s = fwhm / (2 * np.sqrt(2 * np.log(2)))
    a = intensity / (s * np.sqrt(2 * np.pi))
    return a * np.exp(-(x - center) ** 2 / (2 * s ** 2))


def lorentzian(x, intensity, center, fwhm):
    w = fwhm / 2
    return intensity / (np.pi * w * (1 + ((x - center) / w) ** 2))


def voigt(x, intensity, center, sigma, gamma):
    v = intensity * voigt_profile(x - center, sigma, gamma)
    if sigma > 0:
        z = ((x - center) + 1j * gamma) / (sigma * np.sqrt(2))
        w = intensity * np.real(wofz(z)) / (sigma * np.sqrt(2 * np.pi))
        assert np.allclose(v, w, rtol=1e-13, atol=0), (x, sigma, gamma, v, w)
    return v


def asym_lorentzian(x, intensity, center, fwhm, alpha):
    w = fwhm / 2 * (1 + alpha * (x - center))
    w = np.maximum(w, 1e-10)
    return intensity / (np.pi * w * (1 + ((x - center) / w) ** 2))


def fano(x, intensity, center, fwhm, q):
    e = (x - center) / (fwhm / 2)
    return intensity * (q + e) ** 2 / (1 + e ** 2)


def linear(x, slope, intercept):
    return slope * x + intercept


def sigmoid(x, amplitude, center, steepness, baseline):
    return amplitude / (1 + np.exp(-(x - center) / steepness)) + baseline


SHAPES = {
    "Gaussian": gaussian,
    "Lorentzian": lorentzian,
    "Voigt": voigt,
    "Asym_Lorentzian": asym_lorentzian,
    "Fano": fano,
    "Linear": linear,
    "Sigmoid": sigmoid,
}

# (shape, parameters in registry order, x values)
CASES = [
    ("Gaussian", (1.0, 0.0, 2.0), [-3.0, -1.0, 0.0, 1.0, 2.5]),
    ("Gaussian", (520.5, 350.0, 40.0), [300.0, 340.0, 350.0, 371.3]),
    ("Gaussian", (-2.0, 10.0, 0.5), [9.8, 10.0, 10.25]),
    ("Lorentzian", (1.0, 0.0, 2.0), [0.0, 1.0, -5.0, 100.0]),
    ("Lorentzian", (520.5, 350.0, 40.0), [300.0, 350.0, 371.3]),
    ("Voigt", (1.0, 0.0, 1.0, 1.0), [0.0, 0.5, -2.0, 10.0, 1000.0]),
    ("Voigt", (520.5, 350.0, 5.0, 12.0), [300.0, 350.0, 362.0]),
    ("Voigt", (1.0, 0.0, 0.01, 1.0), [0.0, 3.0]),
    ("Voigt", (1.0, 0.0, 1.0, 0.001), [0.0, 2.0, 6.0]),
    ("Voigt", (2.0, 5.0, 2.0, 0.5), [45.0, 5.5]),
    ("Voigt", (1.0, 0.0, 0.0, 2.0), [0.0, 1.0, -7.0]),
    ("Voigt", (1.0, 0.0, 1.5, 0.0), [0.0, 1.0, -4.0]),
    ("Asym_Lorentzian", (1.0, 0.0, 2.0, 0.0), [0.0, 1.0, -5.0]),
    ("Asym_Lorentzian", (100.0, 500.0, 10.0, 0.01), [300.0, 495.0, 500.0, 507.0, 520.0]),
    ("Asym_Lorentzian", (100.0, 500.0, 10.0, -0.05), [490.0, 505.0, 519.0]),
    ("Fano", (1.0, 0.0, 2.0, 0.0), [0.0, 1.0, -1.0, 10.0]),
    ("Fano", (3.0, 100.0, 2.0, 1.0), [101.0, 99.0, 100.0]),
    ("Fano", (2.0, 50.0, 8.0, -0.7), [47.0, 52.8, 200.0]),
    ("Linear", (2.5, -1.0), [0.0, 1000.0, -3.25]),
    ("Sigmoid", (10.0, 5.0, 0.5, 2.0), [5.0, 4.0, 6.0, 100.0, -100.0]),
    ("Sigmoid", (3.0, 0.0, -2.0, 0.0), [1.0, -1.0]),
]


def cpp(v):
    v = float(v)
    assert np.isfinite(v)
    return repr(v)


def main():
    for shape, params, xs in CASES:
        ys = SHAPES[shape](np.array(xs, dtype=float), *params)
        for x, y in zip(xs, ys):
            ps = ", ".join(cpp(p) for p in params)
            print(f'    {{"{shape}", {{{ps}}}, {cpp(x)}, {cpp(y)}}},')


if __name__ == "__main__":
    main()
