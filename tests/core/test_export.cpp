// Spectrum files and workbooks: exact text bytes, the form chosen by the extension, workbooks
// read back through our own reader with their header style checked in the sheet XML, and
// failures that leave an existing file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>
#include <zip.h>

#include "core/base/error.h"
#include "core/base/platform.h"
#include "core/io/workbook_reader.h"
#include "core/report/data_workbook.h"
#include "core/report/export.h"
#include "core/report/spectrum_files.h"
#include "core/report/table_writers.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::entries;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// Marks a missing value in the data. As a result of number_at it makes EXPECT_EQ fail against any
// number, because NaN equals nothing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Just x can be marked as whole numbers; y keeps its default flag, which is why the texts below
// show 2.0 for y but 100 for x.
Spectrum spectrum(std::vector<double> x, std::vector<double> y, bool x_integer = false) {
    Spectrum s;
    s.x.values = std::move(x);
    s.x.is_integer = x_integer;
    s.y.values = std::move(y);
    return s;
}

// The values must follow the model's parameter order, here slope and then intercept, with one
// default bound pair for each of them.
Component linear(std::string label, double slope, double intercept) {
    return Component::make("Linear", std::move(label), std::vector<double>{slope, intercept},
                           std::vector<BoundPair>(2));
}

Component gaussian(std::string label, double intensity, double center, double fwhm) {
    return Component::make("Gaussian", std::move(label), std::vector<double>{intensity, center, fwhm},
                           std::vector<BoundPair>(3));
}

// One entry of an xlsx archive as text.
std::string zip_entry(const fs::path& path, const char* name) {
    // The archive is opened for reading and closed with zip_discard, so the workbook under test
    // cannot be changed. Every failure gives an empty string, which style_of then fails to parse
    // and reports as no style.
    int code = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> z(zip_open(path.c_str(), ZIP_RDONLY, &code),
                                                 [](zip_t* p) { zip_discard(p); });
    if (!z) return {};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z.get(), name, 0, &st) != 0) return {};
    // Declared after the archive and therefore destroyed before it, so the entry is closed while
    // its archive is still open.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(z.get(), name, 0), zip_fclose);
    std::string out(static_cast<std::size_t>(st.size), '\0');
    // st.size is the uncompressed size, so a read of any other length means a damaged or
    // incomplete entry and is treated as a failure.
    if (!f || zip_fread(f.get(), out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) return {};
    return out;
}

// What the style of one cell of the first sheet says: bold font, centred, thin on all four sides.
struct CellStyle {
    bool bold = false, centred = false, thin_borders = false;
};

// A cell does not hold its style itself. Its "s" attribute is an index into cellXfs, and that
// entry holds further indexes into the fonts and borders lists, so three lookups are needed.
CellStyle style_of(const fs::path& book, const std::string& ref) {
    pugi::xml_document sheet, styles;
    const std::string sheet_xml = zip_entry(book, "xl/worksheets/sheet1.xml");
    const std::string styles_xml = zip_entry(book, "xl/styles.xml");
    if (!sheet.load_string(sheet_xml.c_str()) || !styles.load_string(styles_xml.c_str())) return {};
    // A reference that is not in the sheet gives a null node. pugixml answers queries on it with
    // defaults, so the lookups below continue with style 0 instead of crashing.
    pugi::xml_node cell = sheet.find_node([&](pugi::xml_node n) {
        return std::string_view(n.name()) == "c" && ref == n.attribute("r").value();
    });
    // Cells in the default style may leave out the attribute, which then means index 0.
    const int xf_index = cell.attribute("s").as_int(0);
    const pugi::xml_node ss = styles.child("styleSheet");
    // Counts only children with the given name, from 0, because the indexes in the style sheet do
    // not count other elements between them. An index past the end gives a null node.
    auto nth = [](pugi::xml_node parent, const char* child, int i) {
        for (pugi::xml_node n = parent.child(child); n; n = n.next_sibling(child))
            if (i-- == 0) return n;
        return pugi::xml_node();
    };
    const pugi::xml_node xf = nth(ss.child("cellXfs"), "xf", xf_index);
    const pugi::xml_node font = nth(ss.child("fonts"), "font", xf.attribute("fontId").as_int(0));
    const pugi::xml_node border = nth(ss.child("borders"), "border", xf.attribute("borderId").as_int(0));
    CellStyle out;
    out.bold = static_cast<bool>(font.child("b"));
    out.centred = std::string_view(xf.child("alignment").attribute("horizontal").value()) == "center";
    // Starts as true because each side is and-ed in; a single side that is absent or not thin
    // clears it.
    out.thin_borders = true;
    for (const char* side : {"left", "right", "top", "bottom"})
        out.thin_borders &= std::string_view(border.child(side).attribute("style").value()) == "thin";
    return out;
}

