#!/usr/bin/python3
"""The problem of bench_faddeeva.cpp in scipy: Re w along one Voigt line of 10,000 points
(sigma 8, gamma 6, centre 1600 on 100..3100) through scipy.special.wofz; prints the time per
line in microseconds, the best of several runs."""
import timeit

import numpy as np
from scipy.special import wofz

x = np.linspace(100.0, 3100.0, 10000)
sigma, gamma, center = 8.0, 6.0, 1600.0
scale = sigma * np.sqrt(2.0)
z = (x - center) / scale + 1j * (gamma / scale)

runs = timeit.repeat(lambda: wofz(z).real, number=200, repeat=5)
print(f"scipy wofz, 10,000 points: {min(runs) / 200 * 1e6:.1f} us per line")
