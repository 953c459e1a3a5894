// The least-squares engine's refusals, limits, covariance rules and control hooks, and the
// model fit's checks of its inputs. Numerical agreement with scipy and NIST is in
// test_least_squares_peaks.cpp and test_least_squares_nist.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/fit/fit_statistics.h"
#include "core/fit/householder.h"
#include "core/fit/least_squares.h"
#include "core/fit/model_fit.h"
#include "core/model/component.h"
#include "core/model/line_shapes.h"
#include "core/processing/processing.h"

namespace varelix {
namespace {

// In bounds, infinity means no limit on that side. It is also the value the covariance holds
// throughout when no estimate can be made.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One Lorentzian (area 100, center 15, fwhm 4) sampled on 0..30 without noise.
struct Line {
    std::vector<double> x, y;
    std::vector<Component> model;
    Line() {
        // 61 points in steps of 0.5. Point 30 falls exactly on the center 15.0, which the refusal
        // case with a width of 0 needs to get 0/0.
        for (int i = 0; i <= 60; ++i) x.push_back(0.5 * i);
        y.resize(x.size());
        lorentzian(x, 100.0, 15.0, 4.0, y);
        Component c;
        c.model_name = "Lorentzian";
        c.label = "Peak";
        model.push_back(c);
    }
};

// Returns the message fit_model throws, or an empty string if the fit goes through. fit_model
// reports a refusal as an Error, whereas solve_least_squares returns a summary whose termination
// and message tell the reason, so tests of the solver read those instead.
std::string fit_error(const Line& d, std::vector<double> p0, FlatBounds b) {
    try {
        fit_model(d.x, d.y, d.model, p0, b);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

TEST(LeastSquaresRefusal, BadBoundsAndStartsGiveMessagesNamingTheParameter) {
    const Line d;
    struct Case {
        std::vector<double> p0, lo, hi;
        const char* expect;  // substring of the message
    };
    // Each row gives start, lower and upper values in the order area, center, fwhm. The rows cover
    // equal bounds, a start outside its bounds, reversed bounds, a NaN bound, a NaN start,
    // residuals that aren't finite at the start with and without finite bounds, and two values for
    // a model that takes three.
    const Case cases[] = {
        {{90, 15, 3}, {0, 10, 0}, {kInf, 10, kInf},
         "Each lower bound must be strictly less than each upper bound: Component 1 (\"Peak\") "
         "\"center\" has 10.0 to 10.0."},
        {{90, 5, 3}, {0, 10, 0}, {kInf, 20, kInf},
         "x0 is infeasible: the start value 5.0 of Component 1 (\"Peak\") \"center\" lies "
         "outside its bounds 10.0 to 20.0."},
        {{90, 15, 3}, {0, 20, 0}, {kInf, 10, kInf}, "strictly less"},
        {{90, 15, 3}, {0, kNaN, 0}, {kInf, 20, kInf}, "is not a number"},
        {{kNaN, 15, 3}, {0, 10, 0}, {kInf, 20, kInf}, "is not finite"},
        // fwhm 0 puts 0/0 at the sample on the center (on a bound it would be nudged inside).
        {{90, 15, 0}, {0, 10, -1}, {kInf, 20, kInf}, "Residuals are not finite in the initial point."},
        {{90, 15, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf},
         "Residuals are not finite in the initial point."},
        {{90, 15}, {0, 10}, {kInf, 20}, "parameters"},
    };
    for (const Case& c : cases) {
        const std::string msg = fit_error(d, c.p0, {c.lo, c.hi});
        EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
    }
}

TEST(LeastSquaresRefusal, StartOnABoundIsAcceptedAndNudgedInside) {
    const Line d;
    // The center starts at 10, exactly on its lower bound. The fit must still move off that bound
    // and reach 15.
    const ModelFitResult r = fit_model(d.x, d.y, d.model, std::vector<double>{90, 10, 3},
                                       {{0, 10, 0}, {kInf, 20, kInf}});
    EXPECT_TRUE(r.summary.success);
    EXPECT_NEAR(r.popt[1], 15.0, 1e-6);
    // The same start through the solver: the first point evaluated lies strictly inside.
    std::vector<double> first;
    // Only the first point is recorded; later calls find the vector filled. Both residuals vanish
    // at q = 12, well inside the bounds 10 to 20, so the solver has a clear minimum to reach after
    // leaving the bound.
    ResidualFunction f = [&](const double* q, double* res) {
        if (first.empty()) first.assign(q, q + 1);
        res[0] = q[0] - 12;
        res[1] = 0.5 * (q[0] - 12);
    };
    const auto s = solve_least_squares(f, 2, Eigen::Vector<double, 1>(10.0),
                                       Eigen::Vector<double, 1>(10.0),
                                       Eigen::Vector<double, 1>(20.0));
    ASSERT_EQ(first.size(), 1u);
    // The two checks enclose the nudge: the point has to leave the bound, but by less than 1e-8,
    // so that the start is practically the one the caller gave.
    EXPECT_GT(first[0], 10.0);
    EXPECT_LT(first[0], 10.0 + 1e-8);
    EXPECT_TRUE(s.success);
    EXPECT_NEAR(s.x[0], 12.0, 1e-6);
}

TEST(LeastSquaresRefusal, DataAndProblemChecks) {
    Line d;
    d.y[7] = kNaN;
    EXPECT_NE(fit_error(d, {90, 15, 3}, {{0, 10, 0}, {kInf, 20, kInf}}).find("not finite"),
              std::string::npos);

    // LM refuses more parameters than points; TRF accepts them and leaves C all +inf.
    ResidualFunction f = [](const double* q, double* r) { r[0] = q[0] + q[1] - 1; };
    const Eigen::Vector2d x0(0.2, 0.3);
    // Empty bounds select Levenberg-Marquardt, which needs at least as many residuals as
    // parameters. Here there is one residual for two parameters, so the call is refused.
    auto s = solve_least_squares(f, 1, x0, {}, {});
    EXPECT_EQ(s.termination, LeastSquaresTermination::refused);
    EXPECT_NE(s.message.find("must not exceed the number of data points"), std::string::npos);
    // Finite bounds select the trust-region method. Any point with q0 + q1 = 1 solves the problem,
    // so the test checks the sum and not the two values. With fewer points than parameters the run
    // succeeds but has no covariance estimate.
    s = solve_least_squares(f, 1, x0, Eigen::Vector2d(-10, -10), Eigen::Vector2d(10, 10));
    EXPECT_TRUE(s.success) << s.message;
    EXPECT_NEAR(s.x[0] + s.x[1], 1.0, 1e-8);
    EXPECT_FALSE(s.covariance_estimated);
    EXPECT_TRUE((s.covariance.array() == kInf).all());

    LeastSquaresOptions o;
    // Naming the method overrides the choice made from the bounds, so bounds and
    // Levenberg-Marquardt can meet, and the solver refuses the pair instead of ignoring the
    // bounds.
    o.method = LeastSquaresMethod::levenberg_marquardt;
    s = solve_least_squares(f, 1, x0, Eigen::Vector2d(-10, -10), Eigen::Vector2d(10, 10), o);
    EXPECT_NE(s.message.find("does not support bounds"), std::string::npos);

    // The reset drops the method chosen above, so the next refusal can come from the tolerance
    // alone. validate returns the reason as text, empty for good options, and the solver passes
    // that same text on as its message.
    o = {};
    o.trf_ftol = -1;
    EXPECT_FALSE(o.validate().empty());
    s = solve_least_squares(f, 1, x0, {}, {}, o);
    EXPECT_EQ(s.termination, LeastSquaresTermination::refused);
    EXPECT_EQ(s.message, o.validate());
    EXPECT_TRUE(LeastSquaresOptions{}.validate().empty());

    s = solve_least_squares(f, 1, Eigen::VectorXd(), {}, {});
    EXPECT_EQ(s.termination, LeastSquaresTermination::refused);
}

// A Rosenbrock-like valley that takes many steps from far away.
void valley(const double* q, double* r) {
    // Both residuals are zero only at (1, 1). At the start (-30, 40) used below they are 10 * (40
    // - 900) = -8600 and 31, far enough away that a handful of evaluations can't finish the fit.
    r[0] = 10 * (q[1] - q[0] * q[0]);
    r[1] = 1 - q[0];
}

TEST(LeastSquaresLimits, EvaluationLimitEndsInAFailureWithTheMessage) {
    const Eigen::Vector2d x0(-30, 40);
    LeastSquaresOptions o;
    // The limit for the trust-region method is met exactly: function_evaluations is 5 at the end,
    // not 4 or 6.
    o.trf_max_nfev = 5;
    auto s = solve_least_squares(valley, 2, x0, Eigen::Vector2d(-100, -100),
                                 Eigen::Vector2d(100, 2000), o);
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.termination, LeastSquaresTermination::max_evaluations);
    EXPECT_EQ(s.message, "The maximum number of function evaluations is exceeded.");
    EXPECT_EQ(s.function_evaluations, 5);
    // A failed run leaves the covariance with no entries at all. That differs from a successful
    // run without an estimate, where the matrix has its full size and holds +inf.
    EXPECT_EQ(s.covariance.size(), 0);

    o = {};
    o.lm_max_nfev = 9;
    s = solve_least_squares(valley, 2, x0, {}, {}, o);
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.termination, LeastSquaresTermination::max_evaluations);
    EXPECT_NE(s.message.find("maximum number of function evaluations"), std::string::npos);
    // The total may pass the limit of 9 by up to two evaluations, as many as the problem has
    // parameters. So this limit is not exact, unlike the one for the trust-region method above.
    EXPECT_LE(s.total_evaluations(), 9 + 2);

    // Without a limit both methods solve it.
    for (auto m : {LeastSquaresMethod::trust_region_reflective,
                   LeastSquaresMethod::levenberg_marquardt}) {
        o = {};
        o.method = m;
        const bool trf = m == LeastSquaresMethod::trust_region_reflective;
        // Levenberg-Marquardt refuses bounds, so it gets empty vectors while the trust-region
        // method gets real ones. Both branches are written as VectorXd because the conditional
        // operator needs a common type, and a fixed Vector2d can't stand for "no bounds".
        const Eigen::VectorXd lo = trf ? Eigen::VectorXd(Eigen::Vector2d(-100, -100))
                                       : Eigen::VectorXd();
        const Eigen::VectorXd hi = trf ? Eigen::VectorXd(Eigen::Vector2d(100, 2000))
                                       : Eigen::VectorXd();
        s = solve_least_squares(valley, 2, x0, lo, hi, o);
        EXPECT_TRUE(s.success) << s.message;
        EXPECT_NEAR(s.x[0], 1.0, 1e-6);
        EXPECT_NEAR(s.x[1], 1.0, 1e-6);
    }
}

TEST(LeastSquaresLimits, NonFiniteResidualsAfterTheStartStayBounded) {
    // Finite only at the start point: every trial step gives NaN.
    ResidualFunction nan_after_start = [](const double* q, double* r) {
        // The exact comparison works because 3.0 lies strictly inside the bounds and is evaluated
        // unchanged. The neighbouring points needed for a numerical Jacobian already give NaN, so
        // both methods end with not_finite before a step can be accepted.
        const bool start = q[0] == 3.0;
        r[0] = start ? 1.0 : kNaN;
        r[1] = start ? 2.0 : kNaN;
    };
    auto s = solve_least_squares(nan_after_start, 2, Eigen::Vector<double, 1>(3.0),
                                 Eigen::Vector<double, 1>(-10.0), Eigen::Vector<double, 1>(10.0));
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.termination, LeastSquaresTermination::not_finite);
    EXPECT_NE(s.message.find("Jacobian is not finite"), std::string::npos);
    s = solve_least_squares(nan_after_start, 2, Eigen::Vector<double, 1>(3.0), {}, {});
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.termination, LeastSquaresTermination::not_finite);

