// The 2D map computations: Simpson's rule for irregular spacing, region metrics and the metric
// table, the average spectrum and its messages, against scipy / numpy on a real map.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/fit/model_fit.h"
#include "core/io/loading.h"
#include "core/processing/processing.h"
#include "support/core/test_support.h"

using varelix::MapBounds;
using varelix::MapTable;
using varelix::MetricTable;
using varelix::PixelCoordinates;
using varelix::Processing;
using varelix::simpson_irregular;
using varelix::test::data_file;
using varelix::test::error_of;
using varelix::test::near_rel;
using V = std::vector<double>;

namespace {

// Stands for a missing intensity. NaN compares unequal even to itself, so expected gaps are tested
// with std::isnan, and tables that may hold NaN are compared by their bytes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A map from columns: `columns[p]` holds pixel p's intensities.
MapTable make_map(V axis, std::vector<std::string> names, const std::vector<V>& columns) {
    // Intensities are laid out pixel after pixel, so with an axis of 3 points the values of pixel
    // 1 start at index 3. Each column must be as long as the axis for that layout to hold.
    V values;
    for (const V& c : columns) values.insert(values.end(), c.begin(), c.end());
    return MapTable(std::move(axis), std::move(names), std::move(values));
}

}  // namespace

TEST(Simpson, IrregularSpacingTable) {
    struct Case {
        V x, y;
        double area;
    };
    // y = x^2 is integrated exactly by both the pair rule and the end correction, on any spacing.
    auto square = [](const V& x) {
        V y;
        for (double v : x) y.push_back(v * v);
        return y;
    };
    // Five points make two whole pairs of intervals, so the pair rule alone covers them. The exact
    // integral of x^2 from 0 to 2.6 is 2.6^3 / 3.
    const V odd = {0.0, 0.3, 1.1, 1.5, 2.6};
    // Six points leave a fifth interval without a partner, which brings in the end correction. The
    // exact area is 3^3 / 3 = 9.
    const V even = {0.0, 0.3, 1.1, 1.5, 2.6, 3.0};
    // First row by hand: unit spacing gives (0 + 4 * 1 + 0) / 3 = 4/3. In the zero-interval row
    // the spacings are 0 and 1, so the weights are (0 + 1) / 6 times 2, 0 and 2, and heights of 1
    // add up to 4/6.
    const std::vector<Case> cases = {
        {{0, 1, 2}, {0, 1, 0}, 4.0 / 3.0},
        {{0, 1, 2, 3}, {1, 1, 1, 1}, 3.0},
        {odd, square(odd), 2.6 * 2.6 * 2.6 / 3.0},
        {even, square(even), 9.0},
        {{3, 2, 1, 0}, {1, 1, 1, 1}, -3.0},  // a falling axis gives a negative area
        {{0, 2}, {1, 3}, 4.0},                // the trapezoid
        {{5}, {7}, 0.0},
        {{}, {}, 0.0},
        {{1, 1, 2}, {1, 1, 1}, 4.0 / 6.0},  // a zero interval: its quotients count as 0
    };
    // The point count is printed on failure because it tells which rule was in use: none,
    // trapezoid, pairs, or pairs with the end correction.
    for (const Case& c : cases) EXPECT_NEAR(simpson_irregular(c.x, c.y), c.area, 1e-12) << c.x.size();
    // A NaN is neither skipped nor bridged but spreads to the result. The region metrics depend on
    // this to report a missing area.
    EXPECT_TRUE(std::isnan(simpson_irregular(V{0, 1, 2}, V{0, kNaN, 0})));
}

