/*
 * Computes the quality measures of a fit from the residuals, and the correlation matrix from the
 * covariance with the sigmas that standard_errors gives. Unequal lengths throw, while degenerate
 * numbers run through as NaN or infinity, except that a NaN correlation becomes 0. The JSON writer
 * takes its member names by position, so the name list and the order of its set calls must change
 * together.
 */
#include "core/fit/fit_statistics.h"

#include <cmath>

#include "core/base/error.h"

namespace varelix {

std::span<const std::string_view> fit_statistic_names() {
    // Static, so the returned span stays valid after the call.
    static constexpr std::string_view names[] = {"R²",  "Adjusted R²", "RMSE",       "AIC",
                                                 "BIC", "covariance",  "correlation"};
    return names;
}

FitStatistic compute_fit_statistic(std::span<const double> y, std::span<const double> model,
                                   std::size_t p, const CovarianceMatrix& covariance) {
    if (y.size() != model.size())
        throw Error("The data and the model do not have the same number of points.");
    const double n = static_cast<double>(y.size());
    const double pd = static_cast<double>(p);

    double mean = 0.0;
    for (double v : y) mean += v;
    mean /= n;  // n = 0 gives NaN, and so does every statistic below
    double ssr = 0.0, sst = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double r = y[i] - model[i];
        ssr += r * r;
        const double d = y[i] - mean;
        sst += d * d;
    }

    FitStatistic s;
    // With SST = 0 this is minus infinity, or NaN when SSR is 0 too.
    s.r2 = 1.0 - ssr / sst;
    // For R² = 0.9, n = 11 and p = 2: 1 - 0.1 * 10 / 9, about 0.889. n = p divides by zero.
    s.adjusted_r2 = 1.0 - (1.0 - s.r2) * (n - 1.0) / (n - pd);
    s.rmse = std::sqrt(ssr / n);
    // A perfect fit (SSR = 0) makes both AIC and BIC minus infinity.
    s.aic = n * std::log(ssr / n) + 2.0 * pd;
    s.bic = n * std::log(ssr / n) + pd * std::log(n);
    s.covariance = covariance;

    const std::vector<double> sigma = standard_errors(covariance);
    // Copied for its shape; the loop overwrites each entry.
    s.correlation = covariance;
    for (std::size_t i = 0; i < covariance.size(); ++i)
        for (std::size_t j = 0; j < covariance[i].size(); ++j) {
            const double sj = j < sigma.size() ? sigma[j] : std::nan("");
            // For {{4, 2}, {2, 9}} the sigmas are 2 and 3, and the off-diagonal entries become 2 /
            // 6. A sigma of 0 gives 0 / 0 on its diagonal, which ends as 0 and not 1.
            double c = covariance[i][j] / (sigma[i] * sj);
            if (std::isnan(c)) c = 0.0;
            s.correlation[i][j] = c;
        }
    return s;
}

std::vector<double> standard_errors(const CovarianceMatrix& covariance) {
    std::vector<double> out(covariance.size());
    for (std::size_t i = 0; i < covariance.size(); ++i) {
        // A row too short to reach the diagonal counts as NaN.
        const double c = i < covariance[i].size() ? covariance[i][i] : std::nan("");
        out[i] = c < 0 ? std::nan("") : std::sqrt(c);
    }
    return out;
}

Json fit_statistic_to_json(const FitStatistic& s) {
    auto matrix = [](const CovarianceMatrix& m) {
        Json::Array rows;
        for (const auto& row : m) {
            Json::Array r;
            for (double v : row) r.emplace_back(v);
            rows.emplace_back(std::move(r));
        }
        return Json(std::move(rows));
    };
    const auto names = fit_statistic_names();
    Json out = Json::object();
    out.set(names[0], s.r2);
    out.set(names[1], s.adjusted_r2);
    out.set(names[2], s.rmse);
    out.set(names[3], s.aic);
    out.set(names[4], s.bic);
    out.set(names[5], matrix(s.covariance));
    out.set(names[6], matrix(s.correlation));
    return out;
}

}  // namespace varelix
