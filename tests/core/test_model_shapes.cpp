// Line shapes against reference values from numpy/scipy (tools/reference/model_reference.py),
// the figures the shapes are defined by, and the degenerate widths.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/model/line_shapes.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

using test::near_rel;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ReferenceRow {
    const char* shape;
    std::array<double, 4> params;  // registry order; unused tail is 0
    double x;
    double y;
};

// Output of tools/reference/model_reference.py (numpy 1.24, scipy 1.10). Tolerance: relative
// 1e-12 (the Faddeeva implementations of libcerf and scipy agree to about 1e-14), absolute 1e-20
// for the values that cancel to almost nothing.
const ReferenceRow kReference[] = {
    {"Gaussian", {1.0, 0.0, 2.0}, -3.0, 0.0009174192174801284},
    {"Gaussian", {1.0, 0.0, 2.0}, -1.0, 0.23485931967491286},
    {"Gaussian", {1.0, 0.0, 2.0}, 0.0, 0.4697186393498257},
    {"Gaussian", {1.0, 0.0, 2.0}, 1.0, 0.23485931967491286},
    {"Gaussian", {1.0, 0.0, 2.0}, 2.5, 0.006171636250111263},
    {"Gaussian", {520.5, 350.0, 40.0}, 300.0, 0.1606168334091457},
    {"Gaussian", {520.5, 350.0, 40.0}, 340.0, 10.279477338185318},
    {"Gaussian", {520.5, 350.0, 40.0}, 350.0, 12.224427589079212},
    {"Gaussian", {520.5, 350.0, 40.0}, 371.3, 5.569199628879117},
    {"Gaussian", {-2.0, 10.0, 0.5}, 9.8, -2.411396265238312},
    {"Gaussian", {-2.0, 10.0, 0.5}, 10.0, -3.7577491147986057},
    {"Gaussian", {-2.0, 10.0, 0.5}, 10.25, -1.8788745573993029},
    {"Lorentzian", {1.0, 0.0, 2.0}, 0.0, 0.3183098861837907},
    {"Lorentzian", {1.0, 0.0, 2.0}, 1.0, 0.15915494309189535},
    {"Lorentzian", {1.0, 0.0, 2.0}, -5.0, 0.012242687930145794},
    {"Lorentzian", {1.0, 0.0, 2.0}, 100.0, 3.182780583779529e-05},
    {"Lorentzian", {520.5, 350.0, 40.0}, 300.0, 1.1426227293700901},
    {"Lorentzian", {520.5, 350.0, 40.0}, 350.0, 8.284014787933152},
    {"Lorentzian", {520.5, 350.0, 40.0}, 371.3, 3.881509582135504},
    {"Voigt", {1.0, 0.0, 1.0, 1.0}, 0.0, 0.20870928052036772},
    {"Voigt", {1.0, 0.0, 1.0, 1.0}, 0.5, 0.19676985987547646},
    {"Voigt", {1.0, 0.0, 1.0, 1.0}, -2.0, 0.09071519942627541},
    {"Voigt", {1.0, 0.0, 1.0, 1.0}, 10.0, 0.0032487348597690954},
    {"Voigt", {1.0, 0.0, 1.0, 1.0}, 1000.0, 3.18310522805473e-07},
    {"Voigt", {520.5, 350.0, 5.0, 12.0}, 300.0, 0.7725754488895616},
    {"Voigt", {520.5, 350.0, 5.0, 12.0}, 350.0, 12.12948124919697},
    {"Voigt", {520.5, 350.0, 5.0, 12.0}, 362.0, 7.323140998250463},
    {"Voigt", {1.0, 0.0, 0.01, 1.0}, 0.0, 0.31827806473969755},
    {"Voigt", {1.0, 0.0, 0.01, 1.0}, 3.0, 0.03183181625426009},
    {"Voigt", {1.0, 0.0, 1.0, 0.001}, 0.0, 0.3986241698803355},
    {"Voigt", {1.0, 0.0, 1.0, 0.001}, 2.0, 0.05408000474108944},
    {"Voigt", {1.0, 0.0, 1.0, 0.001}, 6.0, 9.714623835171904e-06},
    {"Voigt", {2.0, 5.0, 2.0, 0.5}, 45.0, 0.00020042286338708363},
    {"Voigt", {2.0, 5.0, 2.0, 0.5}, 5.5, 0.32198299894364696},
    {"Voigt", {1.0, 0.0, 0.0, 2.0}, 0.0, 0.15915494309189535},
    {"Voigt", {1.0, 0.0, 0.0, 2.0}, 1.0, 0.12732395447351627},
    {"Voigt", {1.0, 0.0, 0.0, 2.0}, -7.0, 0.012011693818256253},
    {"Voigt", {1.0, 0.0, 1.5, 0.0}, 0.0, 0.2659615202676218},
    {"Voigt", {1.0, 0.0, 1.5, 0.0}, 1.0, 0.2129653370149015},
    {"Voigt", {1.0, 0.0, 1.5, 0.0}, -4.0, 0.007597324015864962},
    {"Asym_Lorentzian", {1.0, 0.0, 2.0, 0.0}, 0.0, 0.3183098861837907},
    {"Asym_Lorentzian", {1.0, 0.0, 2.0, 0.0}, 1.0, 0.15915494309189535},
    {"Asym_Lorentzian", {1.0, 0.0, 2.0, 0.0}, -5.0, 0.012242687930145794},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, 0.01}, 300.0, 7.957747154594767e-14},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, 0.01}, 495.0, 3.1789160775253733},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, 0.01}, 500.0, 6.366197723675814},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, 0.01}, 507.0, 2.1938972476836995},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, 0.01}, 520.0, 0.43804112777585874},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, -0.05}, 490.0, 1.5278874536821956},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, -0.05}, 505.0, 3.055774907364391},
    {"Asym_Lorentzian", {100.0, 500.0, 10.0, -0.05}, 519.0, 0.022039805171112356},
    {"Fano", {1.0, 0.0, 2.0, 0.0}, 0.0, 0.0},
    {"Fano", {1.0, 0.0, 2.0, 0.0}, 1.0, 0.5},
    {"Fano", {1.0, 0.0, 2.0, 0.0}, -1.0, 0.5},
    {"Fano", {1.0, 0.0, 2.0, 0.0}, 10.0, 0.9900990099009901},
    {"Fano", {3.0, 100.0, 2.0, 1.0}, 101.0, 6.0},
    {"Fano", {3.0, 100.0, 2.0, 1.0}, 99.0, 0.0},
    {"Fano", {3.0, 100.0, 2.0, 1.0}, 100.0, 3.0},
    {"Fano", {2.0, 50.0, 8.0, -0.7}, 47.0, 2.6912000000000003},
    {"Fano", {2.0, 50.0, 8.0, -0.7}, 52.8, 5.956164552843214e-31},
    {"Fano", {2.0, 50.0, 8.0, -0.7}, 200.0, 1.9246615739918278},
    {"Linear", {2.5, -1.0}, 0.0, -1.0},
    {"Linear", {2.5, -1.0}, 1000.0, 2499.0},
    {"Linear", {2.5, -1.0}, -3.25, -9.125},
    {"Sigmoid", {10.0, 5.0, 0.5, 2.0}, 5.0, 7.0},
    {"Sigmoid", {10.0, 5.0, 0.5, 2.0}, 4.0, 3.1920292202211753},
    {"Sigmoid", {10.0, 5.0, 0.5, 2.0}, 6.0, 10.807970779778824},
    {"Sigmoid", {10.0, 5.0, 0.5, 2.0}, 100.0, 12.0},
    {"Sigmoid", {10.0, 5.0, 0.5, 2.0}, -100.0, 2.0},
    {"Sigmoid", {3.0, 0.0, -2.0, 0.0}, 1.0, 1.1326220063944363},
    {"Sigmoid", {3.0, 0.0, -2.0, 0.0}, -1.0, 1.8673779936055637},
};

