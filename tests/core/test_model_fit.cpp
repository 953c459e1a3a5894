// The fit entry point: the outcome's parts agree with the pieces they are made of, parameters
// that end on a bound are named, and a fitter reused over many spectra gives exactly what fresh
// calls give. The solver's numbers themselves are checked in test_least_squares*.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/fit/fit_statistics.h"
#include "core/fit/fit_warnings.h"
#include "core/fit/peak_measures.h"
#include "core/fit/model_fit.h"
#include "core/model/component.h"
#include "core/model/line_shapes.h"
#include "core/processing/processing.h"

namespace varelix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A Lorentzian on a sloping line with a little deterministic noise; `shift` moves the peak and
// `points` sets the length, so successive spectra differ as the files of a batch do.
struct Data {
    std::vector<double> x, y;
};
Data spectrum(double shift, int points) {
    Data d;
    for (int i = 0; i < points; ++i) d.x.push_back(30.0 * i / (points - 1));
    d.y.resize(d.x.size());
    lorentzian(d.x, 100.0 + 10 * shift, 15.0 + shift, 4.0, d.y);
    for (std::size_t i = 0; i < d.x.size(); ++i)
        d.y[i] += 0.2 * d.x[i] + 1.0 + 0.05 * std::sin(7.0 * static_cast<double>(i) + shift);
    return d;
}

std::vector<Component> model(bool bounded, double center_lo = 5, double fwhm_hi = kInf) {
    const double lo = bounded ? 0 : -kInf;
    const double peak[] = {80, 14, 3};
    const BoundPair peak_b[] = {{lo, kInf}, {bounded ? center_lo : -kInf, bounded ? 25 : kInf},
                                {lo, bounded ? fwhm_hi : kInf}};
    const double line[] = {0.1, 0.5};
    const BoundPair line_b[] = {{-kInf, kInf}, {-kInf, kInf}};
    return {Component::make("Lorentzian", "Peak", peak, peak_b),
            Component::make("Linear", "Base", line, line_b)};
}

void expect_same_matrix(const CovarianceMatrix& a, const CovarianceMatrix& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "row " << i;
}

void expect_same_statistic(const FitStatistic& a, const FitStatistic& b) {
    EXPECT_EQ(a.r2, b.r2);
    EXPECT_EQ(a.adjusted_r2, b.adjusted_r2);
    EXPECT_EQ(a.rmse, b.rmse);
    EXPECT_EQ(a.aic, b.aic);
    EXPECT_EQ(a.bic, b.bic);
    expect_same_matrix(a.covariance, b.covariance);
    expect_same_matrix(a.correlation, b.correlation);
}

void expect_same_outcome(const ModelFitOutcome& a, const ModelFitOutcome& b) {
    EXPECT_EQ(a.popt, b.popt);
    expect_same_matrix(a.covariance, b.covariance);
    EXPECT_EQ(a.errors, b.errors);
    expect_same_statistic(a.statistic, b.statistic);
    EXPECT_EQ(a.summary.termination, b.summary.termination);
    EXPECT_EQ(a.summary.message, b.summary.message);
    EXPECT_EQ(a.summary.function_evaluations, b.summary.function_evaluations);
    EXPECT_EQ(a.summary.jacobian_evaluations, b.summary.jacobian_evaluations);
    EXPECT_EQ(a.summary.at_bound, b.summary.at_bound);
}

TEST(ModelFit, OutcomeAgreesWithProcessingFitAndTheStatistics) {
    const Data d = spectrum(0.0, 121);
    for (const bool bounded : {true, false}) {  // trust-region reflective, then LM
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        const std::vector<Component> comps = model(bounded);
        const ModelFitOutcome out = fit_components(d.x, d.y, comps);

        const auto [popt, cov] = Processing(d.x, d.y).fit(comps, flat_param_values(comps),
                                                          flat_param_bounds(comps));
        EXPECT_EQ(out.popt, popt);
        expect_same_matrix(out.covariance, cov);
        EXPECT_NEAR(out.popt[1], 15.0, 0.01);
        ASSERT_EQ(out.errors.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(out.errors[i], std::sqrt(cov[i][i]));
            EXPECT_GT(out.errors[i], 0.0);
        }

        // The write-back and the statistics as Optimize Model computes them from its parts.
        const std::vector<Component> fitted = fitted_components(comps, out.popt);
        EXPECT_EQ(flat_param_values(fitted), out.popt);
        EXPECT_EQ(fitted[0].label, comps[0].label);
        EXPECT_EQ(fitted[0].bounds, comps[0].bounds);
        const std::vector<double> curve = Processing::composite_func(d.x, out.popt, fitted);
        expect_same_statistic(out.statistic, compute_fit_statistic(d.y, curve, 5, cov));

        EXPECT_TRUE(out.summary.success);
        EXPECT_EQ(out.summary.method, bounded ? LeastSquaresMethod::trust_region_reflective
                                              : LeastSquaresMethod::levenberg_marquardt);
        EXPECT_GT(out.summary.function_evaluations, 0);
        EXPECT_FALSE(out.summary.message.empty());
        EXPECT_TRUE(out.summary.at_bound.empty());
    }
}