// Turns zero-based positions into a sheet reference such as A1. Column letters have no zero digit,
// hence the c - 1 in each step: column 25 gives Z, and column 26 starts with c = 27, yields A,
// continues with c = 1 and yields A again, so AA.
std::string cell_ref(std::uint32_t col, std::uint32_t row) {
    std::string letters;
    for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Checks that the first row holds exactly these names as styled text cells. The failed ASSERTs
// leave only this helper, so the calling test continues with its own checks.
void expect_header(const fs::path& book, const SheetTable& t, const std::vector<std::string>& names) {
    ASSERT_FALSE(t.rows.empty());
    ASSERT_EQ(t.rows[0].index, 0u);
    // A writer that added a row-number column, or anything to the right of the data, would raise
    // this count.
    EXPECT_EQ(t.column_count, names.size()) << "no index column, nothing beside the data";
    for (std::uint32_t c = 0; c < names.size(); ++c) {
        const SheetCell* cell = t.rows[0].find(c);
        ASSERT_NE(cell, nullptr) << names[c];
        EXPECT_EQ(cell->kind, SheetCell::Kind::Text);
        EXPECT_EQ(cell->text, names[c]);
        const CellStyle s = style_of(book, cell_ref(c, 0));
        EXPECT_TRUE(s.bold && s.centred && s.thin_borders) << "header style of " << names[c];
    }
}

// The number in (row, col) of a sheet, NaN when the cell is absent.
double number_at(const SheetTable& t, std::uint32_t row, std::uint32_t col) {
    // Rows are matched by their index in the sheet, not by their place in t.rows, so a row without
    // cells cannot shift the ones after it.
    for (const SheetRow& r : t.rows)
        if (r.index == row) {
            const SheetCell* c = r.find(col);
            // A text cell gives NaN too, for instance the "inf" that stands for an infinite value.
            return c && c->kind == SheetCell::Kind::Number ? c->number : kNaN;
        }
    return kNaN;
}

// Needed beside number_at, which cannot tell an absent cell from one that holds text.
bool has_cell(const SheetTable& t, std::uint32_t row, std::uint32_t col) {
    for (const SheetRow& r : t.rows)
        if (r.index == row) return r.find(col) != nullptr;
    return false;
}

}  // namespace

// ---- Spectrum files ---------------------------------------------------------------------------

TEST(SpectrumFile, TextAndCsvGoldenBytes) {
    const Spectrum ints = spectrum({100, 101, 102}, {1.5, 2.0, kNaN}, true);
    const Spectrum doubles = spectrum({100, 101, 0.0001}, {-3e-05, 1.5e16, 0.1});
    // The two forms differ for a missing value: plain text writes "nan", while CSV leaves the
    // field empty. The whole-number flag of x drops the ".0", but y keeps it in 2.0.
    EXPECT_EQ(format_spectrum_text(ints, "\n"), "100\t1.5\n101\t2.0\n102\tnan\n");
    // Numbers take the shortest form that reads back, laid out as Python's repr does: two exponent
    // digits, a plus sign for large powers, and 0.0001 still without an exponent.
    EXPECT_EQ(format_spectrum_text(doubles, "\r\n"), "100.0\t-3e-05\r\n101.0\t1.5e+16\r\n0.0001\t0.1\r\n");
    EXPECT_EQ(format_spectrum_csv(ints, "\n"), "X,Y\n100,1.5\n101,2.0\n102,\n");
    // The comma stays when x is missing, so 7.0 remains in the Y column.
    EXPECT_EQ(format_spectrum_csv(spectrum({kNaN}, {7}), "\n"), "X,Y\n,7.0\n");
    EXPECT_EQ(format_spectrum_csv(Spectrum{}, "\n"), "X,Y\n");
}

