// Peak-fitting problems against scipy's curve_fit (tools/reference/lsq_reference.py wrote the
// data and tests/data/lsq/reference.json). Parameters must agree to 1e-6 relative, the
// covariance to 1e-4 relative (it comes from forward differences at the solution).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/fit/model_fit.h"
#include "core/model/component.h"
#include "core/model/composite.h"
#include "core/processing/processing.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

// Replays stored reference fits and compares the results number by number, then checks the solver
// itself: an active bound must hold, and two ways of building Jacobian columns must agree. Small
// helpers turn one entry of reference.json into call arguments: the samples, the component list,
// the start vector, the bounds and the expected values. The parameterised test passes these to
// fit_model, while the later tests go through Processing::fit and straight to solve_least_squares.
// Each test reads the reference file anew, so the tests pass no state to one another and can run
// in any order.
struct XY {
    std::vector<double> x, y;
};

// Takes the first two numbers of a line and ignores what follows. A file that cannot be opened
// gives two empty vectors, because the first getline already fails.
XY read_xy(const std::string& name) {
    std::ifstream in(test::data_file("lsq/" + name));
    XY d;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        double a, b;
        ss >> a >> b;
        d.x.push_back(a);
        d.y.push_back(b);
    }
    return d;
}

std::vector<double> doubles(const Json& a) {
    std::vector<double> v;
    for (const Json& e : a.as_array()) v.push_back(e.as_double());
    return v;
}

// Sets just the model name of each component. The order of the names matters: the flat vectors p0,
// lower, upper and popt hold the parameters component after component in this same order.
std::vector<Component> model_of(const Json& names) {
    std::vector<Component> cs;
    for (const Json& n : names.as_array()) {
        Component c;
        c.model_name = n.as_string();
        cs.push_back(c);
    }
    return cs;
}

class PeakReference : public ::testing::TestWithParam<std::string> {};

TEST_P(PeakReference, AgreesWithScipy) {
    const Json ref = read_json_file(test::data_file("lsq/reference.json"));
    // Points into ref, so ref must outlive it. It stays null when no problem has the requested
    // name, and the assertion below then ends the test before the pointer is used.
    const Json* prob = nullptr;
    for (const Json& p : ref.find("problems")->as_array())
        if (p.find("name")->as_string() == GetParam()) prob = &p;
    ASSERT_NE(prob, nullptr);

    const XY d = read_xy(prob->find("data")->as_string());
    const auto components = model_of(*prob->find("components"));
    const std::vector<double> p0 = doubles(*prob->find("p0"));
    const FlatBounds bounds{doubles(*prob->find("lower")), doubles(*prob->find("upper"))};
    const std::vector<double> popt = doubles(*prob->find("popt"));

    // No method is asked for here, so the check on r.summary.method tests the choice that
    // fit_model makes by itself.
    const ModelFitResult r = fit_model(d.x, d.y, components, p0, bounds);
    const bool lm = prob->find("method")->as_string() == "lm";
    EXPECT_EQ(r.summary.method, lm ? LeastSquaresMethod::levenberg_marquardt
                                   : LeastSquaresMethod::trust_region_reflective);
    // Has to be fatal, since the loops below index both vectors, and the covariance, up to
    // popt.size().
    ASSERT_EQ(r.popt.size(), popt.size());
    for (std::size_t i = 0; i < popt.size(); ++i)
        EXPECT_TRUE(test::near_rel(r.popt[i], popt[i], 1e-6))
            << "parameter " << i << ": " << r.popt[i] << " vs " << popt[i];

    const Json::Array& cov = prob->find("covariance")->as_array();
    for (std::size_t i = 0; i < popt.size(); ++i) {
        const std::vector<double> row = doubles(cov[i]);
        for (std::size_t j = 0; j < popt.size(); ++j) {
            // Off-diagonal entries near zero carry absolute, not relative, agreement.
            const double scale = std::sqrt(std::abs(doubles(cov[i])[i] * doubles(cov[j])[j]));
            // With reference variances 4 and 9 the scale is 6, so the absolute allowance is 6e-6.
            // On the diagonal the scale is the variance itself, where the relative 1e-4 is the
            // wider of the two.
            EXPECT_TRUE(test::near_rel(r.covariance[i][j], row[j], 1e-4, 1e-6 * scale))
                << "C[" << i << "][" << j << "]: " << r.covariance[i][j] << " vs " << row[j];
        }
    }
    EXPECT_TRUE(test::near_rel(r.summary.ssr(), prob->find("ssr")->as_double(), 1e-9));

    // The same path as scipy: the evaluation counts match (LM's counts the Jacobian columns).
    const int nfev = static_cast<int>(prob->find("nfev")->as_int());
    EXPECT_EQ(lm ? r.summary.total_evaluations() : r.summary.function_evaluations, nfev);

    // Differencing the whole model instead of the one Component per column gives the same fit.
    LeastSquaresOptions whole;
    // This second fit is held against the reference values, not against r, so the two routes may
    // differ in their last digits as long as both stay within 1e-6.
    whole.separable_jacobian = false;
    const ModelFitResult w = fit_model(d.x, d.y, components, p0, bounds, whole);
    for (std::size_t i = 0; i < popt.size(); ++i)
        EXPECT_TRUE(test::near_rel(w.popt[i], popt[i], 1e-6)) << "parameter " << i;
}