TEST(ModelFit, ParametersThatEndOnABoundAreNamed) {
    const Data d = spectrum(0.0, 121);
    // The true center (15) lies below the lowest allowed, the true fwhm (4) above the highest.
    const std::vector<Component> comps = model(true, 16.0, 3.0);
    std::vector<Component> start = comps;
    start[0].set_param("center", 17.0);
    start[0].set_param("fwhm", 2.0);
    const ModelFitOutcome out = fit_components(d.x, d.y, start);
    EXPECT_EQ(out.summary.at_bound, (std::vector<std::size_t>{1, 2}));
    EXPECT_NEAR(out.popt[1], 16.0, 1e-6);
    EXPECT_NEAR(out.popt[2], 3.0, 1e-6);
}

void lock(Component& c, std::initializer_list<std::pair<const char*, Json>> entries) {
    Json::Object locks;
    for (const auto& [name, value] : entries) locks.emplace_back(name, value);
    c.members.emplace_back("locks", Json(std::move(locks)));
}

// Holding a whole Component fixed must give exactly the fit of the others to the data less that
// Component, with p counting only the free parameters; the outcome keeps the full layout.
TEST(ModelFit, FixedParametersGiveTheFitOfTheReducedModel) {
    const Data d = spectrum(0.0, 121);
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        // The line first, so that the free parameters are not the leading ones of the layout.
        std::vector<Component> comps = model(bounded);
        std::swap(comps[0], comps[1]);
        comps[0].set_param("slope", 0.2);
        comps[0].set_param("intercept", 1.0);
        lock(comps[0], {{"slope", Json(true)}, {"intercept", Json(true)}});
        EXPECT_EQ(flat_param_locks(comps), (std::vector<bool>{true, true, false, false, false}));
        const ModelFitOutcome out = fit_components(d.x, d.y, comps);

        const std::vector<Component> reduced = {comps[1]};
        std::vector<double> rest = d.y;
        for (std::size_t i = 0; i < rest.size(); ++i) rest[i] -= 0.2 * d.x[i] + 1.0;
        const ModelFitOutcome ref = fit_components(d.x, rest, reduced);

        ASSERT_EQ(out.popt.size(), 5u);
        EXPECT_EQ(out.popt[0], 0.2);
        EXPECT_EQ(out.popt[1], 1.0);
        EXPECT_EQ(out.errors[0], 0.0);
        EXPECT_EQ(out.errors[1], 0.0);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(out.popt[2 + j], ref.popt[j], 1e-9 * std::abs(ref.popt[j]));
            EXPECT_NEAR(out.errors[2 + j], ref.errors[j], 1e-6 * ref.errors[j]);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(out.covariance[2 + j][2 + k], ref.covariance[j][k],
                            1e-6 * std::abs(ref.covariance[j][j]));
        }
        ASSERT_EQ(out.covariance.size(), 5u);
        ASSERT_EQ(out.statistic.correlation.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            for (std::size_t f : {0u, 1u}) {
                EXPECT_EQ(out.covariance[i][f], 0.0);
                EXPECT_EQ(out.covariance[f][i], 0.0);
                EXPECT_EQ(out.statistic.correlation[i][f], 0.0);
            }
        // The same data and model curve with p = 3: the reduced fit's statistics.
        EXPECT_NEAR(out.statistic.r2, compute_fit_statistic(d.y, evaluate_model(fitted_components(comps, out.popt), d.x), 3, out.covariance).r2, 1e-12);
        EXPECT_NEAR(out.statistic.aic, ref.statistic.aic, 1e-6);
        EXPECT_NEAR(out.statistic.bic, ref.statistic.bic, 1e-6);
        EXPECT_NEAR(out.statistic.adjusted_r2,
                    1 - (1 - out.statistic.r2) * (121.0 - 1) / (121.0 - 3), 1e-12);
        EXPECT_EQ(out.summary.x.size(), 5);
        EXPECT_EQ(out.summary.function_evaluations, ref.summary.function_evaluations);
    }
}