TEST(SpectrumFile, FormFollowsTheExtension) {
    // Upper and lower case are equal, and unknown or absent extensions mean CSV. Only the last
    // path component counts, so "a.txt/s" has no extension, and neither has ".txt", whose leading
    // dot belongs to the name.
    const struct {
        const char* name;
        SpectrumFileForm form;
    } cases[] = {
        {"s.txt", SpectrumFileForm::Text}, {"s.TXT", SpectrumFileForm::Text},  {"s.csv", SpectrumFileForm::Csv},
        {"s.dat", SpectrumFileForm::Csv},  {"s", SpectrumFileForm::Csv},       {"a.txt/s", SpectrumFileForm::Csv},
        {".txt", SpectrumFileForm::Csv},   {"s.xlsx", SpectrumFileForm::Xlsx}, {"s.XLSX", SpectrumFileForm::Xlsx},
        {"s.xls", SpectrumFileForm::Xls},  {"s.Xls", SpectrumFileForm::Xls},
    };
    for (const auto& c : cases) EXPECT_EQ(spectrum_file_form_for(c.name), c.form) << c.name;

    TempDir dir;
    const Spectrum s = spectrum({100, 101}, {1.5, 2.5}, true);
    write_spectrum_file(dir / "s.TXT", s);
    // The exact text is fixed by the golden test above; here it is enough that the file holds the
    // formatter's output with the platform's line ends.
    EXPECT_EQ(read_bytes(dir / "s.TXT"), format_spectrum_text(s, kLineEnd));
    for (const char* name : {"s.csv", "s.dat", "s"}) {
        write_spectrum_file(dir / name, s);
        EXPECT_EQ(read_bytes(dir / name), format_spectrum_csv(s, kLineEnd)) << name;
    }

    // The older workbook format cannot be written: a clear message, and nothing changes.
    write_bytes(dir / "old.xls", "old");
    EXPECT_EQ(error_of([&] { write_spectrum_file(dir / "old.xls", s); }),
              "The .xls format cannot be written; choose .xlsx instead.");
    EXPECT_EQ(read_bytes(dir / "old.xls"), "old");
    // The refusal also covers the upper-case extension, and it comes before a new file is created.
    EXPECT_FALSE(error_of([&] { write_spectrum_file(dir / "new.XLS", s); }).empty());
    EXPECT_FALSE(fs::exists(dir / "new.XLS"));
}

TEST(SpectrumFile, WorkbookHasOneSheetWithStyledHeaderAndNumbers) {
    TempDir dir;
    const fs::path book = dir / "s.XLSX";
    // The old content is not a workbook, so the writer must replace the file rather than open and
    // extend it.
    write_bytes(book, "an older file");  // replaced
    write_spectrum_file(book, spectrum({100, 101, 102}, {0.1, kNaN, -2.5e-07}, true));

    EXPECT_EQ(workbook_sheet_names(book), std::vector<std::string>{"Sheet1"});
    const SheetTable t = read_workbook_sheet(book, SheetSelector::at(0));
    expect_header(book, t, {"X", "Y"});
    // Header and three points. The second point lacks y, but its row is still there because x is
    // written.
    EXPECT_EQ(t.row_count, 4u);
    EXPECT_EQ(number_at(t, 1, 0), 100.0);
    EXPECT_EQ(number_at(t, 1, 1), 0.1);
    EXPECT_FALSE(has_cell(t, 2, 1)) << "a missing value leaves its cell empty";
    EXPECT_EQ(number_at(t, 3, 0), 102.0);
    EXPECT_EQ(number_at(t, 3, 1), -2.5e-07);
    EXPECT_FALSE(style_of(book, "A2").bold) << "values are not in the header style";
    EXPECT_EQ(entries(dir.path()), 1u) << "no temporary file left behind";
}

// ---- Data workbook ----------------------------------------------------------------------------