// Each string must equal a "name" in reference.json; one that is not there fails in the lookup.
INSTANTIATE_TEST_SUITE_P(Scipy, PeakReference,
                         ::testing::Values("lorentz3_trf", "lorentz3_lm", "voigt5_trf",
                                           "gauss2_active_bound"));

TEST(PeakFit, ActiveBoundHoldsAndProcessingFitReturnsTheSame) {
    const Json ref = read_json_file(test::data_file("lsq/reference.json"));
    const Json& prob = ref.find("problems")->as_array().back();
    // The problem was taken by position, as the last in the list. This stops the test if another
    // entry has been appended, before the fixed file name and the count of 8 are applied to the
    // wrong problem.
    ASSERT_EQ(prob.find("name")->as_string(), "gauss2_active_bound");
    const XY d = read_xy("gauss2.txt");
    const auto components = model_of(*prob.find("components"));
    const FlatBounds bounds{doubles(*prob.find("lower")), doubles(*prob.find("upper"))};
    const std::vector<double> p0 = doubles(*prob.find("p0"));

    const Processing proc(d.x, d.y);
    const auto [popt, c] = proc.fit(components, p0, bounds);
    ASSERT_EQ(popt.size(), 8u);
    // fwhm of the first line sits on its upper bound 21, never beyond.
    EXPECT_LE(popt[2], 21.0);
    // Shows that the bound is really active: an interior solution such as 20.5 would pass the
    // upper check but fail this one.
    EXPECT_GT(popt[2], 21.0 - 1e-9);
    for (std::size_t i = 0; i < popt.size(); ++i) {
        EXPECT_GE(popt[i], bounds.lower[i]);
        EXPECT_LE(popt[i], bounds.upper[i]);
    }
    ASSERT_EQ(c.size(), 8u);
    EXPECT_TRUE(std::isfinite(c[0][0]));
}

