// The fit statistics record: formulas, the IEEE cases (perfect fit, constant data, n = p) and
// the order of its members.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/fit/fit_statistics.h"

namespace varelix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FitStatistics, FormulasOnASmallCase) {
    // y = 1 2 3 4, model = 1.1 1.9 3.2 3.8: SSR = 0.1, SST = 5, n = 4, p = 2.
    const std::vector<double> y{1, 2, 3, 4}, m{1.1, 1.9, 3.2, 3.8};
    const CovarianceMatrix c{{4.0, -1.0}, {-1.0, 1.0}};
    const FitStatistic s = compute_fit_statistic(y, m, 2, c);
    const double ssr = 0.01 + 0.01 + 0.04 + 0.04;
    EXPECT_NEAR(s.r2, 1 - ssr / 5, 1e-15);
    EXPECT_NEAR(s.adjusted_r2, 1 - (ssr / 5) * 3 / 2, 1e-15);
    EXPECT_NEAR(s.rmse, std::sqrt(ssr / 4), 1e-15);
    EXPECT_NEAR(s.aic, 4 * std::log(ssr / 4) + 4, 1e-12);
    EXPECT_NEAR(s.bic, 4 * std::log(ssr / 4) + 2 * std::log(4.0), 1e-12);
    EXPECT_EQ(s.covariance, c);
    EXPECT_DOUBLE_EQ(s.correlation[0][1], -0.5);
    EXPECT_DOUBLE_EQ(s.correlation[1][1], 1.0);
}

TEST(FitStatistics, IeeeCasesNeverThrow) {
    // Perfect fit: R² 1, RMSE 0, AIC and BIC -inf.
    const std::vector<double> y{1, 2, 4};
    FitStatistic s = compute_fit_statistic(y, y, 2, {{1, 0}, {0, 1}});
    EXPECT_EQ(s.r2, 1.0);
    EXPECT_EQ(s.rmse, 0.0);
    EXPECT_EQ(s.aic, -kInf);
    EXPECT_EQ(s.bic, -kInf);

    // All y equal (SST = 0): R² is -inf (or NaN when the fit is perfect too).
    const std::vector<double> flat{3, 3, 3};
    s = compute_fit_statistic(flat, std::vector<double>{3, 3.5, 3}, 1, {{1}});
    EXPECT_EQ(s.r2, -kInf);
    s = compute_fit_statistic(flat, flat, 1, {{1}});
    EXPECT_TRUE(std::isnan(s.r2));

    // n = p: adjusted R² divides by zero.
    s = compute_fit_statistic(std::vector<double>{1, 2}, std::vector<double>{1, 2.5}, 2,
                              {{kInf, kInf}, {kInf, kInf}});
    EXPECT_FALSE(std::isfinite(s.adjusted_r2));
    EXPECT_EQ(s.correlation, (CovarianceMatrix{{0, 0}, {0, 0}}));

    // No data point: everything NaN, still no throw.
    s = compute_fit_statistic(std::vector<double>{}, std::vector<double>{}, 0, {});
    EXPECT_TRUE(std::isnan(s.r2));
    EXPECT_TRUE(std::isnan(s.rmse));
}

TEST(FitStatistics, StandardErrorsAndCorrelationEntries) {
    // A negative variance gives a NaN error and a 0 correlation; an infinite covariance entry
    // over finite errors stays infinite.
    const CovarianceMatrix c{{4, kInf, 1}, {kInf, 9, 0}, {1, 0, -1}};
    const std::vector<double> se = standard_errors(c);
    EXPECT_EQ(se[0], 2.0);
    EXPECT_EQ(se[1], 3.0);
    EXPECT_TRUE(std::isnan(se[2]));
    const FitStatistic s = compute_fit_statistic(std::vector<double>{1, 2, 3, 5},
                                                 std::vector<double>{1, 2, 3, 4}, 3, c);
    EXPECT_EQ(s.correlation[0][1], kInf);
    EXPECT_EQ(s.correlation[0][2], 0.0);
    EXPECT_EQ(s.correlation[2][2], 0.0);
    EXPECT_EQ(s.correlation[1][1], 1.0);
    EXPECT_TRUE(standard_errors({}).empty());
    EXPECT_TRUE(std::isnan(standard_errors({{kNaN}})[0]));
}

TEST(FitStatistics, RecordMembersInOrder) {
    const FitStatistic s = compute_fit_statistic(std::vector<double>{1, 2, 4},
                                                 std::vector<double>{1, 2.5, 3.5}, 1, {{2}});
    const Json j = fit_statistic_to_json(s);
    const std::vector<std::string> want{"R²",  "Adjusted R²", "RMSE",       "AIC",
                                        "BIC", "covariance",  "correlation"};
    ASSERT_EQ(j.as_object().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(j.as_object()[i].first, want[i]);
    EXPECT_EQ(j.find("R²")->as_double(), s.r2);
    EXPECT_EQ(j.find("covariance")->as_array()[0].as_array()[0].as_double(), 2.0);
    EXPECT_DOUBLE_EQ(j.find("correlation")->as_array()[0].as_array()[0].as_double(), 1.0);
}

}  // namespace
}  // namespace varelix
