// The arithmetic of 1D maps: straight backgrounds, row corrections and range cuts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base/error.h"
#include "core/fit/model_fit.h"
#include "core/processing/map_1d.h"
#include "core/processing/processing.h"
#include "support/core/test_support.h"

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
    // The ends (1, 3) and (4, 9) give a slope of 2, so the line is at 5 for shift 2. The measured
    // 10 there plays no part.
    EXPECT_EQ(lin_bcg(x, y), (std::vector<double>{3, 5, 9}));
    // Descending shifts give the same line.
    EXPECT_EQ(lin_bcg(std::vector<double>{4, 2, 1}, std::vector<double>{9, 10, 3}), (std::vector<double>{9, 5, 3}));
    // One point (or equal end shifts): the flat line through the first value.
    EXPECT_EQ(lin_bcg(std::vector<double>{5}, std::vector<double>{7}), std::vector<double>{7});
    // Equal end shifts leave no slope to compute, since the division would be by zero. The 7 of
    // the first point is used throughout, not the 2 of the last.
    EXPECT_EQ(lin_bcg(std::vector<double>{5, 6, 5}, std::vector<double>{7, 1, 2}), (std::vector<double>{7, 7, 7}));
    // Empty input gives an empty background, not an error.
    EXPECT_TRUE(lin_bcg({}, {}).empty());
}

TEST(Map1D, CorrectionsMakeEveryRowsMinimumZero)
{
    for (const char* name : {"Zero", "Linear"}) {
        SeriesTable t = sample();
        // The table is corrected in place, which is why each pass of the loop starts from a new
        // sample().
        correct_rows(t, row_correction(name));
        for (std::size_t r = 0; r < t.rows(); ++r) {
            const double* row = t.row(r);
            // The comparison is exact on purpose: the smallest value of a row has to be 0 itself,
            // not just close to it.
            EXPECT_EQ(*std::min_element(row, row + t.cols()), 0.0) << name;
        }
        if (std::string(name) == "Linear") {
            // The line goes, the bump stays.
            EXPECT_NEAR(t.at(1, 2), 5.0, 1e-12);
            EXPECT_NEAR(t.at(1, 3), 0.0, 1e-12);
        }
    }
    // A row that is nothing but a line must come out flat at zero.
    SeriesTable line;
    line.keys = {1};
    line.shifts = {0, 1, 2};
    line.values = {2, 4, 6};
    correct_rows(line, RowCorrection::Linear);
    for (double v : line.values) EXPECT_NEAR(v, 0.0, 1e-12);
    SeriesTable same = sample();
    correct_rows(same, row_correction("linear"));  // unknown names leave rows alone
    // Names are matched with their case: "linear" is not "Linear", so no value changes.
    EXPECT_EQ(same.values, sample().values);
}

TEST(Map1D, CutsKeepSourceOrderAndTheirEnds)
{
    const SeriesTable t = sample();
    // Both ends of a range belong to it. Shifts 200 and 300 are columns 1 and 2, keys 20 and 30
    // are rows 1 and 2, and the four values stay in row order.
    const SeriesTable both = cut_series(t, CutRange{200, 300}, CutRange{20, 30});
    EXPECT_EQ(both.shifts, (std::vector<double>{200, 300}));
    EXPECT_EQ(both.keys, (std::vector<double>{20, 30}));
    EXPECT_EQ(both.key_name, "Potential");
    EXPECT_EQ(both.values, (std::vector<double>{t.at(1, 1), t.at(1, 2), t.at(2, 1), t.at(2, 2)}));
    // The third member, true here, leaves out the lower end: 200 goes while the upper end 300
    // stays.
    const SeriesTable strict = cut_series(t, CutRange{200, 300, true}, CutRange{0, 100});
    EXPECT_EQ(strict.shifts, std::vector<double>{300});
    // A range whose lower end lies above its upper end selects nothing; the ends are not swapped.
    EXPECT_TRUE(cut_series(t, CutRange{300, 200}, CutRange{0, 100}).empty());

    // A limit outside the data is pulled in to its nearest end, 50 to 100, and an absent limit
    // becomes the end itself, 400.
    const CutRange c = clamped_range(t.shifts, 50.0, std::nullopt);
    EXPECT_EQ(c.lo, 100);
    EXPECT_EQ(c.hi, 400);
    // Limits inside the data are kept as given and not moved to the nearest key, so 15 stays 15
    // between the keys 10 and 20.
    const CutRange inner = clamped_range(t.keys, 15.0, 25.0);
    EXPECT_EQ(inner.lo, 15);
    EXPECT_EQ(inner.hi, 25);
}