// The Voigt terms' columns from the cached unit profile against full single-term evaluations:
// the same solver run with and without the unit form ends on the same bits.
TEST(PeakFit, UnitProfileColumnsChangeNoBit) {
    const Json ref = read_json_file(test::data_file("lsq/reference.json"));
    const Json* prob = nullptr;
    for (const Json& p : ref.find("problems")->as_array())
        if (p.find("name")->as_string() == "voigt5_trf") prob = &p;
    ASSERT_NE(prob, nullptr);
    const XY d = read_xy(prob->find("data")->as_string());
    const auto components = model_of(*prob->find("components"));
    const CompositeModel model(components);
    const std::vector<double> p0 = doubles(*prob->find("p0"));
    const std::vector<double> lo = doubles(*prob->find("lower")), hi = doubles(*prob->find("upper"));
    const std::size_t n = d.x.size();

    // Uses r as the model's output buffer first and then subtracts the data in place, so no second
    // buffer is needed. The solver hands over bare pointers, hence the spans with lengths taken
    // from p0 and the samples.
    const ResidualFunction residuals = [&](const double* q, double* r) {
        model.evaluate(d.x, std::span<const double>(q, p0.size()), std::span<double>(r, n));
        for (std::size_t i = 0; i < n; ++i) r[i] -= d.y[i];
    };
    SeparableResiduals plain;
    plain.term_count = model.term_count();
    // Maps each flat parameter to its term: terms with 3 and 4 parameters give 0,0,0,1,1,1,1.
    for (std::size_t k = 0; k < model.term_count(); ++k) {
        for (std::size_t j = 0; j < components[k].shape()->param_count(); ++j)
            plain.term_of_param.push_back(k);
    }
    plain.term = [&](std::size_t k, const double* q, double* out) {
        model.evaluate_term(k, d.x, std::span<const double>(q, p0.size()),
                            std::span<double>(out, n));
    };
    // Copied only once plain is complete, so both runs share the same term callback and parameter
    // map and differ in the unit members alone.
    SeparableResiduals cached = plain;
    int unit_calls = 0;
    cached.unit = [&](std::size_t k, const double* q, double* out) {
        // Counted to prove that the unit route was taken; without it the comparison could pass
        // with the callback never used.
        ++unit_calls;
        return model.evaluate_term_unit(k, d.x, std::span<const double>(q, p0.size()),
                                        std::span<double>(out, n));
    };
    // Holds the flat index of the parameter that scales the unit profile, here the first of its
    // term, or -1 for a term without a unit form.
    for (std::size_t k = 0; k < model.term_count(); ++k)
        cached.unit_param.push_back(
            model.term_has_unit(k) ? static_cast<std::ptrdiff_t>(model.term_offset(k)) : -1);

    const Eigen::VectorXd q0 = Eigen::Map<const Eigen::VectorXd>(p0.data(), p0.size());
    const Eigen::VectorXd lb = Eigen::Map<const Eigen::VectorXd>(lo.data(), lo.size());
    const Eigen::VectorXd ub = Eigen::Map<const Eigen::VectorXd>(hi.data(), hi.size());
    const LeastSquaresSummary a = solve_least_squares(residuals, n, q0, lb, ub, {}, &plain);
    const LeastSquaresSummary b = solve_least_squares(residuals, n, q0, lb, ub, {}, &cached);
    ASSERT_TRUE(a.success);
    ASSERT_TRUE(b.success);
    EXPECT_GT(unit_calls, 0);
    EXPECT_EQ(a.function_evaluations, b.function_evaluations);
    EXPECT_EQ(a.jacobian_evaluations, b.jacobian_evaluations);
    ASSERT_EQ(a.x.size(), b.x.size());
    // Compares bytes, so even 0.0 against -0.0 would fail. The sizes are asserted first because
    // memcmp reads that many bytes from both.
    EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * a.x.size()), 0);
    ASSERT_EQ(a.covariance.size(), b.covariance.size());
    EXPECT_EQ(std::memcmp(a.covariance.data(), b.covariance.data(),
                          sizeof(double) * a.covariance.size()),
              0);

    // A factor that is not a parameter of its own term is refused.
    SeparableResiduals wrong = cached;
    // Gives term 0 the first parameter of term 1 as its factor. The refusal comes back as success
    // == false in the summary.
    wrong.unit_param[0] = static_cast<std::ptrdiff_t>(model.term_offset(1));
    EXPECT_FALSE(solve_least_squares(residuals, n, q0, lb, ub, {}, &wrong).success);
}

}  // namespace
}  // namespace varelix
