// The 2D map readers: WITec exports (header, encodings, table, messages) and folders of split
// spectra (file order, sorting, the axis tolerance, names, messages), and the coordinate parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/io/loading.h"
#include "core/processing/processing.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::Loading;
using varelix::MapTable;
using varelix::PixelCoordinates;
using varelix::Processing;
using varelix::WitecMap;
using varelix::test::data_file;
using varelix::test::error_of;
using varelix::test::TempDir;
using varelix::test::write_bytes;
using V = std::vector<double>;

namespace {

// The optional return type lets a case table and an EXPECT_EQ compare the result directly with
// what the extractors and coordinates() return, where nullopt means no coordinates.
std::optional<PixelCoordinates> xy(std::int64_t x, std::int64_t y) { return PixelCoordinates{x, y}; }

// Both the table loader and the streaming reader are tested through this fixture. GoogleTest
// builds a new one for each test, so the folder and the message stream start empty every time.
class WitecRead : public ::testing::Test {
protected:
    TempDir dir;
    std::ostringstream diag;

    // Every call writes the same map.txt again, but diag is not cleared, so a test that compares
    // the whole message text must do so while just one load has written to it.
    WitecMap load(const std::string& content) {
        write_bytes(dir / "map.txt", content);
        return Loading::load_witec_map(dir / "map.txt", diag);
    }
    // The map is thrown away and what remains is the error text, which the tests compare with the
    // full message or search for a part of it.
    std::string failure(const std::string& content) {
        return error_of([&] { load(content); });
    }
    // Error messages carry the path as UTF-8, so expected texts are built from this form and not
    // from the native path.
    std::string file() const { return varelix::path_to_utf8(dir / "map.txt"); }
};

}  // namespace