    // Finite at the start and next to it, NaN further away: trial steps into the NaN region
    // are rejected and the limit bounds the run.
    ResidualFunction nan_far = [](const double* q, double* r) {
        // With d = q - 3 the residuals are 1 + d and 2 - 100d, whose least-squares minimum is at d
        // = 199/10001, about 0.02. That is outside the finite zone of 0.001, so a full step
        // towards it lands on NaN.
        const bool near = std::abs(q[0] - 3.0) < 1e-3;
        r[0] = near ? 1.0 + (q[0] - 3.0) : kNaN;
        r[1] = near ? 2.0 - 100 * (q[0] - 3.0) : kNaN;
    };
    s = solve_least_squares(nan_far, 2, Eigen::Vector<double, 1>(3.0),
                            Eigen::Vector<double, 1>(-10.0), Eigen::Vector<double, 1>(10.0));
    // Success is not asserted, because the minimum can't be reached through finite points. What
    // counts is that the run ends within its evaluation limit.
    EXPECT_LE(s.function_evaluations, 100);
    s = solve_least_squares(nan_far, 2, Eigen::Vector<double, 1>(3.0), {}, {});
    EXPECT_LE(s.total_evaluations(), 200 * 2 + 1);

    // NaN in part of the space: the trust region shrinks away from it and still converges.
    ResidualFunction sqrt_model = [](const double* q, double* r) {
        r[0] = std::sqrt(q[0]) - 2;  // NaN for q < 0
        r[1] = 0.1 * (q[0] - 4);
    };
    // The lower bound of -50 doesn't keep the solver out of the NaN region, so it has to cope with
    // such trial points itself. Both residuals are zero at q = 4.
    s = solve_least_squares(sqrt_model, 2, Eigen::Vector<double, 1>(0.01),
                            Eigen::Vector<double, 1>(-50.0), Eigen::Vector<double, 1>(50.0));
    EXPECT_TRUE(s.success) << s.message;
    EXPECT_NEAR(s.x[0], 4.0, 1e-6);
}

