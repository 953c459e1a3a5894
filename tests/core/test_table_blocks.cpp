// Tables cut into blocks of rows, sent as bytes and joined again: the joined table must be the
// table, cell for cell, flag for flag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/error.h"
#include "core/data/table_blocks.h"
#include "core/report/table_writers.h"
#include "support/core/test_support.h"

using varelix::append_rows;
using varelix::pack_table;
using varelix::Table;
using varelix::test::error_of;
using varelix::unpack_table;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows first..first+n of a 7-row table: integer "X", a numeric column with NaN, inf and a
// short column, a text column with missing and non-ASCII cells, and the row key "X".
Table rows_of(std::size_t first, std::size_t n) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> v = {0.1, kNaN, 1e-05, -std::numeric_limits<double>::infinity(), 2.5, 100.0, 7.0};
    const std::vector<std::optional<std::string>> s = {"converged: ftol", std::nullopt, "", "failed: \xc2\xb5, \"q\"",
                                                       "a", "b", "c"};
    Table t;
    auto cut = [&](const auto& all) { return std::vector(all.begin() + first, all.begin() + first + n); };
    t.add_number_column("X", cut(x), true);
    t.add_number_column("Peak_center", cut(v));
    t.add_text_column("fit_status", cut(s));
    // Ends two rows early in the whole table: its last cells are missing.
    auto& ragged = t.add_number_column("short");
    for (std::size_t r = first; r < first + n && r < 5; ++r) ragged.values.push_back(static_cast<double>(r) * 2);
    t.set_row_key("X");
    return t;
}

void expect_same(const Table& a, const Table& b) {
    EXPECT_EQ(format_table_csv(a, "\n"), format_table_csv(b, "\n"));
    ASSERT_EQ(a.column_count(), b.column_count());
    for (std::size_t c = 0; c < a.column_count(); ++c) {
        EXPECT_EQ(a[c].name, b[c].name);
        EXPECT_EQ(a[c].kind, b[c].kind);
        EXPECT_EQ(a[c].is_integer, b[c].is_integer) << a[c].name;
    }
    ASSERT_EQ(a.row_key() == nullptr, b.row_key() == nullptr);
    if (a.row_key()) EXPECT_EQ(a.row_key()->name, b.row_key()->name);
}

}  // namespace

TEST(TableBlocks, PackedTablesComeBackWhole) {
    for (const Table& t : {rows_of(0, 7), rows_of(3, 0), Table()}) {
        const Table back = unpack_table(pack_table(t));
        expect_same(back, t);
    }
    // NaN and texts survive bit for bit, not only as their text forms.
    const Table back = unpack_table(pack_table(rows_of(0, 7)));
    EXPECT_TRUE(std::isnan(back[1].values[1]));
    EXPECT_FALSE(back[2].texts[1].has_value());
    EXPECT_EQ(back[2].texts[2], std::string());
}

TEST(TableBlocks, BlocksJoinedInOrderAreTheTable) {
    const Table whole = rows_of(0, 7);
    // Cuts as ranks make them: uneven, empty blocks, blocks without columns (no row fitted).
    const std::vector<std::vector<std::size_t>> cuts = {{7}, {3, 4}, {1, 2, 2, 2}, {0, 7, 0}, {2, 0, 5}};
    for (const auto& sizes : cuts) {
        Table joined;
        std::size_t first = 0;
        for (std::size_t n : sizes) {
            append_rows(joined, rows_of(first, n));
            append_rows(joined, unpack_table(pack_table(Table())));
            first += n;
        }
        SCOPED_TRACE(testing::PrintToString(sizes));
        expect_same(joined, whole);
    }
    // A column stays integer only where every block has it so.
    Table a = rows_of(0, 2), b = rows_of(2, 2);
    b[0].is_integer = false;
    append_rows(a, b);
    EXPECT_FALSE(a[0].is_integer);
}

TEST(TableBlocks, BlocksThatDoNotFitAreRefusedAndChangeNothing) {
    Table renamed = rows_of(2, 2);
    renamed[1].name = "Peak_fwhm";
    Table other_kind;
    other_kind.add_number_column("X", {2}, true);
    other_kind.add_number_column("Peak_center", {1});
    other_kind.add_number_column("fit_status", {1});
    other_kind.add_number_column("short", {1});
    other_kind.set_row_key("X");
    Table no_key = rows_of(2, 2);
    no_key.set_row_key("");
    Table narrow;
    narrow.add_number_column("X", {2}, true);
    for (const Table& block : {renamed, other_kind, no_key, narrow}) {
        Table into = rows_of(0, 2);
        EXPECT_NE(error_of([&] { append_rows(into, block); }).find("Cannot join table blocks"), std::string::npos);
        expect_same(into, rows_of(0, 2));
    }
}

TEST(TableBlocks, DamagedBytesAreRefused) {
    const std::string bytes = pack_table(rows_of(0, 7));
    // Every cut short of the whole, and bytes after the end.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        ASSERT_EQ(error_of([&] { unpack_table(std::string_view(bytes).substr(0, n)); }).rfind("Damaged table block: ", 0), 0u)
            << n;
    EXPECT_EQ(error_of([&] { unpack_table(bytes + "x"); }), "Damaged table block: bytes follow its end");
    // A count far beyond the bytes allocates nothing.
    std::string huge = bytes;
    huge[5] = '\xff';
    huge[12] = '\x7f';
    EXPECT_EQ(error_of([&] { unpack_table(huge); }), "Damaged table block: a count runs past the end");
}