double eval_one(const LineShape& shape, const std::array<double, 4>& params, double x) {
    double y = 0;
    shape.eval(std::span<const double>(&x, 1), params.data(), std::span<double>(&y, 1));
    return y;
}

TEST(ModelShapes, MatchReferenceValues) {
    for (const ReferenceRow& row : kReference) {
        const LineShape* shape = find_shape(row.shape);
        ASSERT_NE(shape, nullptr) << row.shape;
        const double y = eval_one(*shape, row.params, row.x);
        EXPECT_TRUE(near_rel(y, row.y, 1e-12, 1e-20))
            << row.shape << " at x = " << row.x << ": " << y << " vs " << row.y;
    }
}

TEST(ModelShapes, AddKernelAccumulatesAndEvalOverwrites) {
    const std::vector<double> x = {-1.0, 0.0, 2.0};
    for (const LineShape& shape : model_dict()) {
        const std::array<double, 4> p = {1.5, 0.25, 2.0, 0.5};
        std::vector<double> once(x.size(), 123.0);
        shape.eval(x, p.data(), once);
        std::vector<double> acc(x.size(), 1.0);
        shape.add(x, p.data(), acc);
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_DOUBLE_EQ(acc[i], once[i] + 1.0) << shape.name;
            EXPECT_EQ(once[i], eval_one(shape, p, x[i])) << shape.name;
        }
    }
}

