// The smoothing filters' window rules, edge handling and failures, the registry and the
// parameter text of the Filter Data window. Reference values from numpy/scipy are in
// test_filtering_reference.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/processing/filtering.h"
#include "support/core/test_support.h"

using varelix::Error;
using varelix::Filtering;
using varelix::Json;
using varelix::Spectrum;
using varelix::test::error_of;
using Vec = std::vector<double>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Vec index_axis(std::size_t n) {
    Vec x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    return x;
}

Vec noisy(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    Vec y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = std::sin(static_cast<double>(i) * 0.05) * 10.0 + noise(gen);
    return y;
}

void expect_near_all(const Vec& got, const Vec& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "point " << i;
}

// Median with zeros beyond the ends, by sorting every window.
Vec brute_median(const Vec& y, long w) {
    const long n = static_cast<long>(y.size()), h = (w - 1) / 2;
    Vec out;
    for (long i = 0; i < n; ++i) {
        Vec win;
        for (long j = i - h; j <= i + h; ++j) win.push_back(j < 0 || j >= n ? 0.0 : y[static_cast<std::size_t>(j)]);
        std::nth_element(win.begin(), win.begin() + h, win.end());
        out.push_back(win[static_cast<std::size_t>(h)]);
    }
    return out;
}

}  // namespace

TEST(SavitzkyGolay, WindowAndOrderAreAdjustedAsDocumented) {
    const Vec y = noisy(1000, 1), x = index_axis(1000);
    // Even windows are raised to the next odd one, and at least 3.
    EXPECT_EQ(Filtering::savitzky_golay(x, y, 10, 3), Filtering::savitzky_golay(x, y, 11, 3));
    EXPECT_EQ(Filtering::savitzky_golay(x, y, 2, 1), Filtering::savitzky_golay(x, y, 3, 1));
    EXPECT_EQ(Filtering::savitzky_golay(x, y, -6, 1), Filtering::savitzky_golay(x, y, 3, 1));
    // Fractions are dropped toward zero, a negative order counts as 0.
    EXPECT_EQ(Filtering::savitzky_golay(x, y, 11.9, 3.99), Filtering::savitzky_golay(x, y, 11, 3));
    EXPECT_EQ(Filtering::savitzky_golay(x, y, 5, -2), Filtering::savitzky_golay(x, y, 5, 0));

    // A window wider than the spectrum: 51 on 20 points is 19.
    const Vec y20(y.begin(), y.begin() + 20), x20 = index_axis(20);
    EXPECT_EQ(Filtering::savitzky_golay(x20, y20, 51, 2), Filtering::savitzky_golay(x20, y20, 19, 2));
    // On 2 points the window is 1 and the order 0: Y comes back; so does 1 point.
    EXPECT_EQ(Filtering::savitzky_golay(index_axis(2), Vec{3.5, -1.0}, 11, 3), (Vec{3.5, -1.0}));
    EXPECT_EQ(Filtering::savitzky_golay(index_axis(1), Vec{7.0}, 5, 2), (Vec{7.0}));
    // An order at or above the window (5, 7) becomes 4: the polynomial passes through every
    // window and Y comes back unchanged.
    EXPECT_EQ(Filtering::savitzky_golay(x, y, 5, 7), y);
}

TEST(SavitzkyGolay, ReproducesPolynomialsUpToItsOrderEverywhere) {
    // The least-squares fit of a polynomial of degree <= po is the polynomial itself, at the
    // ends (one fit to the first and last window) as well as inside.
    const std::size_t n = 40;
    Vec x = index_axis(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        y[i] = 2.0 - 0.5 * t + 0.03 * t * t - 0.0004 * t * t * t;
    }
    expect_near_all(Filtering::savitzky_golay(x, y, 9, 3), y, 1e-11);
    expect_near_all(Filtering::savitzky_golay(x, y, 39, 5), y, 1e-11);
    // Order 0 inside is the plain window mean.
    const Vec z = noisy(n, 2);
    const Vec s = Filtering::savitzky_golay(x, z, 5, 0);
    for (std::size_t i = 2; i + 2 < n; ++i) {
        EXPECT_NEAR(s[i], (z[i - 2] + z[i - 1] + z[i] + z[i + 1] + z[i + 2]) / 5.0, 1e-13);
    }
    // High orders stay accurate where the plain Vandermonde matrix is numerically singular.
    Vec big = index_axis(301), quad(301);
    for (std::size_t i = 0; i < 301; ++i) quad[i] = 1.0 + 0.01 * big[i] * big[i];
    expect_near_all(Filtering::savitzky_golay(big, quad, 201, 40), quad, 1e-8);
}