TEST(MapMetrics, RegionMetricsRules) {
    const V shifts = {10, 20, 30, 40, 50};
    // Two equal maxima: the first row counts.
    auto m = Processing::calculate_region_metrics("S(2/3)", shifts, V{1, 5, 2, 5, 0});
    ASSERT_TRUE(m);
    // The coordinates come out of the column name: "S(2/3)" is x = 2, y = 3, and the text before
    // the bracket does not matter.
    EXPECT_EQ(m->pixel, (PixelCoordinates{2, 3}));
    EXPECT_EQ(m->maximum, 5.0);
    // The value 5 stands at 20 and again at 40. A search that moved on to an equal value would
    // report 40.
    EXPECT_EQ(m->max_position, 20.0);
    // A missing value: no area, but a maximum.
    m = Processing::calculate_region_metrics("S(0/0)", shifts, V{1, kNaN, 4, 2, 0});
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::isnan(m->area));
    // The search for the maximum passes over the NaN at 20 and finds 4 at 30, although the area of
    // the same region is lost.
    EXPECT_EQ(m->max_position, 30.0);
    // Parentheses matter here: V(5, kNaN) is five NaNs, one per shift, while braces would make a
    // vector of the two values 5 and NaN. With no number at all there is no maximum, hence no
    // metrics.
    EXPECT_FALSE(Processing::calculate_region_metrics("S(0/0)", shifts, V(5, kNaN)));
    EXPECT_FALSE(Processing::calculate_region_metrics("plain", shifts, V{1, 2, 3, 4, 5}));
    // An empty region yields no result rather than an area of 0, although simpson_irregular itself
    // returns 0 for empty input.
    EXPECT_FALSE(Processing::calculate_region_metrics("S(0/0)", {}, {}));
}

TEST(MapMetrics, MetricTableKeepsPixelOrderAndLeavesOutWhatHasNoMetric) {
    // The axis is deliberately unsorted. Two of the four columns can give a row: "none" has no
    // coordinates and "gone" holds only NaN.
    const MapTable map = make_map({3, 1, 2, 0}, {"B(5/1)", "none", "A(0/0)", "gone(2/2)"},
                                  {{1, 2, 3, 4}, {9, 9, 9, 9}, {4, 3, 2, 1}, {kNaN, kNaN, kNaN, kNaN}});
    // The bounds select by shift value and not by position: of 3, 1, 2, 0 only 1 and 2 lie within
    // 1.0 to 2.5. Their order in the table is kept.
    MetricTable t = Processing::compute_2d_metric(map, 1.0, 2.5);  // rows 1 and 2, in table order
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.rows[0].pixel, (PixelCoordinates{5, 1}));
    // Two points are left, so the area is a trapezoid: the first column has 2 and 3 at shifts 1
    // and 2, which gives 2.5.
    EXPECT_EQ(t.rows[0].area, (2.0 - 1.0) * (2 + 3) / 2.0);
    EXPECT_EQ(t.rows[0].max_position, 2.0);
    // Pixel (5/1) comes before (0/0) because rows follow the columns of the map and are not sorted
    // by coordinate.
    EXPECT_EQ(t.rows[1].pixel, (PixelCoordinates{0, 0}));
    EXPECT_EQ(t.rows[1].maximum, 3.0);
    // No bounds: the whole (unsorted) axis in file order; lo > hi: nothing.
    t = Processing::compute_2d_metric(map, std::nullopt, std::nullopt);
    EXPECT_EQ(t.rows[0].area, simpson_irregular(V{3, 1, 2, 0}, V{1, 2, 3, 4}));
    EXPECT_TRUE(Processing::compute_2d_metric(map, 3.0, 1.0).empty());
    // No column with coordinates.
    EXPECT_TRUE(Processing::compute_2d_metric(make_map({1, 2}, {"a", "b"}, {{1, 2}, {3, 4}}), {}, {}).empty());
    // t still holds the table made without bounds, as the two empty results above were
    // temporaries. A metric is looked up by name and has one value per row; an unknown name gives
    // no column.
    const auto area = t.column("area");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->values.size(), 2u);
    EXPECT_FALSE(t.column("X"));
}

TEST(MapMetrics, RealMapAgainstScipy) {
    std::ostringstream diag;
    const MapTable map = varelix::Loading::load_witec_map(data_file("maps/witec_5x5_si.txt"), diag).table;
    const varelix::Json ref = varelix::read_json_file(data_file("maps/reference.json"));
    const MetricTable t = Processing::compute_2d_metric(map, ref.find("shift_min")->as_double(),
                                                        ref.find("shift_max")->as_double());
    const auto& want = ref.find("metrics")->as_array();
    // This has to be an ASSERT: the loop indexes t.rows by the reference's length and would read
    // past the end of a shorter table.
    ASSERT_EQ(t.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& w = want[i];
        EXPECT_EQ(t.rows[i].pixel, (PixelCoordinates{w.find("x")->as_int(), w.find("y")->as_int()}));
        // The area is a sum whose rounding depends on the order of the operations, so it gets a
        // relative tolerance. The maximum and its position are values picked from the data and
        // must match exactly.
        EXPECT_TRUE(near_rel(t.rows[i].area, w.find("area")->as_double(), 1e-12)) << i;
        EXPECT_EQ(t.rows[i].maximum, w.find("maximum")->as_double());
        EXPECT_EQ(t.rows[i].max_position, w.find("max_position")->as_double());
    }

    // The average takes the same shift region as the metrics, but only the pixels with x from 1 to
    // 2 and y from 0 to 1.
    MapBounds b;
    b.shift_min = ref.find("shift_min")->as_double();
    b.shift_max = ref.find("shift_max")->as_double();
    b.x_min = 1;
    b.x_max = 2;
    b.y_min = 0;
    b.y_max = 1;
    const auto [shift, mean] = Processing::compute_average(map, b, diag);
    const auto& want_shift = ref.find("average_shift")->as_array();
    const auto& want_mean = ref.find("average")->as_array();
    ASSERT_EQ(shift.size(), want_shift.size());
    for (std::size_t k = 0; k < shift.size(); ++k) {
        EXPECT_EQ(shift[k], want_shift[k].as_double());
        EXPECT_TRUE(near_rel(mean[k], want_mean[k].as_double(), 1e-12)) << k;
    }
}