TEST(ModelShapes, RegistryOrderAndParameterNames) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Gaussian", {"intensity", "center", "fwhm"}},
        {"Lorentzian", {"intensity", "center", "fwhm"}},
        {"Voigt", {"intensity", "center", "sigma", "gamma"}},
        {"Asym_Lorentzian", {"intensity", "center", "fwhm", "alpha"}},
        {"Fano", {"intensity", "center", "fwhm", "q"}},
        {"Linear", {"slope", "intercept"}},
        {"Sigmoid", {"amplitude", "center", "steepness", "baseline"}},
    };
    ASSERT_EQ(model_dict().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LineShape& s = model_dict()[i];
        EXPECT_EQ(s.name, expected[i].first);
        ASSERT_EQ(s.param_count(), expected[i].second.size());
        for (std::size_t j = 0; j < s.param_count(); ++j) {
            EXPECT_EQ(s.param_names[j], expected[i].second[j]);
            EXPECT_EQ(s.param_index(expected[i].second[j]), static_cast<int>(j));
        }
        EXPECT_EQ(find_shape(expected[i].first), &s);
    }
    EXPECT_EQ(find_shape("Gauss"), nullptr);
    EXPECT_EQ(find_shape("gaussian"), nullptr);
    EXPECT_EQ(model_dict()[0].param_index("gamma"), -1);
}

TEST(ModelShapes, DefiningFigures) {
    std::vector<double> x = {0.0, 1.0};
    std::vector<double> y(2);

    // Gaussian: 2*sqrt(2 ln 2) and the height for area 1, fwhm 2; half height at half the fwhm.
    EXPECT_EQ(2.0 * std::sqrt(2.0 * std::log(2.0)), 2.3548200450309493);
    gaussian(x, 1.0, 0.0, 2.0, y);
    EXPECT_TRUE(near_rel(y[0], 0.4697186393498257, 1e-15));
    EXPECT_TRUE(near_rel(y[1], y[0] / 2, 1e-15));

    lorentzian(x, 1.0, 0.0, 2.0, y);
    EXPECT_TRUE(near_rel(y[0], 0.3183098861837907, 1e-15));

    // Fano with q = 0 is a dip to 0 that tends to the intensity; with q = 1, fwhm 2 the maximum
    // 2*intensity is at center + 1.
    std::vector<double> far = {0.0, -1e6, 1e6};
    std::vector<double> f(3);
    fano(far, 4.0, 0.0, 2.0, 0.0, f);
    EXPECT_EQ(f[0], 0.0);
    EXPECT_TRUE(near_rel(f[1], 4.0, 1e-9));
    EXPECT_TRUE(near_rel(f[2], 4.0, 1e-9));
    std::vector<double> at = {11.0};
    fano(at, 2.5, 10.0, 2.0, 1.0, std::span<double>(f.data(), 1));
    EXPECT_EQ(f[0], 5.0);

    // Sigmoid at its center: baseline + amplitude / 2.
    std::vector<double> c = {3.0};
    sigmoid(c, 8.0, 3.0, 0.7, -1.0, std::span<double>(y.data(), 1));
    EXPECT_EQ(y[0], 3.0);
}