// A Voigt term takes its intensity column from its unit profile: with a fixed line ahead of it
// the factor sits at another place among the free parameters, and with the factor itself fixed
// the profile must not be used for it.
TEST(ModelFit, FixedParametersBesideAVoigtTerm) {
    const Data d = spectrum(0.0, 121);
    const double line[] = {0.2, 1.0};
    const BoundPair open[] = {{-kInf, kInf}, {-kInf, kInf}};
    const double voigt[] = {100, 14, 1.5, 1.5};
    const BoundPair voigt_b[] = {{0, kInf}, {5, 25}, {1e-6, 10}, {1e-6, 10}};
    std::vector<Component> comps = {Component::make("Linear", "Base", line, open),
                                    Component::make("Voigt", "Peak", voigt, voigt_b)};
    lock(comps[0], {{"slope", Json(true)}, {"intercept", Json(true)}});
    std::vector<double> rest = d.y;
    for (std::size_t i = 0; i < rest.size(); ++i) rest[i] -= 0.2 * d.x[i] + 1.0;
    const ModelFitOutcome out = fit_components(d.x, d.y, comps);
    const ModelFitOutcome ref = fit_components(d.x, rest, {comps[1]});
    for (std::size_t j = 0; j < 4; ++j)
        // sigma is weakly determined (the data are Lorentzian), so rounding moves it in the 7th digit.
        EXPECT_NEAR(out.popt[2 + j], ref.popt[j], 1e-5 * std::abs(ref.popt[j])) << "parameter " << j;

    lock(comps[1], {{"intensity", Json(true)}});
    const ModelFitOutcome held = fit_components(d.x, d.y, comps);
    EXPECT_EQ(held.popt[2], 100.0);
    EXPECT_TRUE(held.summary.success);
    EXPECT_EQ(held.errors[2], 0.0);
}

// Fixed flags come only from `true` entries; a fixed value outside its bounds is refused as a
// start would be, and a model with nothing free is refused too.
TEST(ModelFit, LocksAndTheirRefusals) {
    const Data d = spectrum(0.0, 121);
    const std::pair<Json, bool> cases[] = {
        {Json(true), true}, {Json(false), false}, {Json(1.0), false}, {Json("yes"), false}};
    for (const auto& [value, fixed] : cases) {
        std::vector<Component> comps = model(true);
        lock(comps[0], {{"center", value}, {"no_such", Json(true)}});
        std::vector<bool> want(5, false);
        want[1] = fixed;
        EXPECT_EQ(flat_param_locks(comps), want);
    }
    std::vector<Component> comps = model(true);
    comps[0].members.emplace_back("locks", Json(Json::Array{Json(true)}));
    EXPECT_EQ(flat_param_locks(comps), std::vector<bool>(5, false));

    // The center held off the true 15: it stays, its error is 0, the others still fit.
    comps = model(true);
    comps[0].set_param("center", 15.5);
    lock(comps[0], {{"center", Json(true)}});
    const ModelFitOutcome out = fit_components(d.x, d.y, comps);
    EXPECT_EQ(out.popt[1], 15.5);
    EXPECT_EQ(out.errors[1], 0.0);
    EXPECT_GT(out.errors[0], 0.0);
    EXPECT_EQ(out.fixed, (std::vector<bool>{false, true, false, false, false}));

    comps[0].set_param("center", 30.0);  // bounds 5 to 25
    try {
        fit_components(d.x, d.y, comps);
        ADD_FAILURE() << "a fixed value outside its bounds was fitted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The fixed value 30.0 of Component 1 (\"Peak\") \"center\" lies outside its "
                  "bounds 5.0 to 25.0.");
    }
    for (Component& c : comps) {
        Json::Object all;
        for (std::string_view name : c.shape()->param_names) all.emplace_back(std::string(name), Json(true));
        std::erase_if(c.members, [](const auto& m) { return m.first == "locks"; });
        c.members.emplace_back("locks", Json(std::move(all)));
    }
    comps[0].set_param("center", 15.0);
    EXPECT_THROW(fit_components(d.x, d.y, comps), Error);
}

