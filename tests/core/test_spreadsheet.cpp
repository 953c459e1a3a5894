// Column names and cell numbers of a spreadsheet read for plotting and clustering.
#include <gtest/gtest.h>

#include <cmath>

#include "core/analysis/clustering.h"
#include "core/io/spreadsheet.h"
#include "core/report/table_writers.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

TEST(Spreadsheet, ColumnNamesForEmptyAndRepeatedHeaders) {
    using H = std::vector<std::optional<std::string>>;
    using N = std::vector<std::string>;
    // The number in "Unnamed: 1" is the column's position counted from zero, not a count of empty
    // headers.
    EXPECT_EQ(unique_column_names(H{"Time", std::nullopt, "Time"}), (N{"Time", "Unnamed: 1", "Time.1"}));
    // A suffix the header already holds is skipped (as pandas names them).
    EXPECT_EQ(unique_column_names(H{"Time", "Time", "Time.1", std::nullopt, "Time"}),
              (N{"Time", "Time.2", "Time.1", "Unnamed: 3", "Time.3"}));
    EXPECT_EQ(unique_column_names(H{"a", "a", "a"}), (N{"a", "a.1", "a.2"}));
}

// The integer flag is set apart from the value, because the number itself is a double either way.
SheetCell number(double v, bool integer = false) {
    SheetCell c;
    c.kind = SheetCell::Kind::Number;
    c.number = v;
    c.integer = integer;
    return c;
}

SheetCell text(std::string t) {
    SheetCell c;
    c.kind = SheetCell::Kind::Text;
    c.text = std::move(t);
    return c;
}

TEST(Spreadsheet, HeaderTextAndCellNumbers) {
    EXPECT_EQ(header_text(number(2020, true)), "2020");
    EXPECT_EQ(header_text(number(1.5)), "1.5");
    EXPECT_EQ(header_text(SheetCell{}), std::nullopt);
    EXPECT_EQ(cell_number(number(4.25)), 4.25);
    EXPECT_EQ(cell_number(text(" 1e3 ")), 1000.0);
    EXPECT_EQ(cell_number(text("abc")), std::nullopt);
    // An error marker such as #N/A reads as missing, the same result as for plain words and empty
    // cells.
    EXPECT_EQ(cell_number(text("#N/A")), std::nullopt);
    EXPECT_EQ(cell_number(SheetCell{}), std::nullopt);
}

TEST(Spreadsheet, RowsWithoutTwoFiniteValuesGetNoLabel) {
    const double nan = NAN;
    // Row 2 has a NaN and row 5 an infinite X. The other four form two tight pairs, near 0 and
    // near 5.
    const std::vector<double> x{0, 0.1, nan, 5, 5.1, INFINITY};
    const std::vector<double> y{0, 0.1, 3, 5, 5.1, 2};
    const auto labels = cluster_rows(x, y, "KMeans", "2", true);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_FALSE(labels[2]);
    EXPECT_FALSE(labels[5]);
    // Labels are compared with each other, never with fixed numbers, so the test does not depend
    // on which group is numbered first.
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(labels[3], labels[4]);
    EXPECT_NE(labels[0], labels[3]);
    // The NaN leaves one usable row, too few to cluster.
    EXPECT_EQ(test::error_of([&] { cluster_rows(std::vector<double>{1, nan}, std::vector<double>{1, 2}, "KMeans", "", true); }),
              "Not enough valid numeric points to cluster.");
}

}  // namespace
}  // namespace varelix

namespace varelix {
namespace {

// A workbook written by the application itself, read back as the plot window reads it.
TEST(Spreadsheet, ReadsTheFirstSheetAndClustersItsRows) {
    test::TempDir dir;
    Table book;
    book.add_number_column("Time", {1, 2, 3, 10, 11, 12}, true);
    // The empty name comes back as "Unnamed: 1", and the second "Time" below as "Time.1".
    book.add_number_column("", {0.5, 0.6, 0.55, 5.0, 5.1, 5.2});
    book.add_text_column("Time", {"a", "b", "x", "d", "e", "NA"});
    // A text column on purpose: clustering has to turn "1.5" into a number cell by cell.
    book.add_text_column("mixed", {"1.5", "oops", "2", std::nullopt, "3", "4"});
    write_table_xlsx(dir / "in.xlsx", book);

    const Table df = read_spreadsheet(dir / "in.xlsx");
    std::vector<std::string> names;
    for (const auto& c : df) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Time", "Unnamed: 1", "Time.1", "mixed"}));
    EXPECT_TRUE(df[0].is_integer);
    EXPECT_EQ(df[2].kind, ColumnKind::Text);
    EXPECT_FALSE(df[2].texts[5]) << "NA reads as missing";

    // Text that reads as a number counts; "oops" and the empty cell leave their rows unclustered.
    const Table out = run_clustering(df, "mixed", "Unnamed: 1", "KMeans", "2", true);
    // The four columns read plus the added cluster_id, which comes last.
    ASSERT_EQ(out.column_count(), 5u);
    const TableColumn& id = out[4];
    EXPECT_EQ(id.name, "cluster_id");
    EXPECT_TRUE(id.is_integer);
    // Rows 1 and 3 have no number in "mixed". They stay in the table with NaN as their id, even
    // though the column is marked integer.
    EXPECT_TRUE(std::isnan(id.values[1]));
    EXPECT_TRUE(std::isnan(id.values[3]));
    // Rows 0 and 2 lie at about 0.5 in the second column and rows 4 and 5 at about 5, which makes
    // the two groups.
    EXPECT_EQ(id.values[0], id.values[2]);
    EXPECT_EQ(id.values[4], id.values[5]);
    EXPECT_NE(id.values[0], id.values[4]);

    // Clustering the result again keeps cluster_id in its place.
    Table again = out;
    // Moves cluster_id to the front, so a second run that dropped the column and appended a new
    // one would be noticed.
    std::swap(again.columns()[0], again.columns()[4]);
    const Table twice = run_clustering(again, "Unnamed: 1", "mixed", "KMeans", "2", true);
    // Still five columns: the old ids are replaced, not joined by a second cluster_id.
    EXPECT_EQ(twice.column_count(), 5u);
    EXPECT_EQ(twice[0].name, "cluster_id");
    EXPECT_EQ(test::error_of([&] { run_clustering(df, "Nope", "Time", "KMeans", "", true); }), "Column not found: Nope");
}

}  // namespace
}  // namespace varelix