TEST(SavitzkyGolay, Failures) {
    EXPECT_EQ(error_of([] { Filtering::savitzky_golay({}, {}, 5, 2); }),
              "Cannot apply savitzky_golay to an empty spectrum.");
    EXPECT_EQ(error_of([] { Filtering::savitzky_golay(index_axis(3), Vec{1, 2, 3}, kNaN, 2); }),
              "Parameter 'window_length' must be a finite number, not nan.");
    EXPECT_EQ(error_of([] { Filtering::savitzky_golay(index_axis(3), Vec{1, 2, 3}, 3, -kInf); }),
              "Parameter 'polyorder' must be a finite number, not -inf.");
    // A window and order that would take minutes are refused instead.
    const Vec big(200001, 1.0);
    EXPECT_EQ(error_of([&] { Filtering::savitzky_golay(big, big, 200001, 5000); }),
              "Savitzky-Golay window 200001 with polynomial order 5000 is too large to compute.");
}

TEST(MovingAverage, PadsWithTheEndValues) {
    const Vec y{1, 2, 3, 4, 5}, x = index_axis(5);
    // Window 4 pads to [1, 1, 1, 2, 3, 4, 5, 5, 5]: two samples before each point, one after.
    expect_near_all(Filtering::moving_average(x, y, 4), {1.25, 1.75, 2.5, 3.5, 4.25}, 1e-15);
    expect_near_all(Filtering::moving_average(x, y, 3), {4.0 / 3.0, 2, 3, 4, 14.0 / 3.0}, 1e-15);
    expect_near_all(Filtering::moving_average(x, y, 3.7), {4.0 / 3.0, 2, 3, 4, 14.0 / 3.0}, 1e-15);
    EXPECT_EQ(Filtering::moving_average(x, y, 1), y);
    EXPECT_EQ(Filtering::moving_average(x, y, 0), y);
    EXPECT_EQ(Filtering::moving_average(x, y, -3), y);
    EXPECT_EQ(Filtering::moving_average({}, {}, 0), Vec{});
    // A window far wider than the data: nearly half of it is copies of each end.
    for (double v : Filtering::moving_average(index_axis(3), Vec{1, 2, 3}, 1e12)) EXPECT_NEAR(v, 2.0, 1e-9);
}

TEST(MovingAverage, NonFiniteSamplesStayInTheirWindowsAndLargeValuesDoNotSpoilLaterOnes) {
    const Vec x = index_axis(7);
    const Vec got = Filtering::moving_average(x, Vec{1, 1, kNaN, 1, 1, 1, 1}, 3);
    EXPECT_EQ(got[0], 1.0);
    EXPECT_TRUE(std::isnan(got[1]) && std::isnan(got[2]) && std::isnan(got[3]));
    EXPECT_EQ(got[4], 1.0);
    EXPECT_EQ(got[6], 1.0);
    const Vec inf = Filtering::moving_average(x, Vec{kInf, 0, 0, 0, 0, -kInf, 0}, 3);
    EXPECT_EQ(inf[0], kInf);  // the front copies are inf too
    EXPECT_EQ(inf[1], kInf);
    EXPECT_EQ(inf[3], 0.0);
    EXPECT_EQ(inf[4], -kInf);
    // Huge leading values pass out of the window without leaving rounding behind.
    Vec y{1e20, -1e20, 3e19};
    for (int i = 0; i < 20; ++i) y.push_back(0.25 * i);
    const Vec m = Filtering::moving_average(index_axis(y.size()), y, 3);
    for (std::size_t i = 5; i + 1 < y.size(); ++i) EXPECT_DOUBLE_EQ(m[i], y[i]) << i;
}