TEST(MapAverage, PixelBoundsMissingValuesAndMessages) {
    // The bounds below keep only (2/0) and (3/0). The large values 50 and 70 in the other pixels
    // would show at once in the mean if a bound were ignored.
    const MapTable map = make_map({100, 200, 300}, {"(2/0)", "(3/0)", "(4/0)", "(2/1)", "plain"},
                                  {{1, kNaN, kNaN}, {3, 4, kNaN}, {50, 50, 50}, {70, 70, 70}, {9, 9, 9}});
    std::ostringstream diag;
    MapBounds b;
    b.x_min = 2;
    b.x_max = 3;
    // Equal lower and upper bounds still select a row of pixels, because both ends are inclusive.
    b.y_min = 0;
    b.y_max = 0;
    auto [shift, mean] = Processing::compute_average(map, b, diag);
    EXPECT_EQ(shift, (V{100, 200, 300}));
    // Both selected pixels have a value here: (1 + 3) / 2. At the next shift only (3/0) has one,
    // so the divisor is 1 and the mean is its 4.
    EXPECT_EQ(mean[0], 2.0);
    EXPECT_EQ(mean[1], 4.0);  // NaN left out
    EXPECT_TRUE(std::isnan(mean[2]));  // all NaN
    // The messages list the coordinates of the whole map, so X = 4 and Y = 1 appear although the
    // bounds exclude them. The text is checked before diag is passed to another call, since the
    // stream accumulates.
    EXPECT_EQ(diag.str(), ">>> compute_average available X: [2, 3, 4]\n>>> compute_average available Y: [0, 1]\n");

    // Without pixel bounds every column counts, those without coordinates too.
    std::tie(shift, mean) = Processing::compute_average(map, MapBounds{}, diag);
    EXPECT_EQ(mean[0], (1 + 3 + 50 + 70 + 9) / 5.0);
    const MapTable plain = make_map({1, 2}, {"a", "b"}, {{1, 2}, {3, 4}});
    // Here no column has coordinates, yet all are averaged point by point: (1 + 3) / 2 and (2 + 4)
    // / 2.
    EXPECT_EQ(Processing::compute_average(plain, MapBounds{}, diag).second, (V{2, 3}));

    // The range lies between the axis points 200 and 300, so it is well formed but holds no data.
    // That is an error and not an empty average.
    MapBounds shifted;
    shifted.shift_min = 250;
    shifted.shift_max = 260;
    EXPECT_EQ(error_of([&] { Processing::compute_average(map, shifted, diag); }),
              "No data in shift\u2010range [250.0,260.0]");
    // Bounds that are not set appear in the message as inf or -inf, and whole numbers keep one
    // decimal.
    MapBounds far;
    far.x_min = 7;
    far.y_max = 0.5;
    EXPECT_EQ(error_of([&] { Processing::compute_average(map, far, diag); }),
              "No pixels in X\u00d7Y ranges [7.0,inf]\u00d7[-inf,0.5]");
    // A single pixel bound is enough to demand coordinates. The columns "a" and "b", which were
    // averaged without bounds, no longer qualify.
    MapBounds any;
    any.y_min = 0;
    EXPECT_EQ(error_of([&] { Processing::compute_average(plain, any, diag); }),
              "No pixels in X\u00d7Y ranges [-inf,inf]\u00d7[0.0,inf]");
}