// The first number of the group goes into the first member and the second into the second. Digits
// are read as decimal even with leading zeros, so "007/010" gives 7 and 10, not 8. A sign spoils
// the group, and twenty nines do not fit into 64 bits, which yields no coordinates instead of a
// wrapped number.
TEST(MapCoordinates, ColumnNames) {
    const std::vector<std::pair<std::string, std::optional<PixelCoordinates>>> cases = {
        {"Spectrum(3/12)", xy(3, 12)},
        {"A(3/12) then (4/5)", xy(3, 12)},
        {"(a/1)", std::nullopt},
        {"(a/1) (7/8)", xy(7, 8)},  // the first well-formed group
        {"X-Axis", std::nullopt},
        {"(3/)", std::nullopt},
        {"(-3/4)", std::nullopt},
        {"Map(007/010)", xy(7, 10)},
        {"(99999999999999999999/1)", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(Processing::extract_witec_coordinates(name), want) << name;
}

// Here the Y number comes first in the name and lands in the first member, so "Y4_X7" gives (4,
// 7). The reverse order "X7_Y4" is not matched at all.
TEST(MapCoordinates, HoribaFileNames) {
    const std::vector<std::pair<std::string, std::optional<PixelCoordinates>>> cases = {
        {"/data/scan_YA4_XA7.txt", xy(4, 7)},
        {"Y4_X7.txt", xy(4, 7)},
        {"map_Y12_X3.txt", xy(12, 3)},
        {"X7_Y4.txt", std::nullopt},
        {"y4_x7.txt", std::nullopt},  // case-sensitive
        {"/Y1_X1/scan.txt", std::nullopt},  // only the base name counts
        {"YA_Y2_X5.txt", xy(2, 5)},  // "YA" without digits falls back to the second pattern
    };
    for (const auto& [name, want] : cases) {
        std::ostringstream diag;
        EXPECT_EQ(Processing::extract_Horiba_coordinates(name, diag), want) << name;
        // For a name without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the
        // whole name is taken.
        const std::string base = name.substr(name.find_last_of('/') + 1);
        // The base name is written as the first line in every case, matched or not.
        EXPECT_EQ(diag.str().substr(0, base.size() + 1), base + "\n");
        // This compares two truth values: the warning must be there when no coordinates are
        // expected and must be absent otherwise. It quotes the name with its folder, unlike the
        // first line.
        EXPECT_EQ(diag.str().find("Warning: Also unable to extract coordinates from " + name + "...") !=
                      std::string::npos,
                  !want)
            << name;
    }
}

TEST_F(WitecRead, FixtureFromTheInstrumentExport) {
    // Latin-1 header (µ as byte 0xB5), CRLF, numbers in scientific notation with a leading blank.
    const WitecMap m = Loading::load_witec_map(data_file("maps/witec_3x2.txt"), diag);
    EXPECT_EQ(m.header.size_x, 3.0);
    EXPECT_EQ(m.header.size_y, 2.0);
    EXPECT_EQ(m.header.scan_width, 3.0);
    EXPECT_EQ(m.header.scan_height, 2.0);
    ASSERT_EQ(m.table.rows(), 11u);
    // Six pixels for a 3 by 2 map. The first column is the shift axis and does not count as a
    // pixel, which is why the printed table further down has 7 columns.
    ASSERT_EQ(m.table.pixels(), 6u);
    EXPECT_EQ(m.table.axis()[0], 1218.56);
    EXPECT_EQ(m.table.axis()[10], 1260.52);
    EXPECT_EQ(m.table.pixel(0)[4], 1728.0);  // (0/0) at 1235.37
    // Pixels stay in column order, with the first coordinate running fastest: index 4 is 1 * 3 +
    // 1, so (1/1), and index 5 is (2/1).
    EXPECT_EQ(m.table.coordinates(4), xy(1, 1));
    EXPECT_EQ(m.table.name(5), "4Acetamidophenol_image2x3.Data 1_F(2/1)");
    // rfind with position 0 can match at the very start only, so this is a prefix test. The rest
    // of the messages may follow.
    EXPECT_EQ(diag.str().rfind("Trying encoding:ansi\nFile successfully read with encoding: ansi and header was read\n", 0),
              0u);
    EXPECT_NE(diag.str().find("[11 rows x 7 columns]"), std::string::npos);
}

TEST_F(WitecRead, HeaderKeysAndTable) {
    // The input packs many tolerated forms together: blanks around keys and around [Data], an
    // empty line before the names, and unknown keys, one of them with a value that is no number.
    // The row for 101 ends in two surplus tabs. Those extra cells are empty and do no harm, while
    // a filled extra cell is an error in the failure list.
    const WitecMap m = load(
        "//Exported\n  SizeX = 50  \nScanWidth = 20.000\nSizeX = 5\nSizeGraph = 3\nScanHeight = 2 = 3\n"
        "Other = x\n [Data] \n\n"
        "X-Axis\tA(0/0)\tB(1/0)\tplain\n"
        "100\t 1.5E+00\t2\t9\n\n"
        "  101 \tNaN\t\t9\t\t\n"
        "102\t3\t4\t9\n");
    EXPECT_EQ(m.header.size_x, 5.0);  // a later line replaces an earlier one
    EXPECT_EQ(m.header.scan_width, 20.0);
    EXPECT_EQ(m.header.scan_height, 2.0);  // up to the next "="
    EXPECT_FALSE(m.header.size_y);
    EXPECT_EQ(m.table.axis()[1], 101.0);
    EXPECT_EQ(V(m.table.pixel(0).begin(), m.table.pixel(0).end())[0], 1.5);
    EXPECT_TRUE(std::isnan(m.table.pixel(0)[1]));  // NaN and an empty cell are missing
    EXPECT_TRUE(std::isnan(m.table.pixel(1)[1]));
    // The row after the missing cells must still land at index 2, so a missing cell has to take
    // its place as NaN and not be dropped.
    EXPECT_EQ(m.table.pixel(1)[2], 4.0);
    EXPECT_EQ(m.table.pixel(2)[0], 9.0);
    // A column without a coordinate group is kept as a pixel with its values and merely lacks
    // coordinates.
    EXPECT_FALSE(m.table.coordinates(2));
    EXPECT_EQ(m.table.rows(), 3u);
}

TEST_F(WitecRead, ManyRowsAndPixelsLandInTheirSpans) {
    // More rows than one transposition block and blank lines between them, so the spans are
    // closed up after parsing.
    std::string text = "[Data]\nX-Axis";
    // With 13 pixels, r * 100 + p is different for every cell: row 2, pixel 5 holds 205. Any
    // swapped or shifted cell therefore shows up as a wrong value.
    const int P = 13, R = 37;
    for (int p = 0; p < P; ++p) text += "\tS(" + std::to_string(p) + "/0)";
    text += "\n";
    for (int r = 0; r < R; ++r) {
        text += std::to_string(1000 - r);
        for (int p = 0; p < P; ++p) text += "\t" + std::to_string(r * 100 + p);
        // An empty line follows rows 0, 3, 6 and so on up to 36, which makes 13 lines that hold no
        // row. The file thus has more lines than the table may have rows.
        text += r % 3 == 0 ? "\n\n" : "\n";
    }
    const WitecMap m = load(text);
    ASSERT_EQ(m.table.rows(), static_cast<std::size_t>(R));
    for (int p = 0; p < P; ++p)
        for (int r = 0; r < R; ++r) ASSERT_EQ(m.table.pixel(p)[r], r * 100 + p) << p << " " << r;
    EXPECT_EQ(m.table.axis()[R - 1], 1000 - R + 1);  // file order, not sorted
}

namespace {

// Files that are not WITec exports, and the message each read fails with.
std::vector<std::pair<std::string, std::string>> witec_failures(const std::string& f) {
    return {
        {"SizeX = 3\nX-Axis\tA(0/0)\n1\t2\n", f + " is not a WITec map export: it has no [Data] line"},
        {"SizeX 3\n[Data]\nX-Axis\tA(0/0)\n", f + ", line 1: the header line \"SizeX 3\" has no \"=\""},
        {"\nScanWidth = wide\n[Data]\n", f + ", line 2: the ScanWidth value \"wide\" is not a number"},
        {"[Data]\n\n  \n", f + ": no column names after the [Data] line"},
        {"[Data]\nShift\tA(0/0)\n1\t2\n", f + ", line 2: the first column is \"Shift\", not \"X-Axis\""},
        {"[Data]\nX-Axis\tA(0/0)\tB(1/0)\n1\t2\t3\n2\t3\n",
         f + ", line 4 has 2 cells, but there are 3 column names"},
        {"[Data]\nX-Axis\tA(0/0)\n1\t2\t5\n", f + ", line 3 has more cells than the 2 column names"},
        {"[Data]\nX-Axis\tA(0/0)\nrel. 1/cm\tCCD cts\n", f + ", line 3, column \"X-Axis\": \"rel. 1/cm\" is not a number"},
        {"[Data]\nX-Axis\tA(0/0)\n1\t2,5\n", f + ", line 3, column \"A(0/0)\": \"2,5\" is not a number"},
    };
}

}  // namespace

TEST_F(WitecRead, Failures) {
    // The same list is run through the streaming reader below, so a changed message has to change
    // in both readers.
    for (const auto& [content, message] : witec_failures(file())) EXPECT_EQ(failure(content), message) << content;
    EXPECT_EQ(error_of([&] { Loading::load_witec_map(dir / "absent.txt", diag); }),
              "File not found: " + varelix::path_to_utf8(dir / "absent.txt"));
}

TEST_F(WitecRead, StreamedRowsAreTheMapWithItsMessagesAndFailures) {
    // Missing cells, blank lines and a non-ASCII name (decoded), read in chunks of every size.
    std::string text = "SizeX = 4\n[Data]\nX-Axis";
    const int P = 9, R = 23;
    // The byte 0xB5 is not valid UTF-8 by itself, so the names agree further down only if both
    // readers decode them in the same way.
    for (int p = 0; p < P; ++p) text += "\tS\xb5(" + std::to_string(p) + "/1)";
    text += "\n";
    for (int r = 0; r < R; ++r) {
        text += std::to_string(900 + r);
        // A cell is missing where row plus pixel is a multiple of 7, for example row 3, pixel 4.
        // This puts gaps in different columns from row to row.
        for (int p = 0; p < P; ++p) text += (r + p) % 7 == 0 ? "\tNaN" : "\t" + std::to_string(r * 10 + p) + ".5";
        text += r % 4 == 0 ? "\n\n" : "\n";
    }
    // This is the one load that writes to diag before the comparison at the end of the loop, where
    // the text must match in full.
    const WitecMap whole = load(text);
    // One row at a time, a size that does not divide 23 and so leaves a last chunk of 3 rows, and
    // a size larger than the whole table.
    for (std::size_t chunk : {1u, 4u, 1000u}) {
        SCOPED_TRACE(chunk);
        std::ostringstream stream_diag;
        varelix::WitecStream s(dir / "map.txt", stream_diag);
        EXPECT_EQ(s.header(), whole.header);
        EXPECT_EQ(s.names(), whole.table.names());
        // The bound is known before any row is read and may be too high, so the test asks for no
        // more than that it is not below the real count.
        EXPECT_GE(s.row_bound(), static_cast<std::uint64_t>(R));
        // Both vectors are declared outside the loop because read_rows appends to them. After the
        // loop they hold all rows, and a return of 0 marks the end.
        V axis, cells;
        while (s.read_rows(chunk, axis, cells) > 0) {
        }
        ASSERT_EQ(axis, V(whole.table.axis().begin(), whole.table.axis().end()));
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(P * R));
        for (int r = 0; r < R; ++r)
            for (int p = 0; p < P; ++p) {
                // The stream delivers cells row by row while the table keeps a span per pixel, so
                // the indices swap: row 2, pixel 5 is cells[2 * 9 + 5], which is cells[23].
                const double a = cells[r * P + p], b = whole.table.pixel(p)[r];
                // NaN is unequal to itself, so two missing cells need their own test.
                ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << r << " " << p;
            }
        // The stream leaves out the closing table description, which the loader writes at the end.
        // Adding it with its line end must give the loader's text exactly.
        EXPECT_EQ(stream_diag.str() + s.description() + "\n", diag.str());
    }
    // The same failures, whether they come while opening or while reading rows.
    for (const auto& [content, message] : witec_failures(file())) {
        write_bytes(dir / "map.txt", content);
        // Opening and reading are in the same lambda because header and name errors can come from
        // the constructor and cell errors from read_rows.
        EXPECT_EQ(error_of([&] {
                      std::ostringstream d;
                      varelix::WitecStream s(dir / "map.txt", d);
                      V axis, cells;
                      while (s.read_rows(2, axis, cells) > 0) {
                      }
                  }),
                  message);
    }
}

TEST_F(WitecRead, AHugeClaimedHeaderAllocatesNothing) {
    // The header claims 1e12 pixels and the names line a million columns; the table has one
    // short row, which fails. Memory stays that of the file.
    std::string names = "X-Axis";
    // Each tab opens another column with an empty name, which makes 1000001 columns against the 2
    // cells of the row.
    for (int p = 0; p < 1000000; ++p) names += "\t";
    EXPECT_NE(failure("SizeX = 1000000\nSizeY = 1000000\n[Data]\n" + names + "\n1\t2\n").find("has 2 cells"),
              std::string::npos);
}

TEST_F(WitecRead, Utf16FileFailsWithAClearMessage) {
    // "ansi", first in the list, decodes every byte, so a UTF-16 export is read as single bytes
    // and its "[Data]" line is not found.
    std::string utf16 = "\xFF\xFE";
    // ASCII text turns into little-endian UTF-16 by adding a zero byte after each character. The
    // two bytes put in front are the byte-order mark.
    for (char c : std::string("[Data]\nX-Axis\tA(0/0)\n1\t2\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_NE(failure(utf16).find("no [Data] line"), std::string::npos);
    // The message has 20 characters and a line end, hence 21.
    EXPECT_EQ(diag.str().substr(0, 21), "Trying encoding:ansi\n");
}

// ---- Horiba split folders -------------------------------------------------------------------

namespace {

// The folder itself is the input here: each readable .txt file in it becomes one pixel, so what a
// test puts there decides the map.
class SplitRead : public ::testing::Test {
protected:
    TempDir dir;
    std::ostringstream diag;

    void put(const std::string& name, const std::string& content) { write_bytes(dir / name, content); }
    MapTable load() { return Loading::load_horiba_split_2D(dir.path(), diag); }
    // Gives the error text, or an empty string when the folder loads.
    std::string failure() { return error_of([&] { load(); }); }
    std::string path(const std::string& name) const { return varelix::path_to_utf8(dir / name); }
};

}  // namespace

TEST_F(SplitRead, FileOrderSortingAndNames) {
    // Sorted by shift, the three rows must give 10, 20, 30. Text after the second number, comments
    // at the end of a line and empty lines are passed over.
    put("Y10_X1.txt", "# a comment\n102\t30 extra\n100 10 # the lowest\n\n101 20\n");  // not sorted
    put("Y2_X1.txt", "100 1\n101.0000009 2\n102 3\n");  // within the tolerance
    put("scan_YA4_XA7.txt", "100 7\n101 8\n102 9\n");
    put("loose.txt", "100 0\n101 0\n102 0\n");
    // This file, the hidden one and the directory named like a text file must not count, which
    // leaves 4 pixels.
    put("notes.dat", "not a map file\n");
    put(".hidden.txt", "garbage\n");
    fs::create_directory(dir / "sub.txt");
    const MapTable m = load();
    ASSERT_EQ(m.pixels(), 4u);
    // Code-point order: "Y10_X1" before "Y2_X1", capitals before lower case.
    EXPECT_EQ(m.names(), (std::vector<std::string>{"I(10/1)", "I(2/1)", "I(None/None)", "I(4/7)"}));
    // The axis is that of the first file in order. The slightly different 101.0000009 of the
    // second file passes the check but does not appear.
    EXPECT_EQ(V(m.axis().begin(), m.axis().end()), (V{100, 101, 102}));
    EXPECT_EQ(V(m.pixel(0).begin(), m.pixel(0).end()), (V{10, 20, 30}));
    EXPECT_FALSE(m.coordinates(2));
    EXPECT_NE(diag.str().find("Warning: Also unable to extract coordinates from " + path("loose.txt") + "..."),
              std::string::npos);
}

TEST_F(SplitRead, AxisTolerance) {
    // The deviation is tested on both sides: 0.0009 above or below 100 is accepted and 0.01 is
    // refused.
    for (const auto& [other, matches] : std::vector<std::pair<std::string, bool>>{
             {"100.0009", true}, {"100.01", false}, {"99.9991", true}}) {
        // A new folder for each case keeps the files at two, with a_ as the reference because it
        // sorts first.
        TempDir d;
        write_bytes(d / "a_Y0_X0.txt", "100 1\n200 1\n");
        write_bytes(d / "b_Y0_X1.txt", other + " 1\n200 1\n");
        const std::string err = error_of([&] { Loading::load_horiba_split_2D(d.path(), diag); });
        EXPECT_EQ(err.empty(), matches) << other;
        if (!matches) {
            EXPECT_EQ(err, "Shift axis in " + varelix::path_to_utf8(d / "b_Y0_X1.txt") + " does not match reference");
        }
    }
    // A shorter axis is refused with the same message, even though its points agree with the
    // reference as far as they go.
    put("a_Y0_X0.txt", "1 1\n2 1\n3 1\n");
    put("b_Y0_X1.txt", "1 1\n2 1\n");
    EXPECT_EQ(failure(), "Shift axis in " + path("b_Y0_X1.txt") + " does not match reference");
}

TEST_F(SplitRead, UnreadableFilesAreSkippedWithTheirLines) {
    put("a.txt", "Wavenumber Intensity\n100 1\n101 2\n");  // header without "#": no encoding reads it
    put("b_Y0_X0.txt", "100 1\n101 2\n");
    put("c_Y0_X1.txt", "100 1\n");  // one data line
    put("d_Y0_X2.txt", "100 1\n101\n");  // one number
    // One usable file is enough for the load to succeed. The others leave a message and no pixel.
    const MapTable m = load();
    EXPECT_EQ(m.names(), (std::vector<std::string>{"I(0/0)"}));
    const std::string d = diag.str();
    // The messages differ because a.txt is tried before any encoding has proved itself, so the
    // whole list is gone through. Once b_Y0_X0.txt has been read, its encoding is kept for the
    // files that follow.
    EXPECT_NE(d.find("File " + path("a.txt") + " could not be decoded with given encodings"), std::string::npos);
    EXPECT_NE(d.find("File " + path("c_Y0_X1.txt") + " failed to load with ansi"), std::string::npos);
    EXPECT_NE(d.find("File " + path("d_Y0_X2.txt") + " failed to load with ansi"), std::string::npos);
}

TEST_F(SplitRead, EmptyAndUnreadableFolders) {
    EXPECT_EQ(failure(), "No .txt files in " + varelix::path_to_utf8(dir.path()));
    // A folder that does not exist gives the same message as an empty one.
    EXPECT_EQ(error_of([&] { Loading::load_horiba_split_2D(dir / "absent", diag); }),
              "No .txt files in " + path("absent"));
    put("a.txt", "Shift Intensity\n100 1\n101 2\n");
    put("b.txt", "Shift Intensity\n100 1\n101 2\n");
    // Files were found but none could be read, so this error is distinct from the one for no
    // files.
    EXPECT_EQ(failure(), "No spectra loaded successfully");
}

TEST_F(SplitRead, Utf16FileFindsItsEncoding) {
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("100 1\n101 2\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    put("a_Y0_X0.txt", utf16);
    // The order of the names matters: a_ must be read first, so that utf-16 is the encoding tried
    // on this plain file.
    put("b_Y0_X1.txt", "100 3\n101 4\n");  // not UTF-16: fails with the encoding found
    const MapTable m = load();
    EXPECT_EQ(m.pixels(), 1u);
    EXPECT_NE(diag.str().find("failed to load with utf-16"), std::string::npos);
}