// Each caution from the outcome alone; fixed parameters are never named.
TEST(ModelFit, WarningsNameWhatNotToTrust) {
    const std::vector<Component> comps = model(true);  // Peak: intensity, center, fwhm; Base
    ModelFitOutcome fit;
    fit.popt = {80, 14, 3, 0.1, 0.5};
    fit.errors = {1, 0.1, 0.2, 0.01, 0.02};
    fit.fixed.assign(5, false);
    fit.statistic.r2 = 0.99;
    EXPECT_TRUE(fit_warnings(comps, fit).empty());

    fit.statistic.r2 = -0.25;
    fit.summary.at_bound = {2, 4};
    fit.errors[3] = 0.5;                                  // larger than |0.1|
    fit.errors[1] = std::numeric_limits<double>::quiet_NaN();
    fit.fixed[4] = true;                                  // at a bound but fixed: not named
    fit.errors[4] = 0.0;
    EXPECT_EQ(fit_warnings(comps, fit),
              (std::vector<std::string>{
                  "R² is -0.2500, below 0: the model describes the data worse than their mean does.",
                  "The covariance could not be estimated: the standard errors are unknown.",
                  "Component 1 (\"Peak\") \"fwhm\" ended on a bound (3.0).",
                  "Component 2 (\"Base\") \"slope\": the standard error 0.5 is larger than the value 0.1."}));
}

// Height and width read off the drawn curve agree with the measures; Voigt's limits are the
// Gaussian and the Lorentzian.
TEST(ModelFit, PeakMeasuresMatchTheCurve) {
    const BoundPair open[] = {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}};
    const struct {
        const char* shape;
        std::vector<double> values;
        double fwhm;  // expected
    } cases[] = {{"Gaussian", {50, 10, 4}, 4},
                 {"Lorentzian", {50, 10, 4}, 4},
                 {"Voigt", {50, 10, 1.5, 1.0}, 0},  // fwhm from the curve below
                 {"Voigt", {50, 10, 4 / (2 * std::sqrt(2 * std::log(2.0))), 1e-9}, 4},
                 {"Voigt", {50, 10, 1e-9, 2}, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shape);
        const Component c = Component::make(k.shape, "P", k.values,
                                            std::span(open, k.values.size()));
        const std::optional<PeakMeasures> m = peak_measures(c);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->area, 50.0);
        std::vector<double> x;
        for (int i = 0; i <= 200000; ++i) x.push_back(10 + i * 1e-4);  // the right half
        const std::vector<double> y = evaluate_component(c, x);
        EXPECT_NEAR(m->height, y[0], 1e-9 * y[0]);
        const auto half = std::find_if(y.begin(), y.end(), [&](double v) { return v < y[0] / 2; });
        const double width = 2 * (x[static_cast<std::size_t>(half - y.begin())] - 10);
        // Olivero-Longbothum is good to about 0.02 %.
        EXPECT_NEAR(m->fwhm, width, 3e-4 * width);
        if (k.fwhm > 0) EXPECT_NEAR(m->fwhm, k.fwhm, 1e-3);
    }
    const double line[] = {1, 2};
    EXPECT_FALSE(peak_measures(Component::make("Linear", "L", line, std::span(open, 2))));
}

TEST(ModelFit, ReusedFitterGivesWhatFreshCallsGive) {
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        const std::vector<Component> comps = model(bounded);
        // Moved into a vector, as one fitter per worker is held: it must survive the move.
        std::vector<ModelFitter> fitters;
        fitters.push_back(ModelFitter(comps));
        ModelFitter& fitter = fitters.front();

        // As the batch fit runs: each spectrum starts from the last good fit. Lengths change,
        // and spectra that cannot be fitted (no point; 3 points for 5 parameters, which LM
        // refuses and the trust-region method fits with an infinite covariance) must not
        // disturb the next one.
        std::vector<double> p0 = flat_param_values(comps);
        const std::pair<double, int> runs[] = {{0.0, 121}, {1.5, 121}, {-2.0, 80}, {9.0, 0},
                                               {0.5, 200}, {1.0, 3},   {3.0, 121}};
        int fitted = 0;
        for (const auto& [shift, points] : runs) {
            SCOPED_TRACE(points);
            const Data d = spectrum(shift, points);
            const std::vector<Component> start = fitted_components(comps, p0);
            std::string fresh_error, reused_error;
            ModelFitOutcome fresh, reused;
            try {
                fresh = fit_components(d.x, d.y, start);
            } catch (const Error& e) {
                fresh_error = e.what();
            }
            try {
                reused = fitter.fit(d.x, d.y, p0);
            } catch (const Error& e) {
                reused_error = e.what();
            }
            EXPECT_EQ(reused_error, fresh_error);
            if (!fresh_error.empty()) continue;
            expect_same_outcome(reused, fresh);
            ++fitted;
            if (points < 10) continue;
            EXPECT_NEAR(reused.popt[1], 15.0 + shift, 0.01);
            p0 = reused.popt;
        }
        EXPECT_EQ(fitted, bounded ? 6 : 5);
    }
}

}  // namespace
}  // namespace varelix