TEST(MapHeatmap, GridOfDistinctCoordinatesWithEmptyCells) {
    varelix::PixelValues v;
    v.name = "area";
    // The pixels are in no particular order, and (9, 9) falls outside x_max = 5. Its value 99 must
    // affect neither the axes nor the colour scale.
    v.pixels = {{4, 1}, {0, 1}, {2, 3}, {9, 9}};
    v.values = {40, 1, 23, 99};
    MapBounds b;
    b.x_max = 5;
    const varelix::HeatmapGrid g = varelix::heatmap_grid(v, b, std::nullopt, std::nullopt);
    EXPECT_EQ(g.xs, (std::vector<std::int64_t>{0, 2, 4}));
    EXPECT_EQ(g.ys, (std::vector<std::int64_t>{1, 3}));
    // Three distinct X times two distinct Y. Cells run row by row, so a pixel's index is yi * 3 +
    // xi: (4/1) is 0 * 3 + 2 = 2 and (2/3) is 1 * 3 + 1 = 4.
    ASSERT_EQ(g.cells.size(), 6u);
    EXPECT_EQ(g.cells[0], 1.0);   // (0/1), first row is the lowest Y
    EXPECT_TRUE(std::isnan(g.cells[1]));  // no pixel (2/1)
    EXPECT_EQ(g.cells[2], 40.0);
    EXPECT_EQ(g.cells[4], 23.0);  // (2/3)
    // Without a given scale the limits come from the values inside the bounds. Empty cells do not
    // count, nor does the 99 outside.
    EXPECT_EQ(g.vmin, 1.0);
    EXPECT_EQ(g.vmax, 40.0);
    // Given limits are taken as they are, even though the values 1, 23 and 40 lie outside 10 to
    // 20.
    const varelix::HeatmapGrid scaled = varelix::heatmap_grid(v, b, 10.0, 20.0);
    EXPECT_EQ(scaled.vmin, 10.0);
    EXPECT_EQ(scaled.vmax, 20.0);

    // Each entry pairs a call with its exact message. The lambdas refer to v and run only in the
    // loop below, so cases that need other data change a copy; setting pixel 3 to (0, 1), for
    // instance, repeats pixel 1.
    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[&] { MapBounds far; far.y_min = 50; varelix::heatmap_grid(v, far, {}, {}); }, "No data in that X/Y region"},
        {[&] { auto twice = v; twice.pixels[3] = {0, 1}; varelix::heatmap_grid(twice, {}, {}, {}); },
         "Pixel (0,1) appears more than once in the table"},
        {[&] { varelix::heatmap_grid(v, {}, 3.0, 2.0); }, "Scale min must not be above Scale max"},
        {[&] { auto missing = v; missing.values.assign(4, kNaN); varelix::heatmap_grid(missing, {}, {}, {}); },
         "The area values in that X/Y region are all missing"},
    };
    for (const auto& [f, message] : failures) EXPECT_EQ(error_of(f), message);
}

namespace {

// A Lorentzian (centre moving with the pixel) on a straight line, over shifts 400 ... 640.
V lorentz_pixel(const V& x, int p) {
    V y;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // w is the half width at half height, so the full width is 8 + 0.2 * p. Pixel 1 has its
        // centre at 516 and w = 4.1.
        const double w = 4.0 + 0.1 * p, d = (x[i] - (515.0 + p)) / w;
        // Dividing by pi * w makes 20000 the area under the peak whatever its width. The sine of
        // amplitude 3 is something the model cannot follow, so residuals remain and the fit errors
        // come out above 0.
        y.push_back(20000.0 / (M_PI * w * (1 + d * d)) + 0.25 * x[i] + 150.0 + 3.0 * std::sin(1.7 * i + p));
    }
    return y;
}

std::vector<varelix::Component> lorentz_model(double center_start = 518.0) {
    using varelix::BoundPair;
    using varelix::Component;
    // The default start of 518 lies inside the centre's bounds of 500 to 540. Tests pass 560 to
    // get a model that is refused for its start value. The two parameters of the line have no
    // limits.
    const double inf = std::numeric_limits<double>::infinity();
    return {Component::make("Lorentzian", "Peak", V{15000, center_start, 10},
                            std::vector<BoundPair>{{0.0, inf}, {500.0, 540.0}, {1.0, 50.0}}),
            Component::make("Linear", "Base", V{0, 200}, std::vector<BoundPair>{{}, {}})};
}

