// The fit entry point: the outcome's parts agree with the pieces they are made of, parameters
// that end on a bound are named, and a fitter reused over many spectra gives exactly what fresh
// calls give. The solver's numbers themselves are checked in test_least_squares*.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/fit/fit_statistics.h"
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
