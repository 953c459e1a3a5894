#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/ (run from fuzz/).

The seeds are small, valid or nearly valid inputs, so the fuzzers start deep in each reader.
The xlsx seeds are taken apart from tests/data/loading/spectra.xlsx into the "name\\ncontent"
records, NUL-separated, that fuzz_xlsx packs back into a zip.
"""
import os
import shutil
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)

    # Delimited text: the first byte picks the profile (byte % 10) and the encoding (byte // 10 % 6).
    texts = {
        "blanks": "100 1\n101 2.5\n  102\t3e2  \n103 nan\n",
        "comma": 'x,y\n1,"2"\n3,"4""5"\n6,\n7,8\n',
        "semicolon": "1,5;2,5\n3,0;4,25\n",
        "tab_comment": "# head\nShift\tI\n100\t5 # note\n101\t6\n",
        "regex": "1; 2\n3,4\n5 ;6\n",
        "detect": "skip\nskip\n1\t2\n3\t4\n",
        "arrow": "§ c\nh\nhdr\n1\u21922\n3\u21924\n",
        "pipes": "1 | 2\n3|4\n",
        "crlf": "1;2\r\n3;4\r5;6\r\n",
        "wide": "1,2,3,4\n5,6,7,8\n",
    }
    for i, (name, body) in enumerate(texts.items()):
        put("fuzz_delimited", name, bytes([i]) + body.encode("utf-8"))
    put("fuzz_delimited", "utf16", bytes([20]) + "\ufeff1 2\n3 4\n".encode("utf-16-le"))
    put("fuzz_delimited", "ansi", bytes([30]) + "1 2\n3\xe9 4\n".encode("cp1252"))
    with open(os.path.join(DATA, "loading", "preamble40.txt"), "rb") as f:
        put("fuzz_delimited", "preamble", bytes([0]) + f.read())

    # JSON: every value kind, the bare tokens, escapes, nesting, duplicate keys.
    jsons = {
        "scalars": '[null, true, false, 14, 135.0, -0.0, 1e-05, 1.5e+16, "text"]',
        "tokens": '{"a": NaN, "b": Infinity, "c": -Infinity}',
        "escapes": '"caf\\u00e9 \\ud83d\\ude00 \\n\\t\\"\\\\ \u00b5"',
        "nested": '{"a": [{"b": [[], {}]}], "c": {"d": [1, [2, [3]]]}}',
        "dup": '{"k": 1, "j": 2, "k": 3}',
        "big": '[9223372036854775807, 9223372036854775808, -9223372036854775809, 1e308, 1e-400]',
        "huge": '[123456789012345678901234567890, -1e400, 1.8e308, "1e400", {"1e999": [1E+400]}]',
    }
    for name, body in jsons.items():
        put("fuzz_json", name, body)
    for name in ("input_loader.json", "plot_config.json", "input_1D_loader.json"):
        with open(os.path.join(DATA, "config", name), "rb") as f:
            put("fuzz_json", name, f.read())

    # Model files.
    put("fuzz_model_file", "empty", "[]")
    put("fuzz_model_file", "two", """[
  {
    "model_name": "Gaussian",
    "label": "G1",
    "params": {"amplitude": 10.0, "center": 135.0, "sigma": 2.5},
    "bounds": {"amplitude": [0.0, Infinity], "center": [-Infinity, Infinity], "sigma": [0.0, null]},
    "locks": {"center": true}
  },
  {
    "model_name": "Lorentzian",
    "params": {"amplitude": 1, "center": 1.5e+3, "gamma": 1e-05}
  }
]""")
    put("fuzz_model_file", "bad", '[{"model_name": "Nope", "params": {}}]')

    # Profiles: members of every kind, read against a small text file.
    profiles = {
        "csv": '{"file_type": "csv", "separator": ";", "decimal": ",", "comment": "#", "header": 0, "x_col": 0, "y_col": 1}',
        "txt": '{"file_type": " TXT ", "separator": null, "skip_rows": "2", "header": "None", "x_col": true, "y_col": 0}',
        "regex": '{"file_type": "txt", "separator": "[;\\\\t]", "header": null, "x_col": 1.9, "y_col": "2", "encoding": "ansi"}',
        "huge": '{"file_type": "csv", "separator": ";", "x_col": 1000000000000, "y_col": 1}',
        "excel": '{"file_type": "excel", "sheet_name": "Raman", "usecols_excel": "a, C:E", "skip_rows": 1}',
        "letters": '"A:B,XFD,aa:AC"',
    }
    for name, body in profiles.items():
        put("fuzz_profile", name, body)

    # Workbooks.
    xlsx = os.path.join(DATA, "loading", "spectra.xlsx")
    with open(xlsx, "rb") as f:
        put("fuzz_xlsx_zip", "spectra.xlsx", f.read())
    with zipfile.ZipFile(xlsx) as z:
        records = [info.filename.encode("utf-8") + b"\n" + z.read(info.filename) for info in z.infolist()]
        # Entries in archive order, and with the sheets first (order must not matter).
        put("fuzz_xlsx", "spectra", b"\0".join(records))
        put("fuzz_xlsx", "spectra_sheets_first", b"\0".join(sorted(records, key=lambda r: b"worksheets" not in r)))
    with open(os.path.join(DATA, "loading", "spectra.xls"), "rb") as f:
        put("fuzz_xls", "spectra.xls", f.read())


if __name__ == "__main__":
    main()