// 48 pixels on an 8 x 6 grid, pixel 17 with a missing value in its peak.
MapTable grid_map_8x6() {
    V x;
    // 121 points, 2 apart, so index i is shift 400 + 2 * i. The gaps set by index in these tests
    // are placed with this formula.
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    std::vector<std::string> names;
    std::vector<V> columns;
    for (int p = 0; p < 48; ++p) {
        names.push_back("(" + std::to_string(p % 8) + "/" + std::to_string(p / 8) + ")");
        // The shape repeats after 11 pixels while a grid row has 8, so pixels one above the other
        // differ. The centres run from 515 to 525, well inside the model's bounds.
        columns.push_back(lorentz_pixel(x, p % 11));
    }
    // Index 60 is shift 520, next to this pixel's centre: 17 % 11 = 6 gives 521. A fit over the
    // full axis must therefore fail for this one pixel.
    columns[17][60] = kNaN;
    return make_map(x, names, columns);
}

}  // namespace

TEST(MapFit, EveryPixelFittedAsOneFitAloneInPixelOrder) {
    V x;
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    std::vector<V> columns;
    for (int p = 0; p < 5; ++p) columns.push_back(lorentz_pixel(x, p));
    // Index 100 is shift 600.
    columns[3][100] = kNaN;  // inside the region: that pixel is left out
    columns[4][0] = kNaN;    // outside it: no matter
    const MapTable map = make_map(x, {"S(1/0)", "S(0/0)", "plain", "S(3/2)", "S(0/1)"}, columns);
    const auto model = lorentz_model();

    // The lower bound of 410 drops indices 0 to 4, and the open upper bound keeps the rest. The
    // NaN of the last pixel, at shift 400, is cut away with them.
    const auto table = Processing::compute_2d_fit(map, model, 410.0, std::nullopt);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns, (std::vector<std::string>{"Peak_intensity", "Peak_center", "Peak_fwhm", "Base_slope",
                                                        "Base_intercept"}));
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ(table->pixels, (std::vector<PixelCoordinates>{{1, 0}, {0, 0}, {0, 1}}));
    // The same region cut by hand: index 5 is shift 410, which the bound includes.
    const V x_cut(x.begin() + 5, x.end());
    for (std::size_t r = 0; r < 3; ++r) {
        // Rows 0, 1 and 2 come from columns 0, 1 and 4, since column 2 has no coordinates and
        // column 3 has a gap in the region.
        const std::size_t column = r < 2 ? r : 4;
        const V y_cut(columns[column].begin() + 5, columns[column].end());
        const auto alone = varelix::fit_components(x_cut, y_cut, model);
        // Values are stored row by row, five per pixel. Exact equality is intended: a map fit must
        // give the same numbers as fitting that spectrum by itself.
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(table->values[r * 5 + k], alone.popt[k]) << r << " " << k;
    }
    EXPECT_NEAR(table->column("Peak_center")->values[1], 516.0, 0.05);  // column 1 peaks at 516

    const varelix::Table t = table->to_table();
    // The two coordinates come first as columns of their own, followed by the five parameters.
    EXPECT_EQ(t.column_count(), 7u);
    EXPECT_TRUE(t[0].is_integer);
    EXPECT_EQ(t[1].values, (V{0, 0, 1}));
}

