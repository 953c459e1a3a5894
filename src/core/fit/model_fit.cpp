#include "core/fit/model_fit.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/base/error.h"
#include "core/model/composite.h"
#include "core/processing/processing.h"

namespace varelix {

std::vector<std::string> flat_param_labels(const std::vector<Component>& components) {
    std::vector<std::string> out;
    for (const FlatParam& fp : flat_param_names(components))
        out.push_back(describe_component(components[fp.component], fp.component + 1) + " \"" +
                      std::string(fp.name) + "\"");
    return out;
}

ModelFitResult fit_model(std::span<const double> x, std::span<const double> y,
                         const std::vector<Component>& components, std::span<const double> p0,
                         const FlatBounds& bounds, const LeastSquaresOptions& options) {
    const CompositeModel model(components);
    const std::size_t p = model.param_count();
    const std::size_t n = x.size();
    if (y.size() != n)
        throw Error("The data have " + std::to_string(n) + " x values but " +
                    std::to_string(y.size()) + " y values.");
    if (n == 0) throw Error("There is no data point to fit.");
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw Error("The data hold a value that is not finite (point " + std::to_string(i) +
                        "); a fit needs finite x and y.");
    if (p0.size() != p || bounds.lower.size() != p || bounds.upper.size() != p)
        throw Error("The model has " + std::to_string(p) +
                    " parameters, but the start values or bounds do not have as many.");

    // Residuals as model - y, the sign scipy's curve_fit uses; SSR and the fit are the same.
    ResidualFunction residuals = [&model, x, y, p](const double* q, double* r) {
        std::span<double> out(r, x.size());
        model.evaluate(x, std::span<const double>(q, p), out);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] -= y[i];
    };

    // Each Component is one term of the sum, so a Jacobian column needs its own term only.
    SeparableResiduals separable;
    separable.term_count = model.term_count();
    for (std::size_t k = 0; k < model.term_count(); ++k)
        for (std::size_t j = 0; j < components[k].shape()->param_count(); ++j)
            separable.term_of_param.push_back(k);
    separable.term = [&model, x, p](std::size_t k, const double* q, double* out) {
        model.evaluate_term(k, x, std::span<const double>(q, p), std::span<double>(out, x.size()));
    };

    LeastSquaresOptions opts = options;
    if (opts.parameter_names.empty()) opts.parameter_names = flat_param_labels(components);
    const auto ep = static_cast<Eigen::Index>(p);
    const Eigen::VectorXd q0 = Eigen::Map<const Eigen::VectorXd>(p0.data(), ep);
    const Eigen::VectorXd lb = Eigen::Map<const Eigen::VectorXd>(bounds.lower.data(), ep);
    const Eigen::VectorXd ub = Eigen::Map<const Eigen::VectorXd>(bounds.upper.data(), ep);

    ModelFitResult result;
    result.summary = solve_least_squares(residuals, n, q0, lb, ub, opts,
                                         options.separable_jacobian ? &separable : nullptr);
    if (!result.summary.success) throw Error(result.summary.message);

    result.popt.assign(result.summary.x.data(), result.summary.x.data() + ep);
    const Eigen::MatrixXd& c = result.summary.covariance;
    result.covariance.assign(p, std::vector<double>(p));
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            result.covariance[i][j] = c.size() ? c(static_cast<Eigen::Index>(i),
                                                   static_cast<Eigen::Index>(j))
                                               : std::numeric_limits<double>::infinity();
    return result;
}

std::pair<std::vector<double>, std::vector<std::vector<double>>> Processing::fit(
    const std::vector<Component>& components, std::span<const double> p0,
    const FlatBounds& bounds) const {
    ModelFitResult r = fit_model(x, y, components, p0, bounds);
    return {std::move(r.popt), std::move(r.covariance)};
}

}  // namespace varelix