TEST(MovingAverage, EmptySpectrumFailsForRealWindows) {
    EXPECT_EQ(error_of([] { Filtering::moving_average({}, {}, 3); }),
              "Cannot apply moving_average to an empty spectrum.");
    EXPECT_EQ(error_of([] { Filtering::moving_average(Vec{1}, Vec{1}, kInf); }),
              "Parameter 'window_size' must be a finite number, not inf.");
}

TEST(MedianFilter, ZerosFillTheWindowsBeyondTheEnds) {
    const Vec y{1, 2, 3, 4, 5}, x = index_axis(5);
    EXPECT_EQ(Filtering::median_filter(x, y, 4), (Vec{1, 2, 3, 3, 3}));  // window 5
    EXPECT_EQ(Filtering::median_filter(x, y, 5), (Vec{1, 2, 3, 3, 3}));
    EXPECT_EQ(Filtering::median_filter(x, y, 3), (Vec{1, 2, 3, 4, 4}));
    EXPECT_EQ(Filtering::median_filter(x, y, 0), y);
    EXPECT_EQ(Filtering::median_filter(x, y, 1.9), y);
    // Wider than the spectrum: padded with zeros likewise; beyond twice its length, all zeros.
    EXPECT_EQ(Filtering::median_filter(x, y, 7), (Vec{1, 2, 2, 2, 2}));
    EXPECT_EQ(Filtering::median_filter(x, y, 11), (Vec(5, 0.0)));
    EXPECT_EQ(Filtering::median_filter(x, y, 1e15), (Vec(5, 0.0)));
    EXPECT_EQ(Filtering::median_filter({}, {}, 5), Vec{});
    // Negative samples rank below the padding zeros.
    EXPECT_EQ(Filtering::median_filter(x, Vec{-1, -2, -3, -4, -5}, 3), (Vec{-1, -2, -3, -4, -4}));
    // NaN ranks above every number.
    const Vec nan = Filtering::median_filter(x, Vec{1, kNaN, 3, kNaN, kNaN}, 3);
    EXPECT_EQ(nan[0], 1.0);  // {0, 1, NaN}
    EXPECT_EQ(nan[1], 3.0);  // {1, 3, NaN}
    EXPECT_TRUE(std::isnan(nan[2]) && std::isnan(nan[3]) && std::isnan(nan[4]));  // {0, NaN, NaN} ...
}

TEST(MedianFilter, NarrowAndWideWindowsAgreeWithSortingEachWindow) {
    // Rounded values give many ties, which the sliding structures must keep apart.
    Vec y = noisy(3000, 3);
    for (double& v : y) v = std::round(v);
    const Vec x = index_axis(y.size());
    for (long w : {3L, 101L, 1023L, 1025L, 2999L}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(Filtering::median_filter(x, y, static_cast<double>(w)), brute_median(y, w));
    }
}

TEST(MedianFilter, NegativeWindowFails) {
    EXPECT_EQ(error_of([] { Filtering::median_filter(Vec{1}, Vec{1}, -4); }),
              "The median window must not be negative (window_size = -4.0).");
    EXPECT_EQ(error_of([] { Filtering::median_filter(Vec{1}, Vec{1}, -1); }),
              "The median window must not be negative (window_size = -1.0).");
}

