#!/usr/bin/python3
"""Writes the small hostile files of tests/core/test_hostile.cpp (run from this folder).

Each file is damaged in one way a reader must refuse with a clear message. The huge inputs
(a 100 MB line, 10 million empty lines) are made by the tests at run time and never committed.
freexl_overread.xls is not made here: it is an input found by fuzzing on which FreeXL reads
past its own buffer; it is kept as it was found.
"""
import struct
import zipfile

CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
WORKBOOK = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
WB_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
           '</Relationships>')
SHARED = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          '<si><t>X</t></si><si><t>Y</t></si></sst>')
SHEET = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
         + "".join(f'<row r="{r}"><c r="A{r}"><v>{100 + r}</v></c><c r="B{r}"><v>{r * 1.5}</v></c></row>' for r in range(2, 40))
         + '</sheetData></worksheet>')


def workbook(path, sheet=SHEET, shared=SHARED):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WB_RELS)
        z.writestr("xl/sharedStrings.xml", shared)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def claim_size(path, name, claimed):
    """Patches the unpacked size of one entry in its local and central headers."""
    data = bytearray(open(path, "rb").read())
    for sig, size_at, name_len_at, name_at in ((b"PK\x03\x04", 22, 26, 30), (b"PK\x01\x02", 24, 28, 46)):
        pos = 0
        while (i := data.find(sig, pos)) >= 0:
            n = struct.unpack_from("<H", data, i + name_len_at)[0]
            if data[i + name_at:i + name_at + n] == name:
                struct.pack_into("<I", data, i + size_at, claimed)
            pos = i + 4
    open(path, "wb").write(bytes(data))


def zip_bomb(path):
    """A sheet of 64 MiB of blanks deflated to about 64 KB, whose headers claim nearly 4 GiB."""
    workbook(path)
    # Rebuild with the sheet stored as the deflated blanks, then claim the large size.
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist() if n != "xl/worksheets/sheet1.xml"}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in parts.items():
            z.writestr(n, b)
        info = zipfile.ZipInfo("xl/worksheets/sheet1.xml")
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b" " * (64 << 20))
    claim_size(path, b"xl/worksheets/sheet1.xml", 0xFFFFFFF0)


def main():
    # A zip archive that holds no workbook.
    with zipfile.ZipFile("not_a_workbook.xlsx", "w") as z:
        z.writestr("readme.txt", "just a zip\n")
    # A workbook cut in half: the end of the archive (its directory) is gone.
    workbook("truncated.xlsx")
    data = open("truncated.xlsx", "rb").read()
    open("truncated.xlsx", "wb").write(data[: len(data) // 2])
    # The sheet's XML stops in the middle of a row.
    workbook("sheet_cut.xlsx", sheet=SHEET[: len(SHEET) // 2])
    # A cell names shared string 7 of 2.
    workbook("shared_string_out_of_range.xlsx", sheet=SHEET.replace('t="s"><v>1</v>', 't="s"><v>7</v>'))
    zip_bomb("zip_bomb.xlsx")
    # The sheet claims 1 GiB (within the entry limit) but holds a few hundred bytes.
    workbook("lying_size.xlsx")
    claim_size("lying_size.xlsx", b"xl/worksheets/sheet1.xml", 1 << 30)

    # The compound-file signature followed by junk: FreeXL refuses it.
    open("rejected.xls", "wb").write(b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(range(256)) * 4)

    # Text: invalid UTF-8 in the third line, NUL bytes inside a number.
    open("invalid_utf8.txt", "wb").write(b"100 1\n101 2\n102 \xff\xfe3\n103 4\n")
    open("nul_bytes.txt", "wb").write(b"100 1\n101 2\x00\x00\n102 3\n")

    # JSON.
    open("deep.json", "w").write("[" * 600 + "]" * 600)
    open("big_number.json", "w").write('{"x_col": 1e400}')
    open("lone_surrogate.json", "w").write('{"file_type": "txt\\udc00"}')
    open("truncated_utf8.json", "wb").write(b'{"name": "caf\xc3')
    open("huge_columns.json", "w").write('{"file_type": "txt", "x_col": 1000000000000, "y_col": 1000000000001}')


if __name__ == "__main__":
    main()