namespace {

// bounds[i] belongs to params[i], so bounds needs at least as many entries as params. A component
// without a label gets its model name as column prefix, as "Linear_slope" shows below.
Component shape(const char* model, std::optional<std::string> label, std::vector<std::pair<const char*, double>> params,
                std::vector<std::pair<double, double>> bounds)
{
    Component c;
    c.model_name = model;
    c.label = std::move(label);
    for (std::size_t i = 0; i < params.size(); ++i) {
        c.set_param(params[i].first, params[i].second);
        c.set_bounds(params[i].first, BoundPair{bounds[i].first, bounds[i].second});
    }
    return c;
}

// Five spectra keyed 0, 10, ... 40 over 400..640 by 2: a Lorentzian whose centre moves by 1 per
// row on the line 0.25 x + 150, without noise.
SeriesTable lorentz_series(std::vector<double>* centres)
{
    // The table has 121 shifts in each of 5 rows. The true centres, 515 to 519, are appended to
    // *centres, which must not be null and should start empty so that its index matches the row.
    SeriesTable t;
    t.key_name = "Potential";
    for (int x = 400; x <= 640; x += 2) t.shifts.push_back(x);
    for (int r = 0; r < 5; ++r) {
        t.keys.push_back(10.0 * r);
        const double c = 515 + r, fwhm = 8, area = 20000;
        centres->push_back(c);
        for (double x : t.shifts) {
            // The intensity parameter is an area, so the height follows from it: 40000 / (8 pi),
            // about 1592. The curve falls to half of that 4 away from the centre, where 4 * 16 /
            // 64 adds 1 to the divisor.
            const double h = area * 2 / (M_PI * fwhm);
            t.values.push_back(h / (1 + 4 * (x - c) * (x - c) / (fwhm * fwhm)) + 0.25 * x + 150);
        }
    }
    return t;
}

// Flattened, the five parameters run intensity, center, fwhm, slope, intercept; the tests index
// results in this order. The starting centre is 518, so the default bounds contain it, while a
// lower bound of 530 makes the start invalid on purpose.
std::vector<Component> lorentz_model(double centre_lo = 500, double centre_hi = 540)
{
    const double inf = std::numeric_limits<double>::infinity();
    return {shape("Lorentzian", "L1", {{"intensity", 15000}, {"center", 518}, {"fwhm", 10}},
                  {{0, inf}, {centre_lo, centre_hi}, {1, 50}}),
            shape("Linear", std::nullopt, {{"slope", 0}, {"intercept", 200}}, {{-inf, inf}, {-inf, inf}})};
}

// The order of the columns is kept, so comparing with this list fixes their order as well as their
// names.
std::vector<std::string> column_names(const Table& t)
{
    std::vector<std::string> out;
    for (const auto& c : t) out.push_back(c.name);
    return out;
}

}  // namespace