TEST(DataWorkbook, ColumnsOfTwentyPointsOnATenfoldGrid) {
    std::vector<double> x, y;
    // x runs from 100 to 195 in steps of 5 and y from 0 to 38. The comma joins both calls into the
    // single statement of the loop.
    for (int i = 0; i < 20; ++i) x.push_back(100.0 + 5.0 * i), y.push_back(2.0 * i);
    const Spectrum display = spectrum(x, y);
    const Spectrum filtered = spectrum(x, std::vector<double>(20, 1.0));
    const std::vector<Component> model{linear("Base", 0.5, -50.0), gaussian("Peak", 100.0, 150.0, 10.0)};

    const auto cols = data_workbook_columns(display, &filtered, model);
    std::vector<std::string> names;
    for (const auto& c : cols) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"X", "Y", "Filtered", "Residual", "X_dense", "Composite", "Base", "Peak"}));
    EXPECT_EQ(cols[0].values, x);
    EXPECT_EQ(cols[1].values, y);
    EXPECT_EQ(cols[2].values, filtered.y.values);
    ASSERT_EQ(cols[3].values.size(), 20u);
    // The residual is the displayed y minus the model at the same x. The filtered y is 1
    // everywhere, so taking it by mistake would show at once.
    const std::vector<double> at_x = evaluate_model(model, x);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(cols[3].values[i], y[i] - at_x[i]);

    const std::vector<double>& dense = cols[4].values;
    ASSERT_EQ(dense.size(), 200u);
    EXPECT_EQ(dense.front(), 100.0);
    EXPECT_EQ(dense.back(), 195.0);
    // Both ends belong to the grid, so 200 points make 199 intervals over the span of 95, about
    // 0.477 each. The tolerance allows for rounding in the single points.
    for (std::size_t i = 1; i < dense.size(); ++i) EXPECT_NEAR(dense[i] - dense[i - 1], 95.0 / 199.0, 1e-12);
    // The expected curves are evaluated on the returned grid itself, so they can be compared
    // exactly, without the grid's own rounding playing a part.
    const std::vector<double> base = evaluate_component(model[0], dense);
    const std::vector<double> peak = evaluate_component(model[1], dense);
    ASSERT_EQ(cols[5].values.size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) EXPECT_DOUBLE_EQ(cols[5].values[i], base[i] + peak[i]);
    EXPECT_EQ(cols[6].values, base);
    EXPECT_EQ(cols[7].values, peak);

    // One point gives a grid of ten equal values.
    const auto one = data_workbook_columns(spectrum({7}, {1}), nullptr, model);
    // Ten dense points for one data point, with a span of zero; the spacing must not lead to a
    // division by zero and NaN.
    EXPECT_EQ(one[4].values, std::vector<double>(10, 7.0));
}