TEST(FftLowpass, CutoffsAtTheEdgesOfTheSpectrum) {
    const std::size_t n = 32;
    Vec x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 200.0 + 1.0 * static_cast<double>(i);  // dx = 1: Nyquist 0.5
    const Vec y = noisy(n, 4);
    double mean = 0.0;
    for (double v : y) mean += v / n;

    expect_near_all(Filtering::fft_lowpass(x, y, 0.0), Vec(n, mean), 1e-12);
    expect_near_all(Filtering::fft_lowpass(x, y, -1.0), Vec(n, 0.0), 1e-12);
    expect_near_all(Filtering::fft_lowpass(x, y, 0.5), y, 1e-12);
    expect_near_all(Filtering::fft_lowpass(x, y, 3.0), y, 1e-12);

    // A falling axis gives the same result as a rising one.
    Vec down(x.rbegin(), x.rend());
    expect_near_all(Filtering::fft_lowpass(down, y, 0.1), Filtering::fft_lowpass(x, y, 0.1), 1e-12);
    // A pure tone below the cutoff passes, one above it goes.
    Vec tone(n);
    for (std::size_t i = 0; i < n; ++i) tone[i] = std::cos(2 * M_PI * 4.0 * static_cast<double>(i) / n) + 2.0;
    expect_near_all(Filtering::fft_lowpass(x, tone, 4.0 / 32.0), tone, 1e-12);
    expect_near_all(Filtering::fft_lowpass(x, tone, 3.5 / 32.0), Vec(n, 2.0), 1e-12);
}

TEST(FftLowpass, ShortOrMismatchedInput) {
    EXPECT_EQ(Filtering::fft_lowpass({}, {}, 0.1), Vec{});
    EXPECT_EQ(Filtering::fft_lowpass(Vec{5}, Vec{2.5}, -1.0), Vec{2.5});
    EXPECT_EQ(error_of([] { Filtering::fft_lowpass(Vec{1, 2}, Vec{1, 2, 3}, 0.1); }),
              "X and Y must have the same length (2 and 3 values).");
    // All X equal: every frequency but the mean's is infinite.
    expect_near_all(Filtering::fft_lowpass(Vec{3, 3, 3, 3}, Vec{1, 2, 3, 6}, 100.0), Vec(4, 3.0), 1e-14);
}

TEST(FilterRegistry, NamesParametersAndLookup) {
    const auto& reg = Filtering::registry();
    ASSERT_EQ(reg.size(), 4u);
    std::vector<std::string> names, params;
    for (const auto& f : reg) {
        names.push_back(f.name);
        for (const auto& p : f.params) params.push_back(f.name + "." + p.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"savitzky_golay", "moving_average", "median_filter", "fft_lowpass"}));
    EXPECT_EQ(params, (std::vector<std::string>{"savitzky_golay.window_length", "savitzky_golay.polyorder",
                                                "moving_average.window_size", "median_filter.window_size",
                                                "fft_lowpass.cutoff"}));
    EXPECT_EQ(Filtering::find_filter("fft_lowpass")->params[0].kind, varelix::FilterParamKind::Real);
    EXPECT_EQ(Filtering::find_filter("median_filter")->params[0].kind, varelix::FilterParamKind::Count);
    EXPECT_EQ(Filtering::find_filter("Median_filter"), nullptr);
    EXPECT_EQ(Filtering::filter_names_sorted(),
              (std::vector<std::string>{"fft_lowpass", "median_filter", "moving_average", "savitzky_golay"}));
}

