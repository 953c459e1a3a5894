// Reading spreadsheets through a profile: xlsx (shared and inline strings, booleans, sparse
// cells, sheets by index or name, column letters) and xls, with the messages for sheets
// that do not exist, text cells and damaged files.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>

#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "support/core/test_support.h"
#include "test_loading_support.h"

namespace fs = std::filesystem;
using loading_test::error_of;
using loading_test::typed_profile;
using varelix::Json;
using varelix::Loading;
using varelix::Spectrum;
using varelix::test::data_file;
using varelix::test::TempDir;
using varelix::test::write_bytes;
using V = std::vector<double>;

namespace {

// "excel" is a default that members may override by naming their own file_type, as the " XLSX "
// case below does.
Json excel(std::initializer_list<std::pair<std::string, Json>> members) {
    return typed_profile("excel", members);
}

// A varelix::Error escapes from here into the test, so inputs that should fail go through
// failure() instead. The profile name "P" is fixed because the expected messages quote it.
Spectrum load(const fs::path& file, const Json& profile) { return Loading::load_with_profile(file, profile, "P").data; }

// A load that unexpectedly succeeds gives "<no error>", so the comparison in the test fails with
// readable text.
std::string failure(const fs::path& file, const Json& profile) {
    return error_of([&] { Loading::load_with_profile(file, profile, "P"); });
}

const fs::path kBook = data_file("loading/spectra.xlsx");

}  // namespace

TEST(SheetLoad, SheetByNameOrIndexWithSkipAndHeader) {
    // One sheet asked for four ways: by name, by whole number, by floating 1.0, and by true, which
    // counts as index 1. Indices start at 0, so "Raman" is the second sheet.
    for (const Json& sheet : {Json("Raman"), Json(1), Json(1.0), Json(true)}) {
        const Spectrum s = load(kBook, excel({{"sheet_name", sheet}, {"skip_rows", 1}, {"header", 0}}));
        // Row 7 holds "n/a" and row 8 no B cell: both are dropped; B6 is the text " 12.5 ".
        EXPECT_EQ(s.x.values, (V{100, 101, 102, 105})) << varelix::write_json_compact(sheet);
        EXPECT_EQ(s.y.values, (V{10.5, 11.5, 12.5, 15.5}));
        // Rows dropped for a bad y cell leave the integer flag of x alone: its cells are whole
        // numbers throughout.
        EXPECT_TRUE(s.x.is_integer);
        EXPECT_FALSE(s.y.is_integer);
    }
    // Absent, null and 0 all read the first sheet.
    for (const Json& p : {excel({}), excel({{"sheet_name", nullptr}}), excel({{"sheet_name", 0}, {"file_type", " XLSX "}})}) {
        // With no columns named, x_col is 0 and y_col is 1, and no row is taken as a header. The
        // padded upper-case " XLSX " must be accepted as a file type too.
        const Spectrum s = load(kBook, p);
        EXPECT_EQ(s.x.values, (V{1, 3}));
        EXPECT_EQ(s.y.values, (V{2, 4}));
        EXPECT_TRUE(s.y.is_integer);
    }
}

