// Minimum, linear and reference-spectrum subtraction and normalisation to a region.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/processing/processing.h"

using varelix::Column;
using varelix::Processing;
using varelix::Spectrum;
using Vec = std::vector<double>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Spectrum spectrum(Vec x, Vec y, bool x_int = false, bool y_int = false) {
    Spectrum s;
    s.x = {std::move(x), x_int};
    s.y = {std::move(y), y_int};
    return s;
}

Column column(Vec v, bool is_int = false) { return Column{std::move(v), is_int}; }

// Points a, a + step, ... up to b (inclusive), with y = f(x).
template <typename F>
void sample(double a, double b, double step, F f, Column& x, Column& y) {
    const int n = static_cast<int>(std::llround((b - a) / step));
    for (int i = 0; i <= n; ++i) {
        const double v = a + step * i;
        x.values.push_back(v);
        y.values.push_back(f(v));
    }
}

std::string overlap_error(const Column& x1, const Column& x2) {
    try {
        Processing::substract_spectrum(x1, Column{Vec(x1.size(), 1.0)}, x2, Column{Vec(x2.size(), 1.0)});
    } catch (const varelix::Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(SubtractMinimum, ShiftsTheMinimumToZeroIgnoringNaN) {
    const Spectrum s = spectrum({3, 2, 1}, {5, kNaN, 2}, true, false);
    const Spectrum r = Processing::substract_minimum(s);
    EXPECT_EQ(r.x.values, s.x.values);
    EXPECT_TRUE(r.x.is_integer);
    EXPECT_EQ(r.y[0], 3.0);
    EXPECT_TRUE(std::isnan(r.y[1]));
    EXPECT_EQ(r.y[2], 0.0);
    // Whole numbers stay whole numbers; the argument is left alone.
    const Spectrum i = spectrum({1, 2}, {7, 10}, true, true);
    const Spectrum ri = Processing::substract_minimum(i);
    EXPECT_EQ(ri.y.values, (Vec{0, 3}));
    EXPECT_TRUE(ri.y.is_integer);
    EXPECT_EQ(i.y.values, (Vec{7, 10}));
    EXPECT_TRUE(Processing::substract_minimum(Spectrum{}).empty());
}

TEST(SubtractLinear, UsesTheFirstAndLastRowByPosition) {
    const Spectrum s = spectrum({10, 20, 30, 40}, {1, 5, 4, 7});
    const Spectrum r = Processing::substract_linear(s);
    // Line through (10, 1) and (40, 7): y = 0.2 x - 1.
    EXPECT_EQ(r.y.values, (Vec{0.0, 5 - 3.0, 4 - 5.0, 0.0}));
    EXPECT_FALSE(r.y.is_integer);
    // A falling X axis uses its first and last rows: the same as the reversed rows.
    const Spectrum down = spectrum({40, 30, 20, 10}, {7, 4, 5, 1});
    const Spectrum rd = Processing::substract_linear(down);
    EXPECT_EQ(rd.y.values, (Vec{0.0, -1.0, 2.0, 0.0}));
    // Unordered X: the ends are the rows, not the extreme X values.
    const Spectrum mixed = Processing::substract_linear(spectrum({0, 10, 2}, {0, 3, 2}));
    EXPECT_EQ(mixed.y.values, (Vec{0.0, -7.0, 0.0}));
}

TEST(SubtractLinear, DegenerateSpectra) {
    for (const Spectrum& s : {spectrum({5}, {3}), spectrum({5, 6, 5}, {1, 2, 3})}) {
        for (double v : Processing::substract_linear(s).y.values) EXPECT_FALSE(std::isfinite(v));
    }
    EXPECT_THROW(Processing::substract_linear(Spectrum{}), varelix::Error);
}

TEST(SubtractSpectrum, IdenticalAxesSubtractPointByPoint) {
    const Column x = column({5, 1, 3}, true);
    const auto [rx, ry] = Processing::substract_spectrum(x, column({10, 20, 30}, true), x, column({1, 2, 3}, true));
    EXPECT_EQ(rx.values, x.values);
    EXPECT_TRUE(rx.is_integer);
    EXPECT_EQ(ry.values, (Vec{9, 18, 27}));
    EXPECT_TRUE(ry.is_integer);
    const auto [fx, fy] = Processing::substract_spectrum(x, column({10, 20, 30}, true), x, column({0.5, 2, 3}));
    EXPECT_EQ(fy.values, (Vec{9.5, 18, 27}));
    EXPECT_FALSE(fy.is_integer);
}

TEST(SubtractSpectrum, TheSideWithFewerPointsInTheOverlapGivesTheGrid) {
    // Every 2 units from 150 to 300 against a linear reference every unit from 100 to 200:
    // overlap [150, 200], 26 points against 51, so the spectrum's X are the grid.
    Column x1, y1, x2, y2;
    sample(150, 300, 2, [](double v) { return 1000.0 + v; }, x1, y1);
    sample(100, 200, 1, [](double v) { return 0.5 * v; }, x2, y2);
    {
        const auto [x, y] = Processing::substract_spectrum(x1, y1, x2, y2);
        ASSERT_EQ(x.size(), 26u);
        EXPECT_EQ(x.values.front(), 150.0);
        EXPECT_EQ(x.values.back(), 200.0);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(y[i], 1000.0 + 0.5 * x[i]);
    }
    // The other way round the reference still gives the grid, as the first spectrum has more
    // points: (X2 kept, interpolated Y1 - Y2).
    {
        const auto [x, y] = Processing::substract_spectrum(x2, y2, x1, y1);
        ASSERT_EQ(x.size(), 26u);
        EXPECT_EQ(x.values, (Processing::substract_spectrum(x1, y1, x2, y2).first.values));
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(y[i], -(1000.0 + 0.5 * x[i]));
    }
    // Equal counts (2 and 2 in [1, 4]): the spectrum being corrected supplies the grid, and 4
    // lies beyond the reference's last kept point 3.
    const auto [ex, ey] =
        Processing::substract_spectrum(column({0, 2, 4}), column({0, 0, 0}), column({1, 3, 5}), column({1, 3, 5}));
    EXPECT_EQ(ex.values, (Vec{2, 4}));
    EXPECT_EQ(ey.values, (Vec{-2, -3}));
}

TEST(SubtractSpectrum, EndsBeyondTheReferenceTakeItsEndValues) {
    // Overlap [0, 10]; the reference keeps 2 .. 8 only, the grid has 0 and 10 outside it.
    const Column x1 = column({0, 5, 10}), y1 = column({100, 100, 100});
    const Column x2 = column({-1, 2, 4, 6, 8, 11}), y2 = column({kNaN, 1, 2, 3, 4, kNaN});
    const auto [x, y] = Processing::substract_spectrum(x1, y1, x2, y2);
    EXPECT_EQ(x.values, (Vec{0, 5, 10}));
    EXPECT_EQ(y.values, (Vec{99, 97.5, 96}));
}

TEST(SubtractSpectrum, FallingOrUnorderedReferenceInterpolatesLikeARisingOne) {
    // Overlap [1, 3.5]: three points each, so the first spectrum is the grid.
    const Column x1 = column({1, 2.5, 3.5}), y1 = column({0, 0, 0});
    const Column rising = column({1, 2, 3, 4}), rising_y = column({10, 20, 40, 80});
    const Column falling = column({4, 3, 2, 1}), falling_y = column({80, 40, 20, 10});
    const Column shuffled = column({3, 1, 4, 2}), shuffled_y = column({40, 10, 80, 20});
    const Vec want{-10, -30, -40};
    EXPECT_EQ(Processing::substract_spectrum(x1, y1, rising, rising_y).second.values, want);
    EXPECT_EQ(Processing::substract_spectrum(x1, y1, falling, falling_y).second.values, want);
    EXPECT_EQ(Processing::substract_spectrum(x1, y1, shuffled, shuffled_y).second.values, want);
    // The grid keeps its own file order when it falls.
    const auto [x, y] = Processing::substract_spectrum(column({3.5, 2.5, 1}), y1, falling, falling_y);
    EXPECT_EQ(x.values, (Vec{3.5, 2.5, 1}));
    EXPECT_EQ(y.values, (Vec{-40, -30, -10}));
}

TEST(SubtractSpectrum, NoOverlapAndEmptyOverlaps) {
    const std::string msg = "No overlap between the two spectra.";
    EXPECT_EQ(overlap_error(column({0, 1, 2}), column({3, 4})), msg);
    EXPECT_EQ(overlap_error(column({0, 1, 2}), column({2, 3, 4})), msg);  // touching in one point
    EXPECT_EQ(overlap_error(column({}), column({2, 3})), msg);
    EXPECT_EQ(overlap_error(column({kNaN, kNaN}), column({2, 3})), msg);
    // Overlapping ranges where one spectrum has no sample inside: an empty result.
    const Column two = column({0, 10}), three = column({4, 5, 6});
    const Column ones2 = column({1, 1}), ones3 = column({1, 1, 1});
    EXPECT_TRUE(Processing::substract_spectrum(two, ones2, three, ones3).first.empty());
    EXPECT_TRUE(Processing::substract_spectrum(three, ones3, two, ones2).second.empty());
}

TEST(NormSpectrum, DividesByTheLargestYInTheRegion) {
    const Spectrum s = spectrum({1, 2, 3, 4, 5}, {2, 8, kNaN, 4, 10}, true, true);
    const Spectrum r = Processing::norm_spectrum(s, 1.5, 4);
    EXPECT_EQ(r.y[0], 0.25);
    EXPECT_EQ(r.y[1], 1.0);
    EXPECT_TRUE(std::isnan(r.y[2]));
    EXPECT_EQ(r.y[4], 1.25);  // outside the region, scaled all the same
    EXPECT_TRUE(r.x.is_integer);
    EXPECT_FALSE(r.y.is_integer);
    // Ends are included; normalising again to the same region changes nothing.
    const Spectrum once = Processing::norm_spectrum(s, 2, 2);
    EXPECT_EQ(once.y[1], 1.0);
    const Spectrum twice = Processing::norm_spectrum(once, 2, 2);
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(twice.y[i], once.y[i]);
    // A negative maximum flips the sign of the whole spectrum.
    EXPECT_EQ(Processing::norm_spectrum(spectrum({1, 2}, {-2, 4}), 0, 1.5).y.values, (Vec{1, -2}));
    // A region without points: every Y becomes NaN.
    for (double v : Processing::norm_spectrum(s, 6, 9).y.values) EXPECT_TRUE(std::isnan(v));
}
