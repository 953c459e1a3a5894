#!/usr/bin/python3
"""Reference metrics and average of the committed 5 x 5 WITec fixture, with Debian's numpy/scipy.

Reads tests/data/maps/witec_5x5_si.txt with pandas (tab-separated, after the "[Data]" line) and
computes, for the shift region [515, 560] (an odd number of rows, where scipy's simpson is the
composite rule for irregular spacing without an end correction):
  - per pixel: area = scipy.integrate.simpson(y, x), maximum = y.max(), max_position =
    x[y.argmax()];
  - the average spectrum of the pixels with 1 <= x <= 2 and 0 <= y <= 1.
Writes tests/data/maps/reference.json (17 significant digits), which tests/core/test_map_2d.cpp
reads; the tolerance there is 1e-12 relative.

Run:  /usr/bin/python3 tools/reference/map2d_reference.py      (from the repository root)
"""
import json
import os
import re

import numpy as np
import pandas as pd
from scipy.integrate import simpson

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAPS = os.path.join(ROOT, "tests", "data", "maps")
LO, HI = 515.0, 560.0

table = pd.read_csv(os.path.join(MAPS, "witec_5x5_si.txt"), sep="\t", skiprows=1)
shift = table["X-Axis"].to_numpy()
region = (shift >= LO) & (shift <= HI)
assert region.sum() % 2 == 1
x = shift[region]
pixels = []
average_columns = []
for name in table.columns[1:]:
    m = re.search(r"\((\d+)/(\d+)\)", name)
    px, py = int(m.group(1)), int(m.group(2))
    y = table[name].to_numpy()[region]
    i = int(np.argmax(y))
    pixels.append({"x": px, "y": py, "area": float(simpson(y, x=x)), "maximum": float(y[i]),
                   "max_position": float(x[i])})
    if 1 <= px <= 2 and 0 <= py <= 1:
        average_columns.append(name)
average = table[average_columns].to_numpy()[region].mean(axis=1)

out = {"shift_min": LO, "shift_max": HI, "rows": int(region.sum()), "metrics": pixels,
       "average_pixels": "1 <= x <= 2, 0 <= y <= 1", "average_shift": x.tolist(),
       "average": average.tolist()}
with open(os.path.join(MAPS, "reference.json"), "w") as f:
    json.dump(out, f, indent=1, default=float)
    f.write("\n")
