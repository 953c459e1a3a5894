#!/usr/bin/python3
"""Writes the workbook fixtures of the loading tests (run from this folder).

spectra.xlsx is assembled by hand so that it holds what other writers produce and the
reader must handle: shared strings with rich-text runs, inline strings, booleans, sparse
cells with r="C5" references, a missing row and a cell without a reference.
bomb.xlsx claims a 2 GiB unpacked sheet (the sizes in its headers are patched).
spectra.xls needs python3-xlwt (Debian package): run with /usr/bin/python3.
"""
import struct
import zipfile

CT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/worksheets/data.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""

# The second sheet's part is not named sheet2.xml: the reader must follow the relationship.
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Calib" sheetId="1" r:id="rId1"/><sheet name="Raman" sheetId="2" r:id="rId7"/></sheets>
</workbook>"""

WB_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>"""

SHARED = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="6" uniqueCount="6">
<si><r><t xml:space="preserve">Raman </t></r><r><rPr><b/></rPr><t>run 7</t></r><rPh><t>ignored</t></rPh></si>
<si><t>Shift</t></si>
<si><t>Intensity</t></si>
<si><t>Flag</t></si>
<si><t>Extra</t></si>
<si><t>n/a</t></si>
</sst>"""

SHEET1 = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetData>
<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>
<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>4</v></c></row>
</sheetData></worksheet>"""

# Row 5 is missing, row 8 has no B cell, and in row 9 the B cell has no reference.
DATA = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:sheetData>
<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row>
<x:row r="2"><x:c r="A2" t="s"><x:v>1</x:v></x:c><x:c r="B2" t="inlineStr"><x:is><x:t>Intensity</x:t></x:is></x:c><x:c r="C2" t="s"><x:v>3</x:v></x:c><x:c r="D2" t="s"><x:v>4</x:v></x:c></x:row>
<x:row r="3"><x:c r="A3"><x:v>100</x:v></x:c><x:c r="B3"><x:v>10.5</x:v></x:c><x:c r="C3" t="b"><x:v>1</x:v></x:c><x:c r="D3"><x:v>1</x:v></x:c></x:row>
<x:row r="4"><x:c r="A4"><x:v>101</x:v></x:c><x:c r="B4"><x:v>11.5</x:v></x:c><x:c r="C4" t="b"><x:v>0</x:v></x:c><x:c r="D4"><x:v>2</x:v></x:c></x:row>
<x:row r="6"><x:c r="A6"><x:v>102</x:v></x:c><x:c r="B6" t="inlineStr"><x:is><x:t> 12.5 </x:t></x:is></x:c><x:c r="D6"><x:v>3</x:v></x:c></x:row>
<x:row r="7"><x:c r="A7"><x:v>103</x:v></x:c><x:c r="B7" t="s"><x:v>5</x:v></x:c><x:c r="D7"><x:v>4</x:v></x:c></x:row>
<x:row r="8"><x:c r="A8"><x:v>104</x:v></x:c><x:c r="C8" t="b"><x:v>1</x:v></x:c><x:c r="D8"><x:v>5</x:v></x:c></x:row>
<x:row r="9"><x:c r="A9"><x:v>105</x:v></x:c><x:c><x:v>1.55E1</x:v></x:c><x:c r="D9"><x:v>6</x:v></x:c></x:row>
</x:sheetData></x:worksheet>"""


def write_xlsx(path, sheet_data=DATA):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WB_RELS)
        z.writestr("xl/sharedStrings.xml", SHARED)
        z.writestr("xl/worksheets/sheet1.xml", SHEET1)
        z.writestr("xl/worksheets/data.xml", sheet_data)


def write_bomb(path):
    write_xlsx(path)
    data = bytearray(open(path, "rb").read())
    claimed = 2 * 1024 * 1024 * 1024
    name = b"xl/worksheets/data.xml"
    # Local file header: signature PK\3\4, uncompressed size at offset 22.
    pos = 0
    while True:
        i = data.find(b"PK\x03\x04", pos)
        if i < 0:
            break
        nlen = struct.unpack_from("<H", data, i + 26)[0]
        if data[i + 30:i + 30 + nlen] == name:
            struct.pack_into("<I", data, i + 22, claimed)
        pos = i + 4
    # Central directory entry: signature PK\1\2, uncompressed size at offset 24.
    pos = 0
    while True:
        i = data.find(b"PK\x01\x02", pos)
        if i < 0:
            break
        nlen = struct.unpack_from("<H", data, i + 28)[0]
        if data[i + 46:i + 46 + nlen] == name:
            struct.pack_into("<I", data, i + 24, claimed)
        pos = i + 4
    open(path, "wb").write(bytes(data))


def write_xls(path):
    import xlwt
    book = xlwt.Workbook()
    first = book.add_sheet("First")
    for r, row in enumerate([["X", "Y"], [1, 10], [2, 20.5], [3, ""], [4, 40]]):
        for c, v in enumerate(row):
            if v != "":
                first.write(r, c, v)
    second = book.add_sheet("Second")
    second.write(0, 0, 5)
    second.write(0, 1, 6)
    book.save(path)


if __name__ == "__main__":
    write_xlsx("spectra.xlsx")
    write_bomb("bomb.xlsx")
    write_xls("spectra.xls")
