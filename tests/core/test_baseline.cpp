// Baselines and spike removal: what the reference comparison does not reach (bad input, exact
// small cases, the banded solver, invariances).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/processing/baseline.h"
#include "core/processing/despike.h"
#include "support/core/test_support.h"

using namespace varelix;
using varelix::test::error_of;

namespace {

Spectrum ramp(std::size_t n) {
    Spectrum s;
    for (std::size_t i = 0; i < n; ++i) {
        s.x.values.push_back(100.0 + 2.0 * static_cast<double>(i));
        s.y.values.push_back(5.0 + 0.1 * static_cast<double>(i) + 3.0 * std::sin(0.7 * static_cast<double>(i)));
    }
    return s;
}

TEST(Baseline, BadInputNamesTheProblem) {
    const Spectrum s = ramp(20);
    Spectrum with_nan = s;
    with_nan.y.values[4] = NAN;
    Spectrum two = ramp(2);
    struct Case {
        std::string method;
        CorrectionValues values;
        const Spectrum* data;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"als", {{"lam", 0}}, &s, "lam must be a finite number greater than 0, got 0.0."},
        {"arpls", {{"lam", -1e5}}, &s, "lam must be a finite number greater than 0, got -100000.0."},
        {"als", {{"p", 1}}, &s, "p must lie strictly between 0 and 1, got 1.0."},
        {"als", {{"p", 0}}, &s, "p must lie strictly between 0 and 1, got 0.0."},
        {"als", {{"niter", 0}}, &s, "niter must be at least 1, got 0."},
        {"als", {{"niter", 2.5}}, &s, "Parameter 'niter' must be a whole number, got 2.5."},
        {"arpls", {{"ratio", 0}}, &s, "ratio must be a finite number greater than 0, got 0.0."},
        {"polynomial", {{"degree", 20}}, &s, "degree must be less than the number of points (20), got 20."},
        {"polynomial", {{"degree", -1}}, &s, "degree must be at least 0, got -1."},
        {"polynomial", {{"iterations", 0}}, &s, "iterations must be at least 1, got 0."},
        // Bounded, so a mistyped count cannot hang the program or fill the memory.
        {"arpls", {{"niter", 1e8}}, &s, "niter must be at most 10000, got 100000000."},
        {"polynomial", {{"degree", 5000}}, &s, "degree must be at most 25, got 5000."},
        {"rubberband", {{"parabola", INFINITY}}, &s, "Parameter 'parabola' must be a finite number, got inf."},
        {"als", {{"lamda", 1}}, &s, "Unknown parameter 'lamda' for baseline method 'als'."},
        {"spline", {}, &s, "Unknown baseline method 'spline'. Available: als, arpls, polynomial, rubberband."},
        {"arpls", {}, &with_nan, "The spectrum holds a non-finite Y value at point 4; a baseline cannot be fitted."},
        {"rubberband", {}, &two, "A baseline needs at least 3 points; the spectrum has 2."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { Baseline::compute(c.method, c.values, c.data->x.values, c.data->y.values); }), c.message)
            << c.method;

    EXPECT_EQ(error_of([&] { Despike::apply({{"threshold", 0}}, s); }), "threshold must be a finite number greater than 0, got 0.0.");
    EXPECT_EQ(error_of([&] { Despike::apply({{"window", 0}}, s); }), "window must be at least 1, got 0.");
    EXPECT_EQ(error_of([&] { Despike::apply({}, with_nan); }),
              "The spectrum holds a non-finite Y value at point 4; spikes cannot be removed.");
}

TEST(Baseline, PentadiagonalSolverMatchesDenseProduct) {
    // Random-ish symmetric positive definite pentadiagonal systems: A x must give back b. The
    // sizes cover the solve from the top alone and the one from both ends (odd and even halves).
    for (const std::size_t n : {3, 4, 9, 15, 16, 17, 18, 41, 1000}) {
        std::vector<double> d0(n), d1(n - 1), d2(n - 2), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            d0[i] = 10.0 + static_cast<double>(i % 3);
            b[i] = std::cos(static_cast<double>(i));
            if (i + 1 < n) d1[i] = -2.0 + 0.3 * static_cast<double>(i % 2);
            if (i + 2 < n) d2[i] = 1.0 - 0.1 * static_cast<double>(i % 7);
        }
        const std::vector<double> x = solve_pentadiagonal(d0, d1, d2, b);
        for (std::size_t i = 0; i < n; ++i) {
            double ax = d0[i] * x[i];
            if (i >= 1) ax += d1[i - 1] * x[i - 1];
            if (i + 1 < n) ax += d1[i] * x[i + 1];
            if (i >= 2) ax += d2[i - 2] * x[i - 2];
            if (i + 2 < n) ax += d2[i] * x[i + 2];
            EXPECT_NEAR(ax, b[i], 1e-12) << n << " " << i;
        }
    }
    EXPECT_THROW(solve_pentadiagonal({1, 1, 1}, {2, 2}, {0}, {1, 1, 1}), Error);
}

TEST(Baseline, StraightLinesAreTheirOwnBaseline) {
    // Every method leaves a straight line with nothing to remove (second differences vanish,
    // the hull and the polynomial pass through it), also for falling X.
    Spectrum line;
    for (int i = 0; i < 50; ++i) {
        line.x.values.push_back(900.0 - 3.0 * i);
        line.y.values.push_back(200.0 + 0.5 * i);
    }
    for (const BaselineMethod& m : Baseline::methods()) {
        const Spectrum out = Baseline::subtract(m.name, {}, line);
        for (double v : out.y.values) EXPECT_NEAR(v, 0.0, 1e-6) << m.name;
    }
}

TEST(Baseline, RubberBandTouchesTheLowerHull) {
    // Hull of (0,1) (1,0) (2,3) (3,0) (4,1): lower chain (0,1) (1,0) (3,0) (4,1); X in any order.
    const std::vector<double> x = {2, 0, 4, 1, 3}, y = {3, 1, 1, 0, 0};
    const std::vector<double> b = Baseline::rubberband(x, y, 0);
    const std::vector<double> expected = {0, 1, 1, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(b[i], expected[i]) << i;
    // With a parabola of height 1 (t = (x - 2) / 2) the band at x = 2 runs between
    // (1, 0 + 0.25) and (3, 0 + 0.25), and t = 0 there: it is lifted into the gap to 0.25.
    EXPECT_DOUBLE_EQ(Baseline::rubberband(x, y, 1.0)[0], 0.25);
}

TEST(Despike, ReplacesOnePointSpikeAndKeepsCleanSpectra) {
    Spectrum s = ramp(40);
    const Spectrum clean = Despike::apply({}, s);
    EXPECT_EQ(clean.y.values, s.y.values);
    s.y.values[20] += 500.0;
    const Spectrum fixed = Despike::apply({}, s);
    EXPECT_NEAR(fixed.y.values[20], ramp(40).y.values[20], 6.0);
    for (std::size_t i = 0; i < 40; ++i) {
        if (i == 19 || i == 20) continue;
        EXPECT_EQ(fixed.y.values[i], s.y.values[i]) << i;
    }
    // A spike at the very start clips the neighbour window instead of wrapping around.
    Spectrum first = ramp(40);
    first.y.values[0] += 500.0;
    EXPECT_LT(Despike::apply({}, first).y.values[0], 20.0);
}

}  // namespace
