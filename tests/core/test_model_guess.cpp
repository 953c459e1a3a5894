// The model builder's number display and the guess of starting values from a span.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/model/component.h"
#include "core/model/format_number.h"
#include "core/model/guess.h"

namespace varelix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FormatNumber, Table) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {2.5, 3, "2.5"},
        {100.0, 3, "100"},
        {234.5678, 3, "234.568"},
        {0.0001, 3, "0"},
        {-0.0004, 3, "-0"},
        {0.0005, 3, "0.001"},  // its double lies just above the half
        {1.0005, 3, "1"},      // its double lies just below the half
        {1.23456, 3, "1.235"},
        {135.0, 3, "135"},
        {-2.5, 3, "-2.5"},
        {0.0, 3, "0"},
        {1e20, 3, "100000000000000000000"},
        {100.0, 0, "100"},  // zeros before the point stay
        {0.25, 1, "0.2"},   // an exact tie goes to the even digit
        {kNaN, 3, ""},
        {kInf, 3, ""},
        {-kInf, 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(format_number(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
    EXPECT_EQ(format_number(1.23456), "1.235");  // DISPLAY_DECIMALS by default
}

TEST(FormatNumber, JsonValuesThatAreNotNumbersGiveNothing) {
    EXPECT_EQ(format_number(Json()), "");
    EXPECT_EQ(format_number(Json(std::string("2.5"))), "");
    EXPECT_EQ(format_number(Json(2.5)), "2.5");
    EXPECT_EQ(format_number(Json(std::int64_t{7})), "7");
}

// name -> (value, min, max) of a guess result.
using GuessMap = std::map<std::string, ParamGuess>;
GuessMap guess(const std::string& shape, double xmin, double xmax, const std::vector<double>& x,
               const std::vector<double>& y, std::optional<std::vector<double>> r = std::nullopt) {
    GuessMap out;
    for (const ParamGuess& g : guess_parameters(shape, xmin, xmax, x, y, r ? *r : y)) out[std::string(g.name)] = g;
    return out;
}

TEST(Guess, EstimatesPerShape) {
    // A triangle peak at x = 2: trapezoid area 5, span D = 4.
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const std::vector<double> y = {0, 1, 3, 1, 0};
    struct Case {
        const char* shape;
        std::map<std::string, double> values;
    };
    const Case cases[] = {
        {"Gaussian", {{"intensity", 5}, {"center", 2}, {"fwhm", 1}}},
        {"Lorentzian", {{"intensity", 5}, {"center", 2}, {"fwhm", 1}}},
        {"Voigt", {{"intensity", 5}, {"center", 2}, {"sigma", 0.5}, {"gamma", 0.5}}},
        {"Asym_Lorentzian", {{"intensity", 5}, {"center", 2}, {"fwhm", 1}, {"alpha", 0}}},
        {"Fano", {{"intensity", 3}, {"center", 2}, {"fwhm", 1}, {"q", kFanoGuessQ}}},
        {"Linear", {{"slope", 0}, {"intercept", 0}}},
        {"Sigmoid", {{"amplitude", 0}, {"center", 2}, {"steepness", 0.5}, {"baseline", 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<ParamGuess> got = guess_parameters(c.shape, -0.5, 4.5, x, y, y);
        const LineShape* shape = find_shape(c.shape);
        ASSERT_EQ(got.size(), shape->param_count()) << c.shape;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string name(got[i].name);
            EXPECT_EQ(got[i].name, shape->param_names[i]) << c.shape;  // registry order
            ASSERT_TRUE(got[i].value) << c.shape << " " << name;
            EXPECT_DOUBLE_EQ(*got[i].value, c.values.at(name)) << c.shape << " " << name;
            // Bound fields: intensity and fwhm get min 0, center gets the span, others nothing.
            if (name == "intensity" || name == "fwhm") {
                EXPECT_EQ(got[i].min, 0.0);
                EXPECT_FALSE(got[i].max);
            } else if (name == "center") {
                EXPECT_EQ(got[i].min, -0.5);
                EXPECT_EQ(got[i].max, 4.5);
            } else {
                EXPECT_FALSE(got[i].min) << c.shape << " " << name;
                EXPECT_FALSE(got[i].max) << c.shape << " " << name;
            }
        }
    }
}

TEST(Guess, PeaksReadTheResidualAndLinesTheSpectrum) {
    const std::vector<double> x = {1, 2, 3};
    const std::vector<double> y = {3, 5, 7};
    const std::vector<double> r = {0, 2, 0};  // what a saved Linear term leaves
    auto g = guess("Gaussian", 1, 3, x, y, r);
    EXPECT_DOUBLE_EQ(*g["intensity"].value, 2.0);
    EXPECT_DOUBLE_EQ(*g["center"].value, 2.0);
    auto l = guess("Linear", 1, 3, x, y, r);
    EXPECT_DOUBLE_EQ(*l["slope"].value, 2.0);
    EXPECT_DOUBLE_EQ(*l["intercept"].value, 1.0);
    auto s = guess("Sigmoid", 1, 3, x, y, r);
    EXPECT_DOUBLE_EQ(*s["amplitude"].value, 4.0);
    EXPECT_DOUBLE_EQ(*s["baseline"].value, 3.0);
    auto f = guess("Fano", 1, 3, x, y, r);
    EXPECT_DOUBLE_EQ(*f["intensity"].value, 2.0);  // largest residual
}

TEST(Guess, SinglePointAndFallingAxis) {
    auto lin = guess("Linear", 5, 5, {5}, {4});
    EXPECT_DOUBLE_EQ(*lin["slope"].value, 0.0);
    EXPECT_DOUBLE_EQ(*lin["intercept"].value, 4.0);
    auto g = guess("Gaussian", 5, 5, {5}, {4});
    EXPECT_DOUBLE_EQ(*g["intensity"].value, 0.0);
    EXPECT_DOUBLE_EQ(*g["fwhm"].value, 0.0);
    EXPECT_DOUBLE_EQ(*g["center"].value, 5.0);

    // Stored with X descending: D is negative, widths stay positive, middles stay in the middle.
    const std::vector<double> x = {10, 8, 6, 4, 2};
    const std::vector<double> y = {1, 2, 9, 2, 1};
    auto lo = guess("Lorentzian", 2, 10, x, y);
    EXPECT_DOUBLE_EQ(*lo["fwhm"].value, 2.0);
    EXPECT_DOUBLE_EQ(*lo["intensity"].value, 28.0);  // |integral in point order| = |-28|
    EXPECT_DOUBLE_EQ(*lo["center"].value, 6.0);
    auto f = guess("Fano", 2, 10, x, y);
    EXPECT_DOUBLE_EQ(*f["center"].value, 6.0);
    EXPECT_DOUBLE_EQ(*f["fwhm"].value, 2.0);
    auto s = guess("Sigmoid", 2, 10, {10, 8, 6, 4}, {0, 0, 3, 3});
    EXPECT_DOUBLE_EQ(*s["center"].value, 7.0);
    auto ln = guess("Linear", 2, 10, {10, 8}, {1, 5});
    EXPECT_DOUBLE_EQ(*ln["slope"].value, -2.0);
    EXPECT_DOUBLE_EQ(*ln["intercept"].value, 21.0);
}

TEST(Guess, AsymmetryFromTheHalfLevelCrossings) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> y = {0, 2, 4, 10, 6, 3, 1};
    // Another saved term contributes 2 everywhere: level 9, crossings at 2 + 5/6 and 3.25
    // around center 3; fwhm 6/4 = 1.5, so alpha = 2 * (1/4 - 1/6) / 2.25 = 2/27.
    std::vector<double> r = y;
    for (double& v : r) v -= 2.0;
    auto a = guess("Asym_Lorentzian", 0, 6, x, y, r);
    EXPECT_NEAR(*a["alpha"].value, 2.0 / 27.0, 1e-15);
    EXPECT_DOUBLE_EQ(*a["center"].value, 3.0);

    // Alone (residual = spectrum) with a single highest point: both crossings are the peak.
    EXPECT_EQ(*guess("Asym_Lorentzian", 0, 6, x, y)["alpha"].value, 0.0);
    // The level above every y of a part: no crossing, alpha 0.
    std::vector<double> above = y;
    for (double& v : above) v += 2.0;
    EXPECT_EQ(*guess("Asym_Lorentzian", 0, 6, x, y, above)["alpha"].value, 0.0);
    // fwhm 0 (one point): alpha 0.
    EXPECT_EQ(guess_asym_alpha(std::vector<double>{1}, std::vector<double>{2}, std::vector<double>{1}, 0, 1, 0), 0.0);
}

TEST(Guess, RefusesWhatItCannotEstimate) {
    const std::vector<double> none;
    EXPECT_THROW(guess_parameters("Gaussian", 0, 1, none, none, none), Error);
    const std::vector<double> one = {1};
    EXPECT_THROW(guess_parameters("Gauss", 0, 1, one, one, one), Error);
    const std::vector<double> two = {1, 2};
    EXPECT_THROW(guess_parameters("Gaussian", 0, 1, two, one, two), Error);
}

TEST(Guess, SpanPointsKeepTheSpectrumOrderAndSubtractTheSavedModel) {
    Spectrum s;
    s.x.values = {5, 4, 3, 2, 1};
    s.y.values = {50, 40, 30, 20, 10};
    // A Linear term without its intercept: the missing value counts as 0.
    Component line;
    line.model_name = "Linear";
    line.params = {{"slope", 2.0}};
    const std::vector<Component> model = {line};

    const SpanPoints sp = select_span_points(&s, model, 2.0, 4.0);  // both ends included
    EXPECT_EQ(sp.x, (std::vector<double>{4, 3, 2}));
    EXPECT_EQ(sp.y, (std::vector<double>{40, 30, 20}));
    EXPECT_EQ(sp.residual, (std::vector<double>{32, 24, 16}));

    const SpanPoints empty_model = select_span_points(&s, {}, 0.5, 1.5);
    EXPECT_EQ(empty_model.residual, (std::vector<double>{10}));
    EXPECT_TRUE(select_span_points(&s, model, 6.0, 7.0).x.empty());
    EXPECT_TRUE(select_span_points(nullptr, model, 0.0, 10.0).x.empty());
}

}  // namespace
}  // namespace varelix