TEST(Map1DFit, RecoversEveryRowAndNamesTheColumns)
{
    std::vector<double> centres;
    const SeriesTable series = lorentz_series(&centres);
    // The two absent limits mean the whole range of shifts.
    const Table t = Processing::compute_1d_fit(series, lorentz_model(), std::nullopt, std::nullopt);
    EXPECT_EQ(column_names(t), (std::vector<std::string>{"Potential", "L1_intensity", "L1_center", "L1_fwhm",
                                                          "Linear_slope", "Linear_intercept"}));
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(t.row_key(), nullptr);
    EXPECT_EQ(t.row_key()->name, "Potential");
    EXPECT_EQ(t[0].values, series.keys);
    for (std::size_t r = 0; r < 5; ++r) {
        // The data has no noise, so the fit must come back to the parameters that made it, and the
        // tolerances can be this tight.
        EXPECT_NEAR(t.find("L1_center")->values[r], centres[r], 1e-6);
        EXPECT_NEAR(t.find("L1_intensity")->values[r], 20000, 1e-3);
        EXPECT_NEAR(t.find("Linear_slope")->values[r], 0.25, 1e-8);
    }
    // Each row is the fit a single call gives, from the same start values.
    const auto model = lorentz_model();
    const std::vector<double> p0 = flat_param_values(model);
    const auto one = fit_model(series.shifts, std::span<const double>(series.row(3), series.cols()), model, p0,
                               flat_param_bounds(model));
    // popt[1] is the centre. The comparison is exact, so row 3 cannot have started from the result
    // of row 2.
    EXPECT_EQ(t.find("L1_center")->values[3], one.popt[1]);

    // All threads give the same numbers as one.
    ParallelOptions all;
    all.threads = 0;
    // The form that takes ParallelOptions gives a result that may be absent, because its progress
    // callback can stop the run; hence the dereference.
    const Table parallel = *Processing::compute_1d_fit(series, lorentz_model(), std::nullopt, std::nullopt, all);
    for (std::size_t c = 0; c < t.column_count(); ++c) EXPECT_EQ(parallel[c].values, t[c].values) << t[c].name;

    // A window over the peak only, and the fit reads every column (the lower end included).
    const Table cut = Processing::compute_1d_fit(series, lorentz_model(), 500.0, 540.0);
    EXPECT_EQ(cut.row_count(), 5u);
}

TEST(Map1DFit, SkippedRowsAndSharedColumns)
{
    std::vector<double> centres;
    const SeriesTable series = lorentz_series(&centres);
    // A start value outside its bounds fails every row: an empty table without columns.
    const Table none = Processing::compute_1d_fit(series, lorentz_model(530, 540), std::nullopt, std::nullopt);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.column_count(), 0u);
    // A range with fewer points than parameters skips every row; so does lower > upper.
    EXPECT_TRUE(Processing::compute_1d_fit(series, lorentz_model(), 400.0, 404.0).empty());
    EXPECT_TRUE(Processing::compute_1d_fit(series, lorentz_model(), 600.0, 500.0).empty());
    // Two Components with one label write one set of columns; the later one's value stays.
    auto model = lorentz_model();
    model[1].label = "L1";
    // The standard allows push_back of an element of the same vector, even when it reallocates.
    // The model now has two identical lines that share the label of the peak.
    model.push_back(model[1]);
    const Table shared = Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt);
    EXPECT_EQ(column_names(shared), (std::vector<std::string>{"Potential", "L1_intensity", "L1_center", "L1_fwhm",
                                                               "L1_slope", "L1_intercept"}));
    // Stopped by its progress: no result.
    ParallelOptions stop;
    // One thread and no waiting between reports let the callback be asked often enough to stop the
    // run. It returns false once two rows are done, and the partial table is then given up.
    stop.threads = 1;
    stop.progress_interval = std::chrono::milliseconds(0);
    stop.progress = [](std::size_t done, std::size_t) { return done < 2; };
    EXPECT_FALSE(Processing::compute_1d_fit(series, lorentz_model(), std::nullopt, std::nullopt, stop));
    // A model fault fails the whole run.
    auto broken = lorentz_model();
    // A component without bounds is wrong for the whole series, so it throws, unlike the rows
    // above that fail one by one and are skipped.
    broken[0].bounds.reset();
    EXPECT_THROW(Processing::compute_1d_fit(series, broken, std::nullopt, std::nullopt), Error);
}

