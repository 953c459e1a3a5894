#!/usr/bin/python3
"""The files of bench_reader.cpp (1,000,000 lines of two columns) read by pandas.read_csv and
by a whole `varelix-cli load --summary` process, one ratio per separator in one run.

Run from the repository root after building varelix-cli:
    /usr/bin/python3 bench/reader_pandas.py [path/to/varelix-cli]   (default build/src/app/varelix-cli)
It prints, for the separators "\\s+", tab and comma, the best of several runs of
  - pandas.read_csv(path, sep=..., header=None), the call alone, in this process;
  - varelix-cli load --profile P FILE --summary, the whole process (start, read, summary, exit);
  - the ratio of the two;
and once the best time of a whole process that loads a one-line file, i.e. the cost of starting
and ending varelix-cli, which is part of each process time above.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pandas as pd

LINES = 1_000_000
RUNS = 7
CLI = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "src", "app", "varelix-cli")

# (name, file, pandas separator, profile separator, text between the columns)
FORMS = [
    ("whitespace", "space.txt", r"\s+", "\\s+", "  "),
    ("tab", "tab.txt", "\t", "\t", "\t"),
    ("comma", "comma.csv", ",", ",", ","),
]


def write_files(folder):
    xs = ["%.6f" % (100.0 + i * 0.0035) for i in range(LINES)]
    ys = ["%.4f" % (1000.0 + (i * 7919 % 100000) * 0.0173) for i in range(LINES)]
    for _, name, _, _, between in FORMS:
        with open(os.path.join(folder, name), "w", newline="\n") as f:
            f.write("".join(x + between + y + "\n" for x, y in zip(xs, ys)))
    with open(os.path.join(folder, "one.txt"), "w") as f:
        f.write("1 2\n")


def write_profiles(appdata):
    folder = os.path.join(appdata, "Varelix")
    os.makedirs(folder, exist_ok=True)
    profiles = {}
    for name, _, _, sep, _ in FORMS:
        profiles["bench_" + name] = {"file_type": "txt", "separator": sep, "decimal": ".", "encoding": "utf-8",
                                     "skip_rows": 0, "header": None, "comment": None, "x_col": 0, "y_col": 1}
    with open(os.path.join(folder, "input_loader.json"), "w") as f:
        json.dump(profiles, f, indent=4)


def best(fn):
    times = []
    for _ in range(RUNS):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    with tempfile.TemporaryDirectory() as d:
        write_files(d)
        write_profiles(d)
        env = dict(os.environ, APPDATA=d)

        def cli(profile, path):
            subprocess.run([CLI, "load", "--profile", profile, path, "--summary"], env=env, check=True,
                           stdout=subprocess.DEVNULL)

        start = best(lambda: cli("bench_whitespace", os.path.join(d, "one.txt")))
        print("varelix-cli start and end (a one-line file): %.1f ms" % (start * 1e3))
        for name, file, pd_sep, _, _ in FORMS:
            path = os.path.join(d, file)
            t_pandas = best(lambda: pd.read_csv(path, sep=pd_sep, header=None))
            t_cli = best(lambda: cli("bench_" + name, path))
            print("%-10s pandas read_csv %6.1f ms   varelix-cli load --summary %6.1f ms   ratio %.2fx"
                  % (name, t_pandas * 1e3, t_cli * 1e3, t_pandas / t_cli))


if __name__ == "__main__":
    main()