TEST(LeastSquaresControl, ProgressDoesNotChangeTheResultAndCancelStops) {
    const Line d;
    const std::vector<double> p0{90, 14, 3};
    const FlatBounds b{{0, 10, 0}, {kInf, 20, kInf}};
    const ModelFitResult plain = fit_model(d.x, d.y, d.model, p0, b);

    LeastSquaresOptions o;
    int calls = 0;
    // The callback only counts and checks the cost. The results are then compared for exact
    // equality with the run without it, since watching a fit must not alter a single bit or add an
    // evaluation.
    o.progress = [&](const LeastSquaresProgress& p) {
        ++calls;
        EXPECT_GE(p.cost, 0.0);
    };
    const ModelFitResult watched = fit_model(d.x, d.y, d.model, p0, b, o);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(watched.popt, plain.popt);
    EXPECT_EQ(watched.covariance, plain.covariance);
    EXPECT_EQ(watched.summary.function_evaluations, plain.summary.function_evaluations);

    // The flag is set before the fit begins, so the result doesn't depend on timing. The options
    // hold a pointer to it, which means the flag must outlive the fit.
    std::atomic<bool> cancel{true};
    o = {};
    o.cancel = &cancel;
    // The first bounds lead to the trust-region method and the all-infinite ones to
    // Levenberg-Marquardt, so cancelling is tested in both.
    for (const FlatBounds& bounds : {b, FlatBounds{{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}}}) {
        try {
            fit_model(d.x, d.y, d.model, p0, bounds, o);
            ADD_FAILURE() << "a cancelled fit must fail";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "The fit was cancelled.");
        }
    }
}