TEST(MapFit, ModelRulesAndCancel) {
    V x;
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    const MapTable map = make_map(x, {"(0/0)", "(1/0)"}, {lorentz_pixel(x, 0), lorentz_pixel(x, 1)});

    // A start value outside its bounds: every pixel fails, the table has no row and no column.
    auto table = Processing::compute_2d_fit(map, lorentz_model(560.0), {}, {});
    ASSERT_TRUE(table);
    // A refused fit in a plain run neither throws nor leaves a row. The result is an empty table,
    // which differs from the absent one of a cancelled run.
    EXPECT_TRUE(table->empty());
    EXPECT_TRUE(table->columns.empty());
    EXPECT_EQ(table->to_table().column_count(), 0u);
    // No row in the region: nothing to fit.
    EXPECT_TRUE(Processing::compute_2d_fit(map, lorentz_model(), 700.0, 800.0)->empty());

    // Two Components under one label share its columns; the later one's values stand there.
    auto model = lorentz_model();
    model.push_back(varelix::Component::make("Linear", "Base", V{0, 0},
                                             std::vector<varelix::BoundPair>{{}, {}}));
    table = Processing::compute_2d_fit(map, model, {}, {});
    // The second line adds nothing the first cannot already describe, but the fit must still
    // succeed for both pixels.
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->columns.size(), 5u);
    const auto columns = varelix::pixel_fit_columns(model);
    // Seven parameters map onto five columns: 0 to 2 for the peak, then 3 and 4 for each of the
    // two lines labelled "Base".
    EXPECT_EQ(columns.column_of_param, (std::vector<std::size_t>{0, 1, 2, 3, 4, 3, 4}));

    auto missing = lorentz_model();
    // Having no bounds at all is a fault of the model and not of a pixel, so the whole call throws
    // and the message names the component.
    missing[1].bounds.reset();
    EXPECT_NE(error_of([&] { Processing::compute_2d_fit(map, missing, {}, {}); }).find("Base"), std::string::npos);

    // The flag is set before the run starts. Cancelling returns no table at all, not the rows
    // finished so far.
    std::atomic<bool> cancel{true};
    varelix::MapRunOptions o;
    o.cancel = &cancel;
    EXPECT_FALSE(Processing::compute_2d_fit(map, lorentz_model(), {}, {}, o));
    // Detached so that only the progress callback can stop the next run.
    o.cancel = nullptr;
    o.threads = 1;  // a progress call after every pixel
    o.progress_interval = std::chrono::milliseconds(0);
    // Returning false stops the run. After the first of the two pixels done is 1, so the answer is
    // false while one pixel is still open.
    o.progress = [](std::size_t done, std::size_t) { return done < 1; };
    EXPECT_FALSE(Processing::compute_2d_fit(map, lorentz_model(), {}, {}, o));
}

TEST(MapFit, AllCoresGiveTheOneThreadTableExactly) {
    const MapTable map = grid_map_8x6();
    varelix::MapRunOptions one, all;
    one.threads = 1;
    all.threads = 4;
    const auto serial = Processing::compute_2d_fit(map, lorentz_model(), {}, {}, one);
    const auto parallel = Processing::compute_2d_fit(map, lorentz_model(), {}, {}, all);
    // 48 pixels less number 17, whose gap makes its fit fail; a plain run keeps no row for it.
    ASSERT_EQ(serial->size(), 47u);
    EXPECT_EQ(parallel->pixels, serial->pixels);
    // Comparing with == works here because failed pixels have no row, so the values hold no NaN.
    EXPECT_EQ(parallel->values, serial->values);  // bit for bit
}

TEST(MapFitQuality, ErrorsR2AndStatusAfterTheValuesWithFailedPixelsKept) {
    V x;
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    std::vector<V> columns;
    for (int p = 0; p < 4; ++p) columns.push_back(lorentz_pixel(x, p));
    columns[2][60] = kNaN;  // this pixel fails
    const MapTable map = make_map(x, {"S(1/0)", "plain", "S(0/0)", "S(0/1)"}, columns);
    const auto model = lorentz_model();

    const auto plain = Processing::compute_2d_fit(map, model, {}, {});
    // The same map and model as the plain run above, so the two tables can be compared value for
    // value.
    const auto table = Processing::compute_2d_fit(map, model, {}, {}, {}, varelix::MapFitContent::with_quality);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns,
              (std::vector<std::string>{"Peak_intensity", "Peak_center", "Peak_fwhm", "Base_slope", "Base_intercept",
                                        "Peak_intensity_err", "Peak_center_err", "Peak_fwhm_err", "Base_slope_err",
                                        "Base_intercept_err", "R²"}));
    // Every pixel with coordinates keeps its row, in pixel order; the failed one has no number.
    EXPECT_EQ(table->pixels, (std::vector<PixelCoordinates>{{1, 0}, {0, 0}, {0, 1}}));
    ASSERT_EQ(table->statuses.size(), 3u);
    EXPECT_EQ(table->fitted_count(), 2u);
    // A row has 11 numbers: five values, five errors and R². The failed pixel is row 1, so its
    // numbers start at index 11.
    for (std::size_t k = 0; k < 11; ++k) EXPECT_TRUE(std::isnan(table->values[11 + k])) << k;
    // The expected reason is taken from a single fit of the same spectrum, which ties the status
    // to that message without repeating its text.
    const std::string nan_message =
        error_of([&] { varelix::fit_components(x, columns[2], model); });
    EXPECT_EQ(table->statuses[1], "failed: " + nan_message);

    // A fitted row: the values of the plain run, the errors and R² of the fit alone.
    ASSERT_EQ(plain->size(), 2u);
    // Row 2 of this table is row 1 of the plain run, which dropped the failed pixel, and column 3
    // of the map, where the name without coordinates also takes a place.
    for (std::size_t r : {0u, 2u}) {
        const std::size_t plain_row = r == 0 ? 0 : 1;
        const std::size_t column = r == 0 ? 0 : 3;
        const auto alone = varelix::fit_components(x, columns[column], model);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(table->values[r * 11 + k], plain->values[plain_row * 5 + k]);
            EXPECT_EQ(table->values[r * 11 + 5 + k], alone.errors[k]);
            EXPECT_GT(alone.errors[k], 0.0);
        }
        EXPECT_EQ(table->values[r * 11 + 10], alone.statistic.r2);
        EXPECT_TRUE(table->statuses[r].starts_with("converged: ")) << table->statuses[r];
    }

    // The saved table ends with the text column; the failed row's numbers are missing cells.
    const varelix::Table t = table->to_table();
    // Two coordinates, eleven numbers and the status text.
    ASSERT_EQ(t.column_count(), 14u);
    EXPECT_EQ(t[13].name, "fit_status");
    EXPECT_EQ(t[13].kind, varelix::ColumnKind::Text);
    EXPECT_TRUE(t[12].is_missing(1));
    EXPECT_EQ(varelix::converged_rows(t), 2u);
    EXPECT_EQ(table->column("R²")->values.size(), 3u);
    // The lookup on the fit table covers its number columns. The status becomes a column only in
    // to_table().
    EXPECT_FALSE(table->column("fit_status"));
}