// Equalities the shapes are defined to satisfy, over a spread of x.
TEST(ModelShapes, SpecialCasesEqualOtherShapes) {
    std::vector<double> x;
    for (int i = -400; i <= 400; ++i) x.push_back(350.0 + i * 0.37);
    std::vector<double> a(x.size()), b(x.size());

    asym_lorentzian(x, 520.5, 350.0, 40.0, 0.0, a);
    lorentzian(x, 520.5, 350.0, 40.0, b);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(a[i], b[i]) << x[i];

    voigt(x, 520.5, 350.0, 0.0, 20.0, a);  // sigma 0: Lorentzian with fwhm = 2*gamma
    lorentzian(x, 520.5, 350.0, 40.0, b);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(near_rel(a[i], b[i], 1e-14)) << x[i];

    voigt(x, 520.5, 350.0, 17.0, 0.0, a);  // gamma 0: Gaussian with fwhm = sigma*2*sqrt(2 ln 2)
    gaussian(x, 520.5, 350.0, 17.0 * 2.0 * std::sqrt(2.0 * std::log(2.0)), b);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(near_rel(a[i], b[i], 1e-13, 1e-300)) << x[i];

    // A very narrow Gaussian part does not change the Lorentzian noticeably, and the general
    // path meets the sigma = 0 path continuously.
    voigt(x, 520.5, 350.0, 1e-6, 20.0, a);
    voigt(x, 520.5, 350.0, 0.0, 20.0, b);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(near_rel(a[i], b[i], 1e-9)) << x[i];
}

TEST(ModelShapes, AsymLorentzianFloorsTheHalfWidth) {
    // fwhm 10, alpha 0.01 at center - 200: the raw half width is -5, so 1e-10 is used.
    std::vector<double> x = {300.0};
    std::vector<double> y(1);
    asym_lorentzian(x, 100.0, 500.0, 10.0, 0.01, y);
    const double w = 1e-10, d = -200.0;
    EXPECT_EQ(y[0], 100.0 / (M_PI * w * (1.0 + (d / w) * (d / w))));
    EXPECT_GT(y[0], 0.0);
}

TEST(ModelShapes, VoigtWithBothWidthsZeroIsADeltaLine) {
    std::vector<double> x = {-1.0, 2.0, 2.0 + 1e-12, 5.0};
    std::vector<double> y(x.size());
    voigt(x, 3.0, 2.0, 0.0, 0.0, y);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], kInf);
    EXPECT_EQ(y[2], 0.0);
    EXPECT_EQ(y[3], 0.0);
}