// The Levenberg-Marquardt norms are scaled sums: residuals whose squares overflow or underflow
// a double give the fit of the unscaled problem (a plain sum of squares would stop at once).
TEST(LeastSquaresControl, LevenbergMarquardtIsScaleFree) {
    std::vector<double> t, y;
    for (int i = 0; i < 20; ++i) {
        t.push_back(0.25 * i);
        // The last term is a fixed pattern between -0.02 and 0.02 instead of random noise; i = 0
        // gives -0.02 and i = 1 gives 0. It keeps the residuals from vanishing at the minimum
        // while every run sees the same data.
        y.push_back(3.0 * std::exp(-0.7 * t.back()) + 0.01 * ((i * 7) % 5 - 2));
    }
    // Multiplying all residuals by one constant leaves the minimum where it is, so each scale must
    // find the same two parameters.
    auto fit = [&](double scale) {
        const ResidualFunction f = [&](const double* q, double* r) {
            for (std::size_t i = 0; i < t.size(); ++i)
                r[i] = scale * (q[0] * std::exp(-q[1] * t[i]) - y[i]);
        };
        return solve_least_squares(f, t.size(), Eigen::Vector2d(1.0, 0.1), {}, {});
    };
    const LeastSquaresSummary plain = fit(1.0);
    ASSERT_TRUE(plain.success) << plain.message;
    EXPECT_EQ(plain.method, LeastSquaresMethod::levenberg_marquardt);
    // Squared, these scales are 1e-340 and 1e340. The first is below the smallest double and
    // becomes 0, the second is above the largest and becomes infinite.
    for (double scale : {1e-170, 1e170}) {
        const LeastSquaresSummary s = fit(scale);
        ASSERT_TRUE(s.success) << scale << ": " << s.message;
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(s.x[i], plain.x[i], 1e-9 * std::abs(plain.x[i])) << scale;
    }
}