TEST(SheetLoad, SwappedColumnsAndColumnLetters) {
    const Spectrum swapped = load(kBook, excel({{"x_col", 1}, {"y_col", 0}}));
    EXPECT_EQ(swapped.x.values, (V{2, 4}));
    EXPECT_EQ(swapped.y.values, (V{1, 3}));

    // "A, c:D" picks A, C and D, and y_col counts within that selection: 2 is sheet column D, not
    // C. Lower-case letters and a blank after the comma are accepted.
    const Spectrum ad = load(kBook, excel({{"sheet_name", "Raman"}, {"skip_rows", 2}, {"usecols_excel", "A, c:D"}, {"y_col", 2}}));
    EXPECT_EQ(ad.x.values, (V{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(ad.y.values, (V{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(ad.y.is_integer);
    // Booleans read as 1 and 0; C6, C7 and C9 are empty.
    const Spectrum flags = load(kBook, excel({{"sheet_name", "Raman"}, {"skip_rows", 2}, {"usecols_excel", "A:D"}, {"y_col", 2}}));
    // Here the selection has four columns, so y_col 2 is C. The rows of 102, 103 and 105 go
    // because their C cell is missing.
    EXPECT_EQ(flags.x.values, (V{100, 101, 104}));
    EXPECT_EQ(flags.y.values, (V{1, 0, 1}));
    // Columns are read in sheet order whatever order the letters come in.
    const Spectrum ba = load(kBook, excel({{"sheet_name", "Raman"}, {"header", 1}, {"usecols_excel", "b:b,a"}, {"x_col", 1}, {"y_col", 0}}));
    // The selection becomes A, B, so x_col 1 is B. Header 1 drops rows 0 and 1, which starts the
    // data at the same row as skip_rows 2 does above.
    EXPECT_EQ(ba.x.values, (V{10.5, 11.5, 12.5, 15.5}));
    EXPECT_EQ(ba.y.values, (V{100, 101, 102, 105}));

    // The default y_col 1 is out of range for a single column. This must be reported before cells
    // are converted, otherwise the title text in A1 would be the complaint.
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", "Raman"}, {"usecols_excel", "A"}})),
              "Could not load file spectra.xlsx using profile 'P': column y_col = 1 does not exist: 1 column is read from "
              "the sheet 'Raman'");
    EXPECT_EQ(failure(kBook, excel({{"usecols_excel", "A-C"}})),
              "Could not load file spectra.xlsx using profile 'P': usecols_excel 'A-C' is not a list of column letters "
              "and ranges such as A:B or A,C:E");
}

TEST(SheetLoad, MissingSheetsAndTextCells) {
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", "Nope"}})),
              "Could not load file spectra.xlsx using profile 'P': Worksheet named 'Nope' not found");
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", 5}})),
              "Could not load file spectra.xlsx using profile 'P': Worksheet index 5 is invalid, 2 worksheets found");
    // Negative indices do not count from the end; with two sheets the valid ones are 0 and 1.
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", -1}})),
              "Could not load file spectra.xlsx using profile 'P': Worksheet index -1 is invalid, 2 worksheets found");
    // The title is rich text in two runs plus a phonetic guide that is not part of it.
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", "Raman"}})),
              "Could not load file spectra.xlsx using profile 'P': row 1, column A (x_col = 0): 'Raman run 7' is not a "
              "number");
    // The header index counts from 0 in the rows left after skipping, so 7 is the last valid one
    // here.
    EXPECT_EQ(failure(kBook, excel({{"sheet_name", "Raman"}, {"header", 20}})),
              "Could not load file spectra.xlsx using profile 'P': header row 20 does not exist: only 8 rows are left "
              "after skipping");
}

TEST(SheetLoad, DamagedFilesGiveAClearMessage) {
    TempDir dir;
    // The four bytes are the signature of a zip entry, so the file passes for an xlsx at first
    // sight and must fail while being unpacked.
    write_bytes(dir / "c.xlsx", std::string("PK\x03\x04", 4) + std::string(200, 'z'));
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix. The detail after the
    // colon is left open.
    EXPECT_EQ(failure(dir / "c.xlsx", excel({})).rfind("Could not load file c.xlsx using profile 'P': the file is not a valid xlsx workbook: ", 0), 0u);
    // Plain text carries neither signature, so it gets a different message although its name ends
    // in .xlsx.
    write_bytes(dir / "t.xlsx", "1 2\n");
    EXPECT_EQ(failure(dir / "t.xlsx", excel({})),
              "Could not load file t.xlsx using profile 'P': the file is neither an xlsx nor an xls workbook");
    // These eight bytes are the signature of the compound file format that xls uses. The zeros
    // after them leave nothing to read as a workbook.
    write_bytes(dir / "c.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    EXPECT_EQ(failure(dir / "c.xls", excel({})).rfind("Could not load file c.xls using profile 'P': the file is not a readable xls workbook: ", 0), 0u);
    EXPECT_EQ(failure(dir / "none.xlsx", excel({})).rfind("Could not load file none.xlsx using profile 'P': cannot open ", 0), 0u);
    // The sheet claims 2 GiB once unpacked: refused before anything is unpacked.
    EXPECT_EQ(failure(data_file("loading/bomb.xlsx"), excel({{"sheet_name", "Raman"}})),
              "Could not load file bomb.xlsx using profile 'P': the workbook entry xl/worksheets/data.xml is too large to "
              "read (2147483648 bytes when unpacked)");
}

TEST(SheetLoad, OlderXlsWorkbooks) {
    const fs::path xls = data_file("loading/spectra.xls");
    EXPECT_EQ(varelix::workbook_sheet_names(xls), (std::vector<std::string>{"First", "Second"}));
    const Spectrum s = load(xls, excel({{"sheet_name", "First"}, {"header", 0}}));
    EXPECT_EQ(s.x.values, (V{1, 2, 4}));
    EXPECT_EQ(s.y.values, (V{10, 20.5, 40}));
    EXPECT_TRUE(s.x.is_integer);
    EXPECT_FALSE(s.y.is_integer);
    // Without a header the first row is data, so this sheet gives the single point (5, 6).
    const Spectrum second = load(xls, excel({{"sheet_name", 1}}));
    EXPECT_EQ(second.x.values, (V{5}));
    EXPECT_EQ(second.y.values, (V{6}));
    // The same sheet that loads above with header 0 fails without it, because its heading "X" is
    // then read as a number.
    EXPECT_EQ(failure(xls, excel({})),
              "Could not load file spectra.xls using profile 'P': row 1, column A (x_col = 0): 'X' is not a number");
}

TEST(SheetLoad, WorkbookWrittenByAnotherProgram) {
    TempDir dir;
    const fs::path path = dir / "written.xlsx";
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* notes = workbook_add_worksheet(wb, "Notes");
    worksheet_write_string(notes, 0, 0, "nothing here", nullptr);
    lxw_worksheet* data = workbook_add_worksheet(wb, "Data é");
    worksheet_write_string(data, 0, 0, "Shift", nullptr);
    // Column B stays empty on purpose: y_col 2 below must mean sheet column C, not the second
    // column that has cells.
    worksheet_write_string(data, 0, 2, "Counts", nullptr);
    for (int r = 1; r <= 3; ++r) {
        worksheet_write_number(data, r, 0, 500 + r, nullptr);
        worksheet_write_number(data, r, 2, r * 0.25, nullptr);
    }
    // Indices are zero-based, so this is F1001. It stretches the used range of the sheet, but its
    // row has no A or C cell and so gives no point.
    worksheet_write_number(data, 1000, 5, 1, nullptr);  // a far-away cell: no data row, no harm
    // Closing writes the file and frees the workbook with its sheets, so wb, notes and data must
    // not be used afterwards. ASSERT stops here because the reads below need the file.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    EXPECT_EQ(varelix::workbook_sheet_names(path), (std::vector<std::string>{"Notes", "Data é"}));
    const Spectrum s = load(path, excel({{"sheet_name", "Data é"}, {"header", 0}, {"y_col", 2}}));
    EXPECT_EQ(s.x.values, (V{501, 502, 503}));
    EXPECT_EQ(s.y.values, (V{0.25, 0.5, 0.75}));
}
