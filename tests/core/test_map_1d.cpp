// The arithmetic of 1D maps: straight backgrounds, row corrections and range cuts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/processing/map_1d.h"

using namespace varelix;

namespace {

// Rows keyed 10, 20, 30 over shifts 100..400; row r is a line plus a bump at 300.
SeriesTable sample()
{
    SeriesTable t;
    t.key_name = "Potential";
    t.keys = {10, 20, 30};
    t.shifts = {100, 200, 300, 400};
    for (int r = 0; r < 3; ++r)
        for (double x : t.shifts) t.values.push_back(r + 0.01 * x + (x == 300 ? 5.0 : 0.0));
    return t;
}

}  // namespace

TEST(Map1D, LinBcgIsTheLineThroughTheEnds)
{
    const std::vector<double> x = {1, 2, 4}, y = {3, 10, 9};
    EXPECT_EQ(lin_bcg(x, y), (std::vector<double>{3, 5, 9}));
    // Descending shifts give the same line.
    EXPECT_EQ(lin_bcg(std::vector<double>{4, 2, 1}, std::vector<double>{9, 10, 3}), (std::vector<double>{9, 5, 3}));
    // One point (or equal end shifts): the flat line through the first value.
    EXPECT_EQ(lin_bcg(std::vector<double>{5}, std::vector<double>{7}), std::vector<double>{7});
    EXPECT_EQ(lin_bcg(std::vector<double>{5, 6, 5}, std::vector<double>{7, 1, 2}), (std::vector<double>{7, 7, 7}));
    EXPECT_TRUE(lin_bcg({}, {}).empty());
}

TEST(Map1D, CorrectionsMakeEveryRowsMinimumZero)
{
    for (const char* name : {"Zero", "Linear"}) {
        SeriesTable t = sample();
        correct_rows(t, row_correction(name));
        for (std::size_t r = 0; r < t.rows(); ++r) {
            const double* row = t.row(r);
            EXPECT_EQ(*std::min_element(row, row + t.cols()), 0.0) << name;
        }
        if (std::string(name) == "Linear") {
            // The line goes, the bump stays.
            EXPECT_NEAR(t.at(1, 2), 5.0, 1e-12);
            EXPECT_NEAR(t.at(1, 3), 0.0, 1e-12);
        }
    }
    SeriesTable line;
    line.keys = {1};
    line.shifts = {0, 1, 2};
    line.values = {2, 4, 6};
    correct_rows(line, RowCorrection::Linear);
    for (double v : line.values) EXPECT_NEAR(v, 0.0, 1e-12);
    SeriesTable same = sample();
    correct_rows(same, row_correction("linear"));  // unknown names leave rows alone
    EXPECT_EQ(same.values, sample().values);
}

TEST(Map1D, CutsKeepSourceOrderAndTheirEnds)
{
    const SeriesTable t = sample();
    const SeriesTable both = cut_series(t, CutRange{200, 300}, CutRange{20, 30});
    EXPECT_EQ(both.shifts, (std::vector<double>{200, 300}));
    EXPECT_EQ(both.keys, (std::vector<double>{20, 30}));
    EXPECT_EQ(both.key_name, "Potential");
    EXPECT_EQ(both.values, (std::vector<double>{t.at(1, 1), t.at(1, 2), t.at(2, 1), t.at(2, 2)}));
    const SeriesTable strict = cut_series(t, CutRange{200, 300, true}, CutRange{0, 100});
    EXPECT_EQ(strict.shifts, std::vector<double>{300});
    EXPECT_TRUE(cut_series(t, CutRange{300, 200}, CutRange{0, 100}).empty());

    const CutRange c = clamped_range(t.shifts, 50.0, std::nullopt);
    EXPECT_EQ(c.lo, 100);
    EXPECT_EQ(c.hi, 400);
    const CutRange inner = clamped_range(t.keys, 15.0, 25.0);
    EXPECT_EQ(inner.lo, 15);
    EXPECT_EQ(inner.hi, 25);
}