// A problem this large factors its Jacobian in panels on the worker pool; the run is the same
// bit for bit when a call from inside a pool body makes it run on one thread.
TEST(LeastSquaresControl, LargeProblemsGiveTheSameBitsOnThePoolAndInline) {
    // With the 8 parameters used here, n * p^2 is 80000 * 64 = 5.12e6, just above the threshold. A
    // smaller n or fewer parameters would quietly stop testing the pooled path.
    const std::size_t n = 80000;  // n * p^2 above 5e6
    std::vector<double> t(n), y(n);
    const double a[] = {1, 2, 3, 4}, c[] = {2, 4, 6, 8};
    // A sum of four Gaussians of unit standard deviation. q[0] to q[3] are the heights and q[4] to
    // q[7] the matching centers; truth, x0 and the bounds follow the same order.
    auto model = [&](const double* q, std::size_t i) {
        double v = 0.0;
        for (int k = 0; k < 4; ++k) v += q[k] * std::exp(-0.5 * (t[i] - q[4 + k]) * (t[i] - q[4 + k]));
        return v;
    };
    const double truth[] = {a[0], a[1], a[2], a[3], c[0], c[1], c[2], c[3]};
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n);
        // model reads t[i], so t[i] has to be assigned first. The data carry no noise, which lets
        // the fit be checked against truth to 1e-6.
        y[i] = model(truth, i);
    }
    const ResidualFunction f = [&](const double* q, double* r) {
        for (std::size_t i = 0; i < n; ++i) r[i] = model(q, i) - y[i];
    };
    Eigen::VectorXd x0(8), lb = Eigen::VectorXd::Zero(8), ub = Eigen::VectorXd::Constant(8, 10.0);
    x0 << 1.2, 1.8, 3.3, 3.7, 2.1, 3.9, 6.1, 7.9;
    const LeastSquaresSummary pool = solve_least_squares(f, n, x0, lb, ub);
    LeastSquaresSummary inline_run;
    // A parallel_for over a single item puts the solver inside a pool body, where its own parallel
    // work runs on one thread. inline_run is captured by reference and read once parallel_for has
    // returned.
    parallel_for(1, [&](std::size_t, std::size_t) { inline_run = solve_least_squares(f, n, x0, lb, ub); });
    ASSERT_TRUE(pool.success) << pool.message;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(pool.x[i], truth[i], 1e-6) << i;
    EXPECT_EQ(inline_run.function_evaluations, pool.function_evaluations);
    // Exact equality is intended here, while the check against truth has a tolerance: splitting
    // the work must not change any rounding.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(inline_run.x[i], pool.x[i]) << i;
    EXPECT_EQ(inline_run.covariance, pool.covariance);
}

// The QR's kernels: the one-pass update_dots equals update then dots, and reflect equals dots,
// a division and update, bit for bit, at lengths around every vector and tail size; and every
// instruction set the CPU has gives the same bits as the others.
TEST(LeastSquaresControl, HouseholderKernelsAgreeBitForBitOnEveryInstructionSet) {
    // use_kernel changes a setting that outlasts this test, so the current name is kept and
    // restored at the end. The checks in between are EXPECT and don't return early, so the
    // restoring line is still reached after a mismatch.
    const std::string original = householder::kernel_name();
    // The data are 7 columns stored 64 apart, one more than the longest length tested. Each column
    // thus has entries beyond the active length, and the full blocks are compared, so a stray
    // write by one of two compared routines shows up.
    const std::size_t lda = 64, count = 7;  // every group width of every kernel
    std::vector<double> a0(lda * count), v(lda), vnext(lda), t(count);
    for (std::size_t i = 0; i < a0.size(); ++i)
        a0[i] = std::sin(0.37 * static_cast<double>(i) + 1.0);
    for (std::size_t i = 0; i < lda; ++i) {
        v[i] = std::cos(0.11 * static_cast<double>(i * i)) + 1e-3 * static_cast<double>(i);
        vnext[i] = std::sin(0.7 * static_cast<double>(i)) * 1e5;
    }
    for (std::size_t c = 0; c < count; ++c) t[c] = 0.3 + 0.1 * static_cast<double>(c);
    std::vector<std::vector<double>> first;  // per length: the results of the first kernel
    for (const char* kernel : {"avx512", "avx2", "sse2"}) {
        // use_kernel returns false for an instruction set the CPU lacks. That kernel is skipped,
        // and the first available one becomes the reference for the rest.
        if (!householder::use_kernel(kernel)) continue;
        std::vector<std::vector<double>> results;
        for (std::size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 33, 47, 63}) {
            std::vector<double> fused = a0, apart = a0, reflected = a0, w1(count), w2(count);
            // update_dots applies the update with v and t and, in the same pass, forms the
            // products of vnext with the updated columns from their second row on. The separate
            // path must match that with a + 1 and n - 1; at n = 1 the products are over nothing.
            householder::update_dots(v.data(), vnext.data(), fused.data(), lda, count, n,
                                     t.data(), w1.data());
            householder::update(v.data(), apart.data(), lda, count, n, t.data());
            householder::dots(vnext.data(), apart.data() + 1, lda, count, n - 1, w2.data());
            EXPECT_EQ(fused, apart) << kernel << " n=" << n;
            EXPECT_EQ(w1, w2) << kernel << " n=" << n;
            // reflect gets the divisor 1.7 and works on a fresh copy of a0. By hand this is dots
            // on the unchanged columns, a division of each product by 1.7, then update. The
            // division can't be replaced by multiplying with 1/1.7, which may round differently.
            householder::reflect(v.data(), reflected.data(), lda, count, n, 1.7);
            householder::dots(v.data(), a0.data(), lda, count, n, w2.data());
            for (double& w : w2) w /= 1.7;
            std::vector<double> by_hand = a0;
            householder::update(v.data(), by_hand.data(), lda, count, n, w2.data());
            EXPECT_EQ(reflected, by_hand) << kernel << " n=" << n;
            // Each length contributes one vector with the updated columns, the products, the
            // reflected columns and a sum of squares. As all kernels run the same lengths in the
            // same order, the whole nested result can be compared at once.
            results.push_back(fused);
            results.back().insert(results.back().end(), w1.begin(), w1.end());
            results.back().insert(results.back().end(), reflected.begin(), reflected.end());
            results.back().push_back(householder::sum_squares(vnext.data(), n));
        }
        if (first.empty()) first = results;
        else EXPECT_EQ(results, first) << kernel;
    }
    householder::use_kernel(original);
}