TEST(MapFitQuality, AModelThatFailsEverywhereStillListsEveryPixelAndItsReason) {
    V x;
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    const MapTable map = make_map(x, {"(0/0)", "(1/0)"}, {lorentz_pixel(x, 0), lorentz_pixel(x, 1)});
    const auto model = lorentz_model(560.0);  // start outside its bounds
    // The same model without quality gives an empty table. Here both pixels must stay so that the
    // reason can be read.
    const auto table = Processing::compute_2d_fit(map, model, {}, {}, {}, varelix::MapFitContent::with_quality);
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->fitted_count(), 0u);
    const std::string refused = error_of([&] { varelix::fit_components(x, lorentz_pixel(x, 0), model); });
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(table->statuses, (std::vector<std::string>(2, "failed: " + refused)));
    // A region without a point: every pixel fails the same way, none is dropped.
    const auto empty = Processing::compute_2d_fit(map, lorentz_model(), 700.0, 800.0, {},
                                                  varelix::MapFitContent::with_quality);
    // The region 700 to 800 lies beyond the axis, which ends at 640. A plain run returns an empty
    // table for it.
    EXPECT_EQ(empty->size(), 2u);
    EXPECT_EQ(empty->statuses[0], "failed: There is no data point to fit.");
}

TEST(MapFitQuality, AllCoresGiveTheOneThreadTableBitForBit) {
    const MapTable map = grid_map_8x6();
    varelix::MapRunOptions one, all;
    one.threads = 1;
    all.threads = 4;
    const auto quality = varelix::MapFitContent::with_quality;
    const auto serial = Processing::compute_2d_fit(map, lorentz_model(), {}, {}, one, quality);
    const auto parallel = Processing::compute_2d_fit(map, lorentz_model(), {}, {}, all, quality);
    ASSERT_EQ(serial->size(), 48u);
    EXPECT_EQ(serial->fitted_count(), 47u);
    EXPECT_EQ(parallel->pixels, serial->pixels);
    EXPECT_EQ(parallel->statuses, serial->statuses);
    ASSERT_EQ(parallel->values.size(), serial->values.size());
    // The failed pixel's row is all NaN, which == would report as different even between identical
    // tables. Comparing the bytes also covers that row.
    EXPECT_EQ(std::memcmp(parallel->values.data(), serial->values.data(), serial->values.size() * sizeof(double)), 0);
}