TEST(FilterRegistry, ApplyByNameChecksTheParameters) {
    const Vec x = index_axis(5), y{1, 2, 3, 4, 5};
    Json p = Json::object();
    p.set("window_size", 4);
    EXPECT_EQ(Filtering::apply_filter_by_name("median_filter", p, x, y), (Vec{1, 2, 3, 3, 3}));
    Json sg = Json::object();
    sg.set("polyorder", 2.0);  // member order does not matter, doubles are fine
    sg.set("window_length", 5);
    EXPECT_EQ(Filtering::apply_filter_by_name("savitzky_golay", sg, x, y), Filtering::savitzky_golay(x, y, 5, 2));

    struct Bad {
        std::string name;
        Json params;
        std::string message;
    };
    Json extra = p;
    extra.set("order", 2);
    Json text = Json::object();
    text.set("cutoff", "0.1");
    Json boolean = Json::object();
    boolean.set("window_size", true);
    const std::vector<Bad> cases = {
        {"gaussian_blur", p, "Unknown filter 'gaussian_blur'."},
        {"median_filter", Json::array(), "Filter parameters must be given as an object of names and values."},
        {"savitzky_golay", p, "Unknown parameter 'window_size' for filter 'savitzky_golay'."},
        {"median_filter", Json::object(), "Missing parameter 'window_size' for filter 'median_filter'."},
        {"median_filter", extra, "Unknown parameter 'order' for filter 'median_filter'."},
        {"fft_lowpass", text, "Parameter 'cutoff' of filter 'fft_lowpass' must be a number."},
        {"moving_average", boolean, "Parameter 'window_size' of filter 'moving_average' must be a number."},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(error_of([&] { Filtering::apply_filter_by_name(c.name, c.params, x, y); }), c.message);
    }
    // The filter's own failure passes through.
    EXPECT_EQ(error_of([&] { Filtering::apply_filter_by_name("moving_average", p, Vec{}, Vec{}); }),
              "Cannot apply moving_average to an empty spectrum.");
}

TEST(FilterRegistry, FilteredSpectrumKeepsXAndItsColumnForm) {
    Spectrum s;
    s.x = {{10, 11, 12, 13}, true};
    s.y = {{4, 4, 8, 8}, true};
    Json p = Json::object();
    p.set("window_size", 1);
    const Spectrum f = Filtering::apply_filter_by_name("moving_average", p, s);
    EXPECT_EQ(f.x.values, s.x.values);
    EXPECT_TRUE(f.x.is_integer);
    EXPECT_EQ(f.y.values, s.y.values);
    EXPECT_FALSE(f.y.is_integer);  // written as 4.0: filtered values are doubles
}

TEST(FilterParamText, TypedAsTheFilterWindowReadsThem) {
    struct Case {
        const char* text;
        std::optional<Json> value;
    };
    const std::vector<Case> cases = {
        {"5", Json(5)},          {" 5 ", Json(5)},           {"+5", Json(5)},         {"-4", Json(-4)},
        {"007", Json(7)},        {"1_000", Json(1000)},      {"5.0", Json(5.0)},      {"5.", Json(5.0)},
        {".5", Json(0.5)},       {"-.25", Json(-0.25)},      {"1.5e3", Json(1500.0)}, {"2.E-2", Json(0.02)},
        {"1_0.5", Json(10.5)},   {"1e-3", std::nullopt},     {"", std::nullopt},      {"  ", std::nullopt},
        {"abc", std::nullopt},   {"1.2.3", std::nullopt},    {".", std::nullopt},     {"1__0", std::nullopt},
        {"_1", std::nullopt},    {"1_", std::nullopt},       {"0x10", std::nullopt},  {"nan", std::nullopt},
        {"inf", std::nullopt},   {"1.5e", std::nullopt},     {"5 0", std::nullopt},   {"--5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Json> got = Filtering::parse_param_text(c.text);
        EXPECT_EQ(got.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (got && c.value) {
            EXPECT_EQ(got->type(), c.value->type()) << "'" << c.text << "'";
            EXPECT_EQ(*got, *c.value) << "'" << c.text << "'";
        }
    }
    EXPECT_EQ(Filtering::param_text(Json(5)), "5");
    EXPECT_EQ(Filtering::param_text(Json(11.0)), "11.0");
    EXPECT_EQ(Filtering::param_text(Json(0.00001)), "1e-05");
    // What the entry shows reads back to the same value and type, except that an exponent
    // form without a point must be retyped.
    EXPECT_EQ(*Filtering::parse_param_text(Filtering::param_text(Json(0.25))), Json(0.25));
    EXPECT_FALSE(Filtering::parse_param_text(Filtering::param_text(Json(0.00001))).has_value());
}