// Both methods: the trust-region method with bounds, Levenberg-Marquardt without.
TEST(LeastSquaresControl, FitsGiveTheSameBitsOnEveryInstructionSet) {
    const std::string original = householder::kernel_name();
    // 701 is 87 * 8 + 5, so vectors of eight, four or two doubles all leave a tail, and the tail
    // code takes part in the fit.
    const std::size_t n = 701;  // not a multiple of a vector
    std::vector<double> t(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 10.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        // A Gaussian at 4, a Lorentzian at 6.5 and a slope, plus a small ripple that the fitted
        // function below doesn't contain. The best fit therefore keeps non-zero residuals, and the
        // kernels have real rounding to agree on.
        y[i] = 3.0 * std::exp(-(t[i] - 4.0) * (t[i] - 4.0)) +
               1.5 / (1.0 + (t[i] - 6.5) * (t[i] - 6.5)) + 0.2 * t[i] +
               0.01 * std::sin(37.0 * t[i]);
    }
    const ResidualFunction f = [&](const double* q, double* r) {
        for (std::size_t i = 0; i < n; ++i)
            r[i] = q[0] * std::exp(-(t[i] - q[1]) * (t[i] - q[1])) +
                   q[2] / (1.0 + (t[i] - q[3]) * (t[i] - q[3])) + q[4] * t[i] - y[i];
    };
    Eigen::VectorXd x0(5), lb(5), ub(5);
    x0 << 2.0, 3.5, 1.0, 7.0, 0.0;
    lb << 0.0, 0.0, 0.0, 0.0, -1.0;
    ub << 10.0, 10.0, 10.0, 10.0, 1.0;
    for (const bool bounded : {true, false}) {
        std::vector<LeastSquaresSummary> runs;
        for (const char* kernel : {"avx512", "avx2", "sse2"})
            if (householder::use_kernel(kernel))
                runs.push_back(bounded ? solve_least_squares(f, n, x0, lb, ub)
                                       : solve_least_squares(f, n, x0, {}, {}));
        // The original kernel is restored before the ASSERT lines, because a failing ASSERT
        // returns from the test and would leave later tests on another kernel.
        householder::use_kernel(original);
        ASSERT_FALSE(runs.empty());
        ASSERT_TRUE(runs[0].success) << runs[0].message;
        for (const LeastSquaresSummary& r : runs) {
            EXPECT_EQ(r.method, bounded ? LeastSquaresMethod::trust_region_reflective
                                        : LeastSquaresMethod::levenberg_marquardt);
            // Equal evaluation counts show that the runs took the same number of evaluations; the
            // parameters and the covariance then have to match in every bit, with no tolerance.
            EXPECT_EQ(r.function_evaluations, runs[0].function_evaluations);
            EXPECT_EQ(r.x, runs[0].x);
            EXPECT_EQ(r.covariance, runs[0].covariance);
        }
    }
}

