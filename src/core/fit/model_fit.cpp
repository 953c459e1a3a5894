#include "core/fit/model_fit.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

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

ModelFitter::ModelFitter(const std::vector<Component>& components,
                         const LeastSquaresOptions& options)
    : ModelFitter(components, flat_param_bounds(components), options) {}

ModelFitter::ModelFitter(const std::vector<Component>& components, FlatBounds bounds,
                         const LeastSquaresOptions& options)
    : model_(components), bounds_(std::move(bounds)), options_(options) {
    if (options_.parameter_names.empty()) options_.parameter_names = flat_param_labels(components);
    // Each Component is one term of the sum, so a Jacobian column needs its own term only.
    separable_.term_count = model_.term_count();
    for (std::size_t k = 0; k < model_.term_count(); ++k)
        for (std::size_t j = 0; j < components[k].shape()->param_count(); ++j)
            separable_.term_of_param.push_back(k);
    for (std::size_t k = 0; k < model_.term_count(); ++k)
        separable_.unit_param.push_back(
            model_.term_has_unit(k) ? static_cast<std::ptrdiff_t>(model_.term_offset(k)) : -1);
    // Sizes are checked on each fit, in the order the messages promise.
    lb_ = Eigen::Map<const Eigen::VectorXd>(bounds_.lower.data(),
                                            static_cast<Eigen::Index>(bounds_.lower.size()));
    ub_ = Eigen::Map<const Eigen::VectorXd>(bounds_.upper.data(),
                                            static_cast<Eigen::Index>(bounds_.upper.size()));
}

ModelFitOutcome ModelFitter::fit(std::span<const double> x, std::span<const double> y,
                                 std::span<const double> p0) {
    const std::size_t p = model_.param_count();
    const std::size_t n = x.size();
    if (y.size() != n)
        throw Error("The data have " + std::to_string(n) + " x values but " +
                    std::to_string(y.size()) + " y values.");
    if (n == 0) throw Error("There is no data point to fit.");
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw Error("The data hold a value that is not finite (point " + std::to_string(i) +
                        "); a fit needs finite x and y.");
    if (p0.size() != p || bounds_.lower.size() != p || bounds_.upper.size() != p)
        throw Error("The model has " + std::to_string(p) +
                    " parameters, but the start values or bounds do not have as many.");
    x_ = x;
    y_ = y;

    // Residuals as model - y, the sign scipy's curve_fit uses; SSR and the fit are the same.
    // The callbacks hold only `this` (set on each call, so a moved fitter is sound), which
    // std::function stores without allocating.
    const ResidualFunction residuals = [this](const double* q, double* r) {
        std::span<double> out(r, x_.size());
        model_.evaluate(x_, std::span<const double>(q, model_.param_count()), out);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] -= y_[i];
    };
    separable_.term = [this](std::size_t k, const double* q, double* out) {
        model_.evaluate_term(k, x_, std::span<const double>(q, model_.param_count()),
                             std::span<double>(out, x_.size()));
    };

    separable_.unit = [this](std::size_t k, const double* q, double* out) {
        return model_.evaluate_term_unit(k, x_, std::span<const double>(q, model_.param_count()),
                                         std::span<double>(out, x_.size()));
    };

    q0_ = Eigen::Map<const Eigen::VectorXd>(p0.data(), static_cast<Eigen::Index>(p));
    ModelFitOutcome out;
    out.summary = solve_least_squares(residuals, n, q0_, lb_, ub_, options_,
                                      options_.separable_jacobian ? &separable_ : nullptr,
                                      &buffers_);
    if (!out.summary.success) throw Error(out.summary.message);

    const Eigen::VectorXd& q = out.summary.x;
    out.popt.assign(q.data(), q.data() + q.size());
    const Eigen::MatrixXd& c = out.summary.covariance;
    out.covariance.assign(p, std::vector<double>(p));
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            out.covariance[i][j] = c.size() ? c(static_cast<Eigen::Index>(i),
                                                static_cast<Eigen::Index>(j))
                                            : std::numeric_limits<double>::infinity();
    out.errors = standard_errors(out.covariance);

    // The statistics take the model at popt, as drawn: y - model, not the solver's residuals.
    model_values_.resize(n);
    model_.evaluate(x, out.popt, model_values_);
    out.statistic = compute_fit_statistic(y, model_values_, p, out.covariance);
    return out;
}

ModelFitOutcome fit_components(std::span<const double> x, std::span<const double> y,
                               const std::vector<Component>& components,
                               const LeastSquaresOptions& options) {
    const std::vector<double> p0 = flat_param_values(components);
    return ModelFitter(components, options).fit(x, y, p0);
}

ModelFitOutcome fit_model(std::span<const double> x, std::span<const double> y,
                          const std::vector<Component>& components, std::span<const double> p0,
                          const FlatBounds& bounds, const LeastSquaresOptions& options) {
    return ModelFitter(components, bounds, options).fit(x, y, p0);
}

std::vector<Component> fitted_components(const std::vector<Component>& components,
                                         std::span<const double> popt) {
    std::vector<Component> out = components;
    set_flat_param_values(out, popt);
    return out;
}

std::pair<std::vector<double>, std::vector<std::vector<double>>> Processing::fit(
    const std::vector<Component>& components, std::span<const double> p0,
    const FlatBounds& bounds) const {
    ModelFitOutcome r = fit_model(x, y, components, p0, bounds);
    return {std::move(r.popt), std::move(r.covariance)};
}

}  // namespace varelix
