#!/usr/bin/python3
"""The problems of bench_faddeeva.cpp in scipy: Re w along one Voigt line of 10,000 points
(sigma 8, gamma 6, centre 1600 on 100..3100, and the "core" line on 1552..1648) through
scipy.special.wofz; prints the time per line in microseconds, the best of several runs."""
import timeit

import numpy as np
from scipy.special import wofz

sigma, gamma, center = 8.0, 6.0, 1600.0
scale = sigma * np.sqrt(2.0)
for name, lo, hi in (("line", 100.0, 3100.0), ("core", 1552.0, 1648.0)):
    x = np.linspace(lo, hi, 10000)
    z = (x - center) / scale + 1j * (gamma / scale)
    runs = timeit.repeat(lambda: wofz(z).real, number=200, repeat=5)
    print(f"scipy wofz, 10,000 points, {name}: {min(runs) / 200 * 1e6:.1f} us per line")