TEST(DataWorkbook, SharedLabelsAndLabelsThatNameFixedColumns) {
    const Spectrum display = spectrum({0, 1, 2}, {1, 2, 3});
    const std::vector<Component> model{
        linear("P", 1.0, 0.0),     linear("Composite", 0.0, 5.0), linear("Q", 0.0, 1.0),
        linear("P", 0.0, 2.0),     linear("X", 0.0, 3.0),         linear("X (component)", 0.0, 4.0),
        Component::make("Linear", "", std::vector<double>{0.0, 6.0}, std::vector<BoundPair>(2)),
    };
    const auto cols = data_workbook_columns(display, nullptr, model);
    std::vector<std::string> names;
    for (const auto& c : cols) names.push_back(c.name);
    // Seven Components give six columns after the six fixed ones, because the second "P" takes
    // over the first one's column and place. A label equal to a fixed name gets " (component)".
    // For "X" that result is already another Component's label, so the suffix is added twice. An
    // empty label stays empty.
    EXPECT_EQ(names, (std::vector<std::string>{"X", "Y", "Filtered", "Residual", "X_dense", "Composite", "P",
                                               "Composite (component)", "Q", "X (component) (component)",
                                               "X (component)", ""}));
    // No filtered copy: the column is there, without values.
    EXPECT_TRUE(cols[2].values.empty());
    // The fixed columns keep their content; "P" holds the later Component's curve, while
    // "Composite" sums every Component.
    EXPECT_EQ(cols[0].values, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(cols[4].values.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
        const double xd = cols[4].values[i];
        // The first "P" contributes xd although its own column is overwritten, and the six
        // constants add 21, so the sum is xd + 21.
        EXPECT_DOUBLE_EQ(cols[5].values[i], xd + 2 + 5 + 1 + 3 + 4 + 6) << i;
        EXPECT_EQ(cols[6].values[i], 2.0);
        EXPECT_EQ(cols[7].values[i], 5.0);
        // Columns 9 and 10 show that the renaming did not swap or merge curves: "X" holds the
        // constant 3, and the Component labelled "X (component)" from the start holds 4.
        EXPECT_EQ(cols[9].values[i], 3.0);
        EXPECT_EQ(cols[10].values[i], 4.0);
    }
    // At x = 2 the model gives 2 + 21 = 23, so the residual is 3 - 23 = -20; both "P" Components
    // count here as well.
    EXPECT_DOUBLE_EQ(cols[3].values[2], 3.0 - (2 + 2 + 5 + 1 + 3 + 4 + 6));

    // The model is valid in this call and the data is valid in the next, so each message can come
    // from one cause only.
    EXPECT_EQ(error_of([&] { data_workbook_columns(Spectrum{}, nullptr, model); }),
              "No data to save. Load/zoom some data first.");
    EXPECT_EQ(error_of([&] { data_workbook_columns(display, nullptr, {}); }),
              "No composite model defined. Build a model first.");
}

TEST(DataWorkbook, WrittenWorkbookReadsBack) {
    TempDir dir;
    std::vector<double> x, y;
    for (int i = 0; i < 20; ++i) x.push_back(i), y.push_back(10.0 - i);
    const Spectrum display = spectrum(x, y, true);
    // Two Components share a label: the single "Base" column must hold 2x from the later one,
    // while Composite holds x + 2x = 3x.
    const std::vector<Component> model{linear("Base", 1.0, 0.0), linear("Base", 2.0, 0.0)};
    const fs::path book = dir / "data.xlsx";

    // The second round writes over the workbook of the first, so replacing an existing file is
    // tested along the way.
    for (const bool with_filtered : {false, true}) {
        const Spectrum filtered = spectrum(x, std::vector<double>(20, 0.5));
        write_data_workbook(book, display, with_filtered ? &filtered : nullptr, model);
        EXPECT_EQ(workbook_sheet_names(book), std::vector<std::string>{"All_data"});
        const SheetTable t = read_workbook_sheet(book, SheetSelector::named("All_data"));
        expect_header(book, t, {"X", "Y", "Filtered", "Residual", "X_dense", "Composite", "Base"});
        EXPECT_EQ(t.row_count, 201u) << "header and 200 value rows";
        // Columns of different length share one sheet: the data columns end at row 20, and the
        // dense ones fill all 200 rows. Without a filtered copy, column 2 has a header but no
        // values.
        for (std::uint32_t row = 1; row <= 200; ++row) {
            for (std::uint32_t col : {0u, 1u, 3u}) EXPECT_EQ(has_cell(t, row, col), row <= 20) << row << "," << col;
            EXPECT_EQ(has_cell(t, row, 2), with_filtered && row <= 20) << row;
            for (std::uint32_t col : {4u, 5u, 6u}) EXPECT_TRUE(has_cell(t, row, col)) << row << "," << col;
        }
        // Sheet row 20 is the last data point, i = 19, because row 0 is the header: x = 19 and y =
        // 10 - 19 = -9.
        EXPECT_EQ(number_at(t, 20, 0), 19.0);
        EXPECT_EQ(number_at(t, 20, 1), -9.0);
        if (with_filtered) EXPECT_EQ(number_at(t, 1, 2), 0.5);
        // The model at x = 19 is 3 * 19 = 57, so the residual is -9 - 57 = -66.
        EXPECT_EQ(number_at(t, 20, 3), -9.0 - 3.0 * 19.0);
        EXPECT_EQ(number_at(t, 200, 4), 19.0);
        EXPECT_EQ(number_at(t, 200, 5), 3.0 * 19.0);
        EXPECT_EQ(number_at(t, 200, 6), 2.0 * 19.0);
    }
    EXPECT_EQ(entries(dir.path()), 1u);

    // Always the xlsx format: other names are refused before anything is written.
    for (const char* name : {"data.xls", "data.csv", "data"}) {
        EXPECT_EQ(error_of([&] { write_data_workbook(dir / name, display, nullptr, model); }),
                  "The data workbook is written in the .xlsx format only; choose a file name ending in .xlsx.")
            << name;
        EXPECT_FALSE(fs::exists(dir / name));
    }
    // The extension check ignores case.
    write_data_workbook(dir / "DATA.XLSX", display, nullptr, model);
    EXPECT_EQ(workbook_sheet_names(dir / "DATA.XLSX"), std::vector<std::string>{"All_data"});
}

// ---- Tables and their writers -------------------------------------------------------------

TEST(Table, BuiltByColumnsAndByRows) {
    // "file" and "k" start empty and "v" has three values. The row count is that of the longest
    // column, and shorter ones count as missing below their end.
    Table t;
    t.add_text_column("file");
    t.add_number_column("k", {}, true);
    t.add_number_column("v", {0.5, 1.5, 2.5});  // longer than the others so far
    EXPECT_EQ(t.row_count(), 3u);
    // Two cells for three columns are allowed; the rest of the row is missing. The new row goes
    // below the longest column, at index 3, not at the end of each column.
    t.add_row({std::string("a.txt"), 7.0});
    EXPECT_EQ(t.row_count(), 4u);
    // The shorter columns were filled with missing cells up to the new row.
    EXPECT_EQ(t[0].texts, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, "a.txt"}));
    EXPECT_EQ(t[1].values.size(), 4u);
    // Asking beyond the last row is permitted and answers missing, so code that walks ragged
    // columns needs no length check of its own.
    EXPECT_TRUE(t[1].is_missing(0) && !t[1].is_missing(3) && t[2].is_missing(3) && t[2].is_missing(99));
    EXPECT_EQ(t[1].values[3], 7.0);

    // A wrong row changes nothing.
    EXPECT_EQ(error_of([&] { t.add_row({std::monostate{}, std::string("7")}); }),
              "Column \"k\" holds numbers, not a text");
    EXPECT_EQ(error_of([&] { t.add_row({1.0}); }), "Column \"file\" holds texts, not a number");
    // Four empty cells would suit any column type, so it is the number of cells that is refused.
    EXPECT_EQ(error_of([&] { t.add_row({{}, {}, {}, {}}); }), "A row of 4 cells does not fit a table of 3 columns");
    // In the first bad row the empty cell for "file" was valid and the error came at "k". An
    // unchanged count shows that no part of the row had been stored by then.
    EXPECT_EQ(t.row_count(), 4u);

    EXPECT_EQ(t.row_key(), nullptr);
    t.set_row_key("file");
    EXPECT_EQ(t.row_key(), &t[0]);
    EXPECT_EQ(t.find("v"), &t[2]);
    // An unknown name throws and leaves the previous key in place; the empty name is the way to
    // clear it.
    EXPECT_EQ(error_of([&] { t.set_row_key("nope"); }), "The table has no column \"nope\"");
    EXPECT_EQ(t.row_key(), &t[0]);
    t.set_row_key("");
    EXPECT_EQ(t.row_key(), nullptr);
}

