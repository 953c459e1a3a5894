#pragma once
// The statistics of a fit (`fit_statistic`) and the standard errors of its parameters.
//
// Every value is computed with IEEE arithmetic: a division by zero or the logarithm of zero
// gives an infinite or not-a-number value, never an error. With r_i = y_i - model_i,
// SSR = sum r_i^2, SST = sum (y_i - mean(y))^2, n data points, p parameters, C the p x p
// covariance and sigma_i = sqrt(C_ii):
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace varelix {

using CovarianceMatrix = std::vector<std::vector<double>>;  // p rows of p

struct FitStatistic {
    double r2 = 0.0;           // "R²"          = 1 - SSR / SST
    double adjusted_r2 = 0.0;  // "Adjusted R²" = 1 - (1 - R²) * (n - 1) / (n - p)
    double rmse = 0.0;         // "RMSE"        = sqrt(SSR / n)
    double aic = 0.0;          // "AIC"         = n * ln(SSR / n) + 2 * p
    double bic = 0.0;          // "BIC"         = n * ln(SSR / n) + p * ln(n)
    CovarianceMatrix covariance;   // "covariance"  = C
    CovarianceMatrix correlation;  // "correlation" = C_ij / (sigma_i * sigma_j), NaN -> 0, inf kept
};

// The member names in record order: "R²", "Adjusted R²", "RMSE", "AIC", "BIC", "covariance",
// "correlation".
std::span<const std::string_view> fit_statistic_names();

// y and model have the same length n (throws varelix::Error otherwise); p = number of fitted
// parameters (the covariance's size is taken from `covariance` itself).
FitStatistic compute_fit_statistic(std::span<const double> y, std::span<const double> model,
                                   std::size_t p, const CovarianceMatrix& covariance);

// sqrt(C_ii) for every i; a negative (or NaN) diagonal entry gives NaN, +inf stays +inf.
std::vector<double> standard_errors(const CovarianceMatrix& covariance);

// The record as an ordered JSON object with the seven members in order.
Json fit_statistic_to_json(const FitStatistic& s);

}  // namespace varelix