TEST(LeastSquaresCovariance, RulesOfTheEstimate) {
    // Rank-deficient Jacobian: the zero singular value is dropped (pseudo-inverse).
    const Eigen::MatrixXd J = Eigen::MatrixXd::Ones(3, 2);
    const Eigen::MatrixXd c = covariance_from_jacobian(J);
    EXPECT_TRUE(c.isApprox(Eigen::MatrixXd::Constant(2, 2, 1.0 / 12.0), 1e-12));

    bool estimated = true;
    // The factor is the sum of squares over the degrees of freedom: 6 / (5 - 2) = 2.
    Eigen::MatrixXd s = scale_covariance(c, 6.0, 5, 2, &estimated);
    EXPECT_TRUE(estimated);
    EXPECT_TRUE(s.isApprox(c * 2.0, 1e-15));
    const Eigen::MatrixXd nan_c = Eigen::MatrixXd::Constant(2, 2, kNaN);
    // Four ways to have no estimate: as many points as parameters, fewer points than parameters,
    // an empty matrix and a matrix of NaN. The result is 2 x 2 in each case, so its size has to
    // come from the parameter count and not from the input matrix.
    const std::pair<std::size_t, Eigen::MatrixXd> no_estimate[] = {
        {2, c}, {1, c}, {5, Eigen::MatrixXd()}, {5, nan_c}};
    for (const auto& [n, cov] : no_estimate) {
        s = scale_covariance(cov, 6.0, n, 2, &estimated);
        EXPECT_FALSE(estimated);
        ASSERT_EQ(s.rows(), 2);
        EXPECT_TRUE((s.array() == kInf).all());
    }

    // LM with a parameter that has no effect: the final R is singular, so no C.
    ResidualFunction idle = [](const double* q, double* r) {
        // q[1] is multiplied by zero, so its Jacobian column is zero, while q[0] = 2 fits exactly.
        // The fit can succeed even though the second parameter remains undetermined.
        for (int i = 0; i < 4; ++i) r[i] = q[0] * i - 2.0 * i + 0.0 * q[1];
    };
    auto r = solve_least_squares(idle, 4, Eigen::Vector2d(1, 1), {}, {});
    ASSERT_TRUE(r.success) << r.message;
    EXPECT_FALSE(r.covariance_estimated);
    EXPECT_TRUE((r.covariance.array() == kInf).all());

    // n = p: a line through two points fits exactly and C is all +inf, both methods.
    Line two;
    // These values replace the Lorentzian data set up by the constructor. The line through (1, 2)
    // and (3, 6) has slope 2 and intercept 0, the order in which popt holds them.
    two.x = {1, 3};
    two.y = {2, 6};
    Component lin;
    lin.model_name = "Linear";
    two.model = {lin};
    // An infinite bound makes the problem unbounded and so selects Levenberg-Marquardt; 1e6 is
    // finite but far away, which selects the trust-region method without affecting the solution.
    for (double bound : {kInf, 1e6}) {
        const ModelFitResult f = fit_model(two.x, two.y, two.model, std::vector<double>{1, 1},
                                           {{-bound, -bound}, {bound, bound}});
        EXPECT_NEAR(f.popt[0], 2.0, 1e-6);
        EXPECT_NEAR(f.popt[1], 0.0, 1e-6);
        for (const auto& row : f.covariance)
            for (double v : row) EXPECT_EQ(v, kInf);
        // With two points and two parameters there are no degrees of freedom, so the adjusted R²
        // can't be finite. The standard errors are infinite like the covariance, but the
        // correlations are reported as 0, where dividing infinity by infinity would give NaN.
        const FitStatistic st = compute_fit_statistic(
            two.y, Processing::composite_func(two.x, f.popt, two.model), 2, f.covariance);
        EXPECT_FALSE(std::isfinite(st.adjusted_r2));
        for (double se : standard_errors(f.covariance)) EXPECT_EQ(se, kInf);
        for (const auto& row : st.correlation)
            for (double v : row) EXPECT_EQ(v, 0.0);
    }
}

