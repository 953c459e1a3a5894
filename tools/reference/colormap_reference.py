#!/usr/bin/python3
"""Reference colours and kernel weights for tests/plot/test_colormaps.cpp.

Colours: Matplotlib's own lookup, cmap(t, bytes=True), for a few maps and values (including
values beyond 0..1 and reversed maps). Kernel weights: the Mitchell-Netravali family in its
general (B, C) form (bicubic B-spline = (1, 0), Catmull-Rom = (0, 1/2), Mitchell = (1/3, 1/3))
and scipy's Bessel functions for the kaiser and bessel filters, so they check the resampler's
own formulas independently. Prints the C++ rows pasted into the test.
"""
import math

import matplotlib
from scipy import special

MAPS = ["viridis", "cividis", "plasma", "brg", "nipy_spectral", "inferno", "YlOrBr", "YlOrBr_r",
        "tab10", "gray_r", "jet", "twilight_r"]
TS = [-0.5, 0.0, 0.1, 0.37, 0.5, 0.999, 1.0, 1.5]


def mn(b, c, x):
    x = abs(x)
    if x < 1:
        return ((12 - 9 * b - 6 * c) * x ** 3 + (-18 + 12 * b + 6 * c) * x ** 2 + (6 - 2 * b)) / 6
    if x < 2:
        return ((-b - 6 * c) * x ** 3 + (6 * b + 30 * c) * x ** 2 + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6
    return 0.0


def kaiser(x):
    return special.i0(6.33 * math.sqrt(1 - x * x)) / special.i0(6.33) if x <= 1 else 0.0


def bessel(x):
    return math.pi / 4 if x == 0 else special.j1(math.pi * x) / (2 * x)


KERNELS = {
    "Bicubic": lambda x: mn(1, 0, x),
    "Catrom": lambda x: mn(0, 0.5, x),
    "Mitchell": lambda x: mn(1 / 3, 1 / 3, x),
    "Kaiser": kaiser,
    "Bessel": bessel,
    "Lanczos": lambda x: (special.sinc(x) * special.sinc(x / 4)) if x <= 4 else 0.0,
    "Gaussian": lambda x: math.exp(-2 * x * x) * math.sqrt(2 / math.pi) if x <= 2 else 0.0,
}
XS = [0.0, 0.3, 0.75, 1.2, 1.8, 2.5, 3.1]


def main():
    print("// matplotlib", matplotlib.__version__)
    for name in MAPS:
        cmap = matplotlib.colormaps[name]
        for t in TS:
            r, g, b, _ = cmap(t, bytes=True)
            print('row("%s", %r, 0x%02x%02x%02x);' % (name, t, r, g, b))
    for kname, f in KERNELS.items():
        for x in XS:
            print("krow(Interpolation::%s, %r, %.17g);" % (kname, x, float(f(x))))


if __name__ == "__main__":
    main()