TEST(Map1DFitQuality, EveryRowWithErrorsR2AndItsStatus)
{
    std::vector<double> centres;
    SeriesTable series = lorentz_series(&centres);
    // The index is row 2, column 7, which is shift 414. The other four rows are untouched and must
    // still converge.
    series.values[2 * series.cols() + 7] = std::numeric_limits<double>::quiet_NaN();  // row 2 fails
    const auto model = lorentz_model();
    const Table plain = Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt);
    ParallelOptions one, all;
    one.threads = 1;
    all.threads = 4;
    // The quality content keeps failed rows, so this table has five rows where plain has four.
    const Table t = *Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt, one,
                                                MapFitContent::with_quality);
    EXPECT_EQ(column_names(t),
              (std::vector<std::string>{"Potential", "L1_intensity", "L1_center", "L1_fwhm", "Linear_slope",
                                        "Linear_intercept", "L1_intensity_err", "L1_center_err", "L1_fwhm_err",
                                        "Linear_slope_err", "Linear_intercept_err", "R²", "fit_status"}));
    ASSERT_EQ(t.row_count(), 5u);
    EXPECT_EQ(t[0].values, series.keys);
    EXPECT_EQ(t.row_key()->name, "Potential");
    EXPECT_EQ(converged_rows(t), 4u);
    ASSERT_EQ(plain.row_count(), 4u);

    const auto p0 = flat_param_values(model);
    const auto bounds = flat_param_bounds(model);
    for (std::size_t r = 0; r < 5; ++r) {
        const std::span<const double> y(series.row(r), series.cols());
        if (r == 2) {
            // The expected reason comes from fitting the same row alone, so this test does not
            // depend on the wording.
            const std::string reason = test::error_of([&] { fit_model(series.shifts, y, model, p0, bounds); });
            EXPECT_EQ(*t.find("fit_status")->texts[r], "failed: " + reason);
            // Columns 1 to 11 are the five values, their five errors and R², all missing for a
            // failed row. Column 0 keeps the key and column 12 holds the status.
            for (std::size_t c = 1; c < 12; ++c) EXPECT_TRUE(t[c].is_missing(r)) << t[c].name;
            continue;
        }
        const auto alone = fit_model(series.shifts, y, model, p0, bounds);
        // plain has no entry for the failed row 2, so rows 3 and 4 are found there as 2 and 3.
        const std::size_t plain_row = r < 2 ? r : r - 1;
        for (std::size_t k = 0; k < 5; ++k) {
            // Values start at column 1 and errors at column 6, both in the order of the flattened
            // parameters.
            EXPECT_EQ(t[1 + k].values[r], plain[1 + k].values[plain_row]);
            EXPECT_EQ(t[6 + k].values[r], alone.errors[k]);
        }
        EXPECT_EQ(t.find("R²")->values[r], alone.statistic.r2);
        EXPECT_TRUE(t.find("fit_status")->texts[r]->starts_with("converged: "));
    }

    // All threads give the one-thread table bit for bit, the failed row's NaN included.
    const Table parallel = *Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt, all,
                                                       MapFitContent::with_quality);
    ASSERT_EQ(parallel.column_count(), t.column_count());
    for (std::size_t c = 0; c + 1 < t.column_count(); ++c)
        EXPECT_EQ(std::memcmp(parallel[c].values.data(), t[c].values.data(), 5 * sizeof(double)), 0) << t[c].name;
    EXPECT_EQ(parallel[12].texts, t[12].texts);
}

TEST(Map1DFitQuality, RowsThatCannotBeFittedStayWithTheirReason)
{
    std::vector<double> centres;
    const SeriesTable series = lorentz_series(&centres);
    ParallelOptions run;
    // Three points for five parameters.
    const Table few = *Processing::compute_1d_fit(series, lorentz_model(), 400.0, 404.0, run, MapFitContent::with_quality);
    // The same window gave an empty table in SkippedRowsAndSharedColumns; with quality the five
    // rows stay and say why they have no values.
    ASSERT_EQ(few.row_count(), 5u);
    EXPECT_EQ(converged_rows(few), 0u);
    EXPECT_EQ(*few.find("fit_status")->texts[0],
              "failed: The spectral range holds 3 points, fewer than the model's 5 parameters.");
    // A start outside its bounds: the solver's refusal in every row.
    const Table refused =
        *Processing::compute_1d_fit(series, lorentz_model(530, 540), std::nullopt, std::nullopt, run,
                                    MapFitContent::with_quality);
    EXPECT_EQ(refused.row_count(), 5u);
    EXPECT_TRUE(refused.find("fit_status")->texts[4]->starts_with("failed: "));
    EXPECT_TRUE(refused.find("L1_center")->is_missing(4));
}