// The covariance's own SVD against Eigen's two-sided Jacobi SVD, as the pseudo-inverse of J^T J
// with the same rule for dropped singular values: graded and badly scaled columns, tiny
// entries (rescaled inside), a repeated column (rank-deficient), a zero column, more
// parameters than points, and a size near the largest models.
TEST(LeastSquaresCovariance, SmallSvdMatchesEigensPseudoInverse) {
    // Column c is scaled by 10^(c % 5 - 2), cycling through 0.01, 0.1, 1, 10 and 100, so
    // neighbouring columns differ greatly in size. The sine and the small ramp vary with the row
    // and keep the columns from being plain multiples of each other.
    auto graded = [](Eigen::Index n, Eigen::Index p, double scale) {
        Eigen::MatrixXd j(n, p);
        for (Eigen::Index c = 0; c < p; ++c)
            for (Eigen::Index r = 0; r < n; ++r)
                j(r, c) = scale * std::pow(10.0, static_cast<double>(c % 5) - 2.0) *
                          (std::sin(0.37 * static_cast<double>(r * (c + 1)) + 0.1 * c) +
                           0.01 * static_cast<double>(r));
        return j;
    };
    Eigen::MatrixXd repeated = graded(40, 6, 1.0);
    // Columns 1 and 4 are now identical, so the rank is at most 5 of 6 and one singular value is
    // zero up to rounding. The rule for dropping it decides the result.
    repeated.col(4) = repeated.col(1);
    Eigen::MatrixXd zero_column = graded(25, 5, 1.0);
    zero_column.col(2).setZero();
    const std::pair<const char*, Eigen::MatrixXd> cases[] = {
        {"graded 30 x 11", graded(30, 11, 1.0)},
        {"tiny entries", graded(30, 7, 1e-120)},
        {"repeated column", repeated},
        {"zero column", zero_column},
        {"wide 3 x 5", graded(3, 5, 1.0)},
        {"square 4 x 4", graded(4, 4, 1.0)},
        {"tall 300 x 42", graded(300, 42, 1.0)},
    };
    for (const auto& [name, J] : cases) {
        // The full V is requested for the wide case: a 3 x 5 matrix has three singular values but
        // five right vectors. The sum below runs over the singular values only, and the remaining
        // directions contribute nothing.
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeFullV);
        const Eigen::VectorXd& s = svd.singularValues();
        // Eigen sorts singular values in descending order, so s[0] is the largest. For the 30 x 11
        // case the cut is about 2.2e-16 * 30 = 6.7e-15 times that value.
        const double threshold = std::numeric_limits<double>::epsilon() *
                                 static_cast<double>(std::max(J.rows(), J.cols())) * s[0];
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(J.cols(), J.cols());
        // The pseudo-inverse of J^T J is the sum of v * v^T / s^2 over the kept singular values.
        // Including one that is only rounding error would divide by almost nothing and swamp the
        // rest.
        for (Eigen::Index k = 0; k < s.size(); ++k)
            if (s[k] > threshold)
                expected += svd.matrixV().col(k) * svd.matrixV().col(k).transpose() / (s[k] * s[k]);
        const Eigen::MatrixXd c = covariance_from_jacobian(J);
        ASSERT_EQ(c.rows(), J.cols()) << name;
        EXPECT_LE((c - expected).norm(), 1e-9 * expected.norm()) << name;
    }
}

TEST(ProcessingFit, ReturnsPoptAndCovarianceAndFailsWithTheSolverMessage) {
    const Line d;
    const Processing proc(d.x, d.y);
    // The start is off in all three parameters, and the noise-free data let the fit recover 100,
    // 15 and 4 closely. The covariance comes back as nested vectors, one row per parameter.
    const auto [popt, c] = proc.fit(d.model, std::vector<double>{80, 14, 3},
                                    {{0, 10, 0}, {kInf, 20, kInf}});
    ASSERT_EQ(popt.size(), 3u);
    EXPECT_NEAR(popt[0], 100.0, 1e-5);
    EXPECT_NEAR(popt[1], 15.0, 1e-7);
    EXPECT_NEAR(popt[2], 4.0, 1e-7);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].size(), 3u);
    // The center is limited to 10 on both sides, which leaves no room between the bounds. The
    // refusal reaches the caller of Processing::fit as an Error, not as an empty result.
    EXPECT_THROW(proc.fit(d.model, std::vector<double>{80, 14, 3}, {{0, 10, 0}, {kInf, 10, kInf}}),
                 Error);
}

}  // namespace
}  // namespace varelix