TEST(TableCsv, GoldenText) {
    auto numbers = [](std::vector<double> v, bool integer = false) {
        Table t;
        t.add_number_column("n", std::move(v), integer);
        return t;
    };
    auto texts = [](std::vector<std::optional<std::string>> v) {
        Table t;
        t.add_text_column("t", std::move(v));
        return t;
    };
    // The columns hold 3, 1 and 0 values, so every CSV row has to be filled up with empty fields:
    // the second one is "2,,".
    Table ragged;
    ragged.add_number_column("a", {1, 2, 3}, true);
    ragged.add_text_column("b, c", {"x"});
    ragged.add_number_column("say \"d\"", {});
    Table header_only;
    header_only.add_number_column("X");
    header_only.add_text_column("Y");

    // Some rules in these texts are easy to miss. The integer flag only drops ".0", so 2.5 in such
    // a column stays 2.5. Infinities are written as words, but NaN is an empty field. A missing
    // text and an empty one look the same, and blanks alone do not cause quoting, while a comma,
    // quote, LF or CR does.
    const struct {
        const char* what;
        Table table;
        std::string text;
    } cases[] = {
        {"no columns", Table{}, ""},
        {"columns without rows", header_only, "X,Y\n"},
        {"shortest numbers", numbers({0.1, 100, 1e-05, 1.5e16, -2.5, 10.621660402912765}),
         "n\n0.1\n100.0\n1e-05\n1.5e+16\n-2.5\n10.621660402912765\n"},
        {"integer column", numbers({100, -3, 2.5, 0}, true), "n\n100\n-3\n2.5\n0\n"},
        {"non-finite", numbers({kInf, -kInf, kNaN}, true), "n\ninf\n-inf\n\n"},
        {"texts quoted only when needed",
         texts({"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", std::nullopt, "", " blank "}),
         "t\nplain\n\"a,b\"\n\"say \"\"hi\"\"\"\n\"two\nlines\"\n\"cr\r\"\n\n\n blank \n"},
        {"ragged columns and quoted names", ragged, "a,\"b, c\",\"say \"\"d\"\"\"\n1,x,\n2,,\n3,,\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_table_csv(c.table, "\n"), c.text) << c.what;

    EXPECT_EQ(format_table_csv(ragged, "\r\n"), "a,\"b, c\",\"say \"\"d\"\"\"\r\n1,x,\r\n2,,\r\n3,,\r\n");
    TempDir dir;
    write_table_csv(dir / "t.csv", ragged);
    EXPECT_EQ(read_bytes(dir / "t.csv"), format_table_csv(ragged, kLineEnd));
    // A table without columns still makes a file, with no bytes in it and not even a header line.
    write_table_csv(dir / "empty.csv", Table{});
    EXPECT_EQ(read_bytes(dir / "empty.csv"), "");
}

TEST(TableXlsx, CellsOfEveryKindReadBack) {
    TempDir dir;
    const fs::path book = dir / "t.xlsx";
    Table t;
    // The third text has quotes, angle brackets, an ampersand and a non-ASCII letter, which must
    // survive escaping in the sheet XML and the reading back.
    t.add_text_column("file", {"a.txt", std::nullopt, "c, \"d\" <e> & ü"});
    // The longest column with five values, so the sheet has six rows with the header. Its NaN
    // falls on sheet row 4, where the other columns have nothing either, so that row is empty.
    t.add_number_column("a", {kInf, -kInf, 1.0, kNaN, 4.0});
    t.add_number_column("b", {});
    t.add_number_column("k", {3, kNaN, -7}, true);
    write_table_xlsx(book, t, "Results");

    EXPECT_EQ(workbook_sheet_names(book), std::vector<std::string>{"Results"});
    const SheetTable s = read_workbook_sheet(book, SheetSelector::at(0));
    expect_header(book, s, {"file", "a", "b", "k"});
    EXPECT_EQ(s.row_count, 6u);
    EXPECT_EQ(s.rows[1].find(0)->text, "a.txt");
    EXPECT_FALSE(has_cell(s, 2, 0));
    EXPECT_EQ(s.rows[3].find(0)->text, "c, \"d\" <e> & ü");
    // A numeric worksheet cell cannot hold infinity, so it is stored as text; number_at would give
    // NaN here.
    EXPECT_EQ(s.rows[1].find(1)->text, "inf");
    EXPECT_EQ(s.rows[2].find(1)->text, "-inf");
    EXPECT_EQ(number_at(s, 3, 1), 1.0);
    EXPECT_FALSE(has_cell(s, 4, 1)) << "NaN leaves its cell empty";
    // Row 5 follows the empty row 4 and is therefore looked up by its sheet index, whereas rows 1
    // to 3 can be taken by position.
    EXPECT_EQ(number_at(s, 5, 1), 4.0);
    for (std::uint32_t row = 1; row < 6; ++row) EXPECT_FALSE(has_cell(s, row, 2)) << row;
    EXPECT_EQ(number_at(s, 1, 3), 3.0);
    EXPECT_TRUE(s.rows[1].find(3)->integer);
    EXPECT_FALSE(has_cell(s, 2, 3));
    EXPECT_EQ(number_at(s, 3, 3), -7.0);
    EXPECT_FALSE(style_of(book, "A2").bold) << "values are not in the header style";

    // No columns: a workbook with an empty sheet.
    write_table_xlsx(dir / "empty.xlsx", Table{});
    // No sheet name was passed, so this also checks that the default is "Sheet1".
    EXPECT_EQ(read_workbook_sheet(dir / "empty.xlsx", SheetSelector::named("Sheet1")).row_count, 0u);
    EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file left behind";
}

TEST(TableXlsx, EveryDoubleReadsBackExactly) {
    // Values that lose bits when written with too few digits. The neighbour of 1.0 is
    // 1.0000000000000002 and needs 17 significant digits; with 16 it would read back as 1.0. The
    // largest, smallest normal and smallest subnormal values test the ends of the exponent range.
    const double awkward[] = {10.621660402912765,
                              0.1 + 0.2,
                              1.0 / 3.0,
                              -2.0 / 3.0,
                              std::nextafter(1.0, 2.0),
                              std::nextafter(100.0, 0.0),
                              9007199254740993.0,  // 2^53 + 1, rounded to a neighbour
                              123456789012345678.0,
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::lowest() / 3,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              1e-300 / 7,
                              1e22,
                              6.02214076e23,
                              -1.7976931348623155e308,
                              0.0,
                              1.25};
    TempDir dir;
    Table t;
    t.add_number_column("value", {std::begin(awkward), std::end(awkward)});
    t.add_number_column("negated", {});
    // The column was added empty and is filled through its values, so the sign is tested for every
    // number in the list.
    for (double v : awkward) t[1].values.push_back(-v);
    write_table_xlsx(dir / "t.xlsx", t);
    const SheetTable s = read_workbook_sheet(dir / "t.xlsx", SheetSelector::at(0));
    for (std::uint32_t i = 0; i < std::size(awkward); ++i) {
        // Exact equality is intended, since one lost bit is a failure. The message uses 17 digits
        // because the default precision would print neighbours alike.
        EXPECT_EQ(number_at(s, i + 1, 0), awkward[i]) << std::setprecision(17) << awkward[i];
        EXPECT_EQ(number_at(s, i + 1, 1), -awkward[i]) << std::setprecision(17) << -awkward[i];
    }

    // The workbooks built on the writer keep them too.
    const Spectrum display = spectrum({10.621660402912765, 11.0}, {1.0 / 3.0, 0.1 + 0.2});
    write_spectrum_file(dir / "s.xlsx", display);
    const SheetTable spectrum_sheet = read_workbook_sheet(dir / "s.xlsx", SheetSelector::at(0));
    EXPECT_EQ(number_at(spectrum_sheet, 1, 0), 10.621660402912765);
    EXPECT_EQ(number_at(spectrum_sheet, 2, 1), 0.1 + 0.2);
    write_data_workbook(dir / "d.xlsx", display, nullptr, {linear("L", 1.0 / 3.0, 0.0)});
    const SheetTable data = read_workbook_sheet(dir / "d.xlsx", SheetSelector::at(0));
    EXPECT_EQ(number_at(data, 1, 0), 10.621660402912765);
    EXPECT_EQ(number_at(data, 1, 1), 1.0 / 3.0);
    // Column 4 is X_dense: its first point must be the first x to the last bit, not just close to
    // it.
    EXPECT_EQ(number_at(data, 1, 4), 10.621660402912765);
    EXPECT_EQ(number_at(data, 1, 6), 10.621660402912765 / 3.0);
}

TEST(TableXlsx, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const fs::path book = dir / "t.xlsx";
    write_bytes(book, "old workbook");
    auto one_column = [](std::string name, std::vector<double> values) {
        Table t;
        t.add_number_column(std::move(name), std::move(values));
        return t;
    };

    // Fails while the workbook is written: a header text longer than a cell holds.
    std::string msg = error_of([&] { write_table_xlsx(book, one_column(std::string(40000, 'h'), {1.0})); });
    // rfind with position 0 tests whether the message starts with this text. The rest comes from
    // the cause of the failure and is left open.
    EXPECT_EQ(msg.rfind("Cannot write " + book.string() + ": ", 0), 0u) << msg;
    EXPECT_EQ(read_bytes(book), "old workbook");
    // One entry means that the half-written temporary file is gone and the old workbook is still
    // there.
    EXPECT_EQ(entries(dir.path()), 1u);
    // A slash is not allowed in a worksheet name, so this fails for a reason that has nothing to
    // do with the table's content.
    msg = error_of([&] { write_table_xlsx(book, one_column("X", {1.0}), "bad/name"); });
    EXPECT_EQ(msg.rfind("Cannot write " + book.string() + ": ", 0), 0u) << msg;
    EXPECT_EQ(read_bytes(book), "old workbook");

    // Fails before: more rows than a worksheet holds.
    msg = error_of([&] { write_table_xlsx(book, one_column("X", std::vector<double>(kMaxWorksheetRows, 1.0))); });
    // A worksheet has 1,048,576 rows and the header takes one, so 1,048,575 values fit and this
    // table is one too long. The message is the program's own and is compared in full.
    EXPECT_EQ(msg, "Cannot write " + book.string() +
                       ": the data has 1048576 rows, more than a worksheet holds below its header (1048575)");
    EXPECT_EQ(read_bytes(book), "old workbook");

    // A folder that does not exist, and a folder in the target's place.
    msg = error_of([&] { write_table_xlsx(dir / "missing" / "t.xlsx", one_column("X", {1.0})); });
    EXPECT_EQ(msg.rfind("Cannot write ", 0), 0u) << msg;
    fs::create_directory(dir / "folder.xlsx");
    // Replacing a folder by a file must fail. The end of the message is the operating system's
    // text for that error.
    EXPECT_EQ(error_of([&] { write_table_xlsx(dir / "folder.xlsx", one_column("X", {1.0})); }),
              "Cannot write " + (dir / "folder.xlsx").string() + ": Is a directory");
    // The old t.xlsx and folder.xlsx. The "missing" folder was not created for the failed write,
    // and no temporary file stayed.
    EXPECT_EQ(entries(dir.path()), 2u);
}