// Zero and not-a-number widths follow the formulas (0/0, inf*0): not-a-number, never a throw.
TEST(ModelShapes, DegenerateWidthsGiveNan) {
    struct Case {
        const char* shape;
        std::array<double, 4> params;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"Gaussian", {1.0, 0.0, 0.0}},          {"Lorentzian", {1.0, 0.0, 0.0}},
        {"Fano", {1.0, 0.0, 0.0, 0.5}},
        {"Gaussian", {1.0, 0.0, nan}},          {"Voigt", {1.0, 0.0, nan, 1.0}},
        {"Voigt", {1.0, 0.0, 1.0, nan}},        {"Sigmoid", {1.0, 0.0, nan, 0.0}},
    };
    for (const Case& c : cases) {
        const LineShape* shape = find_shape(c.shape);
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(std::isnan(eval_one(*shape, c.params, 0.0))) << c.shape;
    }
    // The floored half width keeps a zero-width Asym_Lorentzian finite.
    const std::array<double, 4> thin = {1.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(eval_one(*find_shape("Asym_Lorentzian"), thin, 0.0), 1.0 / (M_PI * 1e-10));
    // A zero steepness is the sharpest step: undefined at the center, a plain step elsewhere.
    const std::array<double, 4> step = {3.0, 0.0, 0.0, 1.0};
    EXPECT_TRUE(std::isnan(eval_one(*find_shape("Sigmoid"), step, 0.0)));
    EXPECT_EQ(eval_one(*find_shape("Sigmoid"), step, 1.0), 4.0);
    EXPECT_EQ(eval_one(*find_shape("Sigmoid"), step, -1.0), 1.0);
    // A negative Gaussian width is squared away in the exponent but flips the sign of the height.
    const std::array<double, 4> neg = {1.0, 0.0, -2.0};
    EXPECT_TRUE(near_rel(eval_one(*find_shape("Gaussian"), neg, 0.0), -0.4697186393498257, 1e-15));
    // Infinite x: the peaks vanish, the Voigt included.
    const std::array<double, 4> v = {1.0, 0.0, 1.0, 1.0};
    EXPECT_EQ(eval_one(*find_shape("Voigt"), v, kInf), 0.0);
    EXPECT_EQ(eval_one(*find_shape("Voigt"), v, -kInf), 0.0);
}

TEST(ModelShapes, EvaluateShapeChecksTheParameterCount) {
    const std::vector<double> x = {0.0, 1.0};
    const std::vector<double> p = {1.0, 0.0, 2.0};
    EXPECT_EQ(evaluate_shape(*find_shape("Gaussian"), x, p).size(), 2u);
    EXPECT_THROW(evaluate_shape(*find_shape("Voigt"), x, p), Error);
}

// A fit takes a Voigt term and its intensity column from the unit profile, so the profile
// times the intensity must be the shape's value bit for bit, in each of its branches.
TEST(ModelShapes, VoigtIsItsIntensityTimesTheUnitProfileBitForBit) {
    const LineShape& v = *find_shape("Voigt");
    ASSERT_NE(v.unit, nullptr);
    std::vector<double> x;
    for (int i = -700; i <= 700; ++i) x.push_back(350.0 + 0.37 * i);
    const std::array<std::array<double, 4>, 5> cases = {{
        {520.5, 350.0, 5.0, 12.0},      // Voigt, core and far region
        {-3.25, 351.1, 1e-3, 40.0},     // negative intensity, nearly Lorentzian
        {7.0, 349.0, 0.0, 2.5},         // Lorentzian branch
        {7.0, 349.0, 2.5, 0.0},         // Gaussian branch
        {1e-9, 350.0, -2.0, 3.0},       // negative width: libcerf's fallback
    }};
    std::vector<double> unit(x.size()), value(x.size());
    for (const auto& p : cases) {
        ASSERT_TRUE(v.unit(x, p.data(), unit));
        for (const double h : {0.0, 1.4901161193847656e-08 * std::max(1.0, std::abs(p[0]))}) {
            std::array<double, 4> q = p;
            q[0] += h;
            v.eval(x, q.data(), value);
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double want = value[i], got = q[0] * unit[i];
                ASSERT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 ||
                            (std::isnan(want) && std::isnan(got)))
                    << "intensity " << q[0] << " sigma " << p[2] << " x " << x[i];
            }
        }
    }
    // The delta line (both widths 0) has no such form.
    const double delta[] = {1.0, 350.0, 0.0, 0.0};
    EXPECT_FALSE(v.unit(x, delta, unit));
}

}  // namespace
}  // namespace varelix