// A fixed line holds in every pixel: each row is the fit of the peak alone to the pixel less
// that line, on any number of threads, and keeps the full set of columns (the fixed values,
// their errors 0). A fixed value outside its bounds fails every pixel as a start would.
TEST(MapFit, FixedParametersGiveThePixelFitsOfTheReducedModel) {
    V x;
    for (int i = 0; i <= 120; ++i) x.push_back(400 + 2 * i);
    std::vector<V> columns, less_line;
    for (int p = 0; p < 4; ++p) {
        columns.push_back(lorentz_pixel(x, p));
        less_line.push_back(columns.back());
        // The line taken off is not the true one, 0.25 * x + 150. A slope of 0.05 and an offset of
        // -10 remain under the peak, so a fit that quietly freed the line would give other peak
        // values.
        for (std::size_t i = 0; i < x.size(); ++i) less_line.back()[i] -= 0.2 * x[i] + 160.0;
    }
    const std::vector<std::string> names = {"(0/0)", "(1/0)", "(0/1)", "(1/1)"};
    const MapTable map = make_map(x, names, columns);
    auto model = lorentz_model();
    // The value is set first and then fixed; the model's start values of 0 and 200 would otherwise
    // be the ones held.
    model[1].set_param("slope", 0.2);
    model[1].set_param("intercept", 160.0);
    varelix::test::fix_params(model[1], {"slope", "intercept"});

    varelix::MapRunOptions one, all;
    one.threads = 1;
    all.threads = 4;
    const auto quality = varelix::MapFitContent::with_quality;
    const auto table = Processing::compute_2d_fit(map, model, {}, {}, one, quality);
    const auto parallel = Processing::compute_2d_fit(map, model, {}, {}, all, quality);
    // The reference model has the peak only, so its rows have 7 numbers: three values, three
    // errors and R².
    const auto reduced = Processing::compute_2d_fit(make_map(x, names, less_line), {model[0]}, {}, {}, one, quality);
    ASSERT_EQ(table->columns, varelix::map_fit_number_columns(varelix::pixel_fit_columns(model), quality));
    ASSERT_EQ(table->fitted_count(), 4u);
    ASSERT_EQ(reduced->fitted_count(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        // Offsets within a full row: 0 to 2 peak values, 3 and 4 the line, 5 to 7 peak errors, 8
        // and 9 the line's errors, 10 R².
        const double* row = &table->values[r * 11];
        const double* ref = &reduced->values[r * 7];
        EXPECT_EQ(row[3], 0.2);
        EXPECT_EQ(row[4], 160.0);
        EXPECT_EQ(row[8], 0.0);
        EXPECT_EQ(row[9], 0.0);
        for (std::size_t k = 0; k < 3; ++k) {
            // Close but not bit-equal: subtracting the line from the data beforehand rounds
            // differently from adding it to the model. The errors get the wider tolerance of 1e-6.
            EXPECT_TRUE(near_rel(row[k], ref[k], 1e-9)) << r << " " << row[k] << " " << ref[k];
            EXPECT_TRUE(near_rel(row[5 + k], ref[3 + k], 1e-6)) << r << " " << row[5 + k] << " " << ref[3 + k];
        }
        // R² is that of the whole model on the pixel as measured, as Optimize Model gives it.
        EXPECT_EQ(row[10], varelix::fit_components(x, columns[r], model).statistic.r2);
    }
    ASSERT_EQ(parallel->values.size(), table->values.size());
    EXPECT_EQ(std::memcmp(parallel->values.data(), table->values.data(), table->values.size() * sizeof(double)), 0);
    // The plain run must not depend on the thread count either. All four pixels fit, so there is
    // no NaN to upset ==.
    EXPECT_EQ(Processing::compute_2d_fit(map, model, {}, {}, all)->values,
              Processing::compute_2d_fit(map, model, {}, {}, one)->values);

    // Changed only after the tables above are finished. 550 lies above the centre's upper bound of
    // 540.
    model[0].set_param("center", 550.0);
    varelix::test::fix_params(model[0], {"center"});
    const std::string refused = error_of([&] { varelix::fit_components(x, columns[0], model); });
    EXPECT_EQ(refused, "The fixed value 550.0 of Component 1 (\"Peak\") \"center\" lies outside its bounds 500.0 to 540.0.");
    // The two kinds of content differ for the same refusal: without quality the rows are gone,
    // with it all four pixels stay and carry the message of the single fit.
    EXPECT_TRUE(Processing::compute_2d_fit(map, model, {}, {})->empty());
    EXPECT_EQ(Processing::compute_2d_fit(map, model, {}, {}, {}, quality)->statuses,
              std::vector<std::string>(4, "failed: " + refused));
}