// A fixed line holds in every row: each row is the fit of the peak alone to the spectrum less
// that line, on any number of threads, with the full set of columns (fixed values, errors 0).
// Only the free parameters need a point each.
TEST(Map1DFit, FixedParametersGiveTheRowFitsOfTheReducedModel)
{
    std::vector<double> centres;
    const SeriesTable series = lorentz_series(&centres);
    // The line taken away, 0.2 x + 160, is deliberately not the true 0.25 x + 150. Both fits then
    // see the same imperfect remainder and still have to agree.
    SeriesTable less_line = series;
    for (std::size_t r = 0; r < series.rows(); ++r)
        for (std::size_t c = 0; c < series.cols(); ++c)
            less_line.values[r * series.cols() + c] -= 0.2 * series.shifts[c] + 160.0;
    auto model = lorentz_model();
    model[1].set_param("slope", 0.2);
    model[1].set_param("intercept", 160.0);
    test::fix_params(model[1], {"slope", "intercept"});

    ParallelOptions one, all;
    one.threads = 1;
    all.threads = 4;
    const auto quality = MapFitContent::with_quality;
    const Table t = *Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt, one, quality);
    const Table parallel = *Processing::compute_1d_fit(series, model, std::nullopt, std::nullopt, all, quality);
    // The reference model is the peak alone, with three parameters, fitted to the reduced spectra.
    const Table ref = *Processing::compute_1d_fit(less_line, {model[0]}, std::nullopt, std::nullopt, one, quality);
    // Fixing parameters removes no column: one key, five values, five errors, R² and the status
    // make 13.
    ASSERT_EQ(t.column_count(), 13u);
    ASSERT_EQ(converged_rows(t), 5u);
    ASSERT_EQ(converged_rows(ref), 5u);
    for (std::size_t r = 0; r < 5; ++r) {
        // Exact comparison: a fixed value must come through unchanged, not recovered by the
        // solver.
        EXPECT_EQ(t.find("Linear_slope")->values[r], 0.2);
        EXPECT_EQ(t.find("Linear_intercept")->values[r], 160.0);
        EXPECT_EQ(t.find("Linear_slope_err")->values[r], 0.0);
        EXPECT_EQ(t.find("Linear_intercept_err")->values[r], 0.0);
        for (const char* name : {"L1_intensity", "L1_center", "L1_fwhm"}) {
            for (const std::string& column : {std::string(name), std::string(name) + "_err"}) {
                const double got = t.find(column)->values[r], want = ref.find(column)->values[r];
                // Subtracting the line from the data rounds differently from adding it to the
                // model, so the two fits are compared with a relative tolerance, looser for the
                // errors.
                EXPECT_TRUE(test::near_rel(got, want, column.ends_with("_err") ? 1e-6 : 1e-9))
                    << column << " row " << r << ": " << got << " vs " << want;
            }
        }
    }
    for (std::size_t c = 0; c + 1 < t.column_count(); ++c)
        EXPECT_EQ(std::memcmp(parallel[c].values.data(), t[c].values.data(), 5 * sizeof(double)), 0) << t[c].name;

    // Four points over the peak: too few for five parameters, enough for the three free ones.
    EXPECT_TRUE(Processing::compute_1d_fit(series, lorentz_model(), 512.0, 518.0).empty());
    // With so few points the fixed line must be the true one, otherwise the difference would be
    // pushed into the peak and its centre would be off.
    model[1].set_param("slope", 0.25);
    model[1].set_param("intercept", 150.0);
    const Table few = Processing::compute_1d_fit(series, model, 512.0, 518.0);
    ASSERT_EQ(few.row_count(), 5u);
    // Row 2 has its centre at 517, inside the window of 512, 514, 516 and 518.
    EXPECT_NEAR(few.find("L1_center")->values[2], centres[2], 1e-6);
    // The shifts 512 and 514 are one point short of the three free parameters, and the message
    // counts those instead of all five.
    const Table two = *Processing::compute_1d_fit(series, model, 512.0, 514.0, one, quality);
    EXPECT_EQ(*two.find("fit_status")->texts[0],
              "failed: The spectral range holds 2 points, fewer than the model's 3 free parameters.");
}
