/*
 * Fits a sum of components to x, y data by giving solve_least_squares only the free parameters and
 * spreading its answer back over the full flat list. The constructor prepares what depends on the
 * model alone: free_, which maps a solver index to a flat one, the term layout and the bounds.
 * fit() then checks the data, sets the callbacks and runs the solver, and may be called again with
 * other data. The callbacks share q_full_, which must hold the fixed values before the solver
 * starts. A run without success leaves as an Error.
 */
#include "core/fit/model_fit.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/model/composite.h"
#include "core/processing/processing.h"

namespace varelix {

namespace {

std::string flat_param_label(const Component& c, const FlatParam& fp) {
    return describe_component(c, fp.component + 1) + " \"" + std::string(fp.name) + "\"";
}

}  // namespace

// One label per parameter in flat order; fp.component indexes the same list the names were built
// from.
std::vector<std::string> flat_param_labels(const std::vector<Component>& components) {
    std::vector<std::string> out;
    for (const FlatParam& fp : flat_param_names(components))
        out.push_back(flat_param_label(components[fp.component], fp));
    return out;
}

// Takes bounds and locks from the components themselves.
ModelFitter::ModelFitter(const std::vector<Component>& components,
                         const LeastSquaresOptions& options)
    : ModelFitter(components, flat_param_bounds(components), options,
                  flat_param_locks(components)) {}

// Wrongly sized fixed flags throw here, while wrongly sized bounds are reported only by fit().
ModelFitter::ModelFitter(const std::vector<Component>& components, FlatBounds bounds,
                         const LeastSquaresOptions& options, std::vector<bool> fixed)
    : model_(components), bounds_(std::move(bounds)), options_(options),
      fixed_(std::move(fixed)) {
    const std::size_t p = model_.param_count();
    if (fixed_.empty()) fixed_.assign(p, false);
    if (fixed_.size() != p)
        throw Error("The model has " + std::to_string(p) +
                    " parameters, but the fixed flags do not have as many.");
    // Ascending order matters: at_bound stays sorted after its indices are mapped back. With p = 5
    // and flat 1 and 3 fixed, free_ is {0, 2, 4}.
    for (std::size_t i = 0; i < p; ++i)
        if (!fixed_[i]) free_.push_back(i);
    q_full_.assign(p, 0.0);
    // Names serve only messages: without given ones they are built from the labels when a
    // message asks (ModelFitter::param_name).
    if (!options_.parameter_names.empty()) {
        // options_ is the fitter's own copy, so the caller's names survive this move.
        param_names_ = std::move(options_.parameter_names);
    } else {
        for (const Component& c : components) component_labels_.push_back(c.display_label());
        flat_names_ = flat_param_names(components);
    }
    // The solver sees the free parameters only; its names and term layout follow them.
    options_.parameter_names.clear();
    // Owning term of each flat parameter: components with 3 and 2 parameters give 0, 0, 0, 1, 1.
    std::vector<std::size_t> term_of_flat;
    for (std::size_t k = 0; k < model_.term_count(); ++k)
        for (std::size_t j = 0; j < components[k].shape()->param_count(); ++j)
            term_of_flat.push_back(k);
    // Each Component is one term of the sum, so a Jacobian column needs its own term only.
    separable_.term_count = model_.term_count();
    // Inverse of free_, with -1 for a fixed parameter. If flat 1 of 3 is fixed, it becomes {0, -1,
    // 1}.
    std::vector<std::ptrdiff_t> free_index(p, -1);
    for (std::size_t i : free_) {
        free_index[i] = static_cast<std::ptrdiff_t>(separable_.term_of_param.size());
        separable_.term_of_param.push_back(term_of_flat[i]);
    }
    // A term's intensity column comes from its unit profile only while that factor is free.
    for (std::size_t k = 0; k < model_.term_count(); ++k)
        separable_.unit_param.push_back(model_.term_has_unit(k) ? free_index[model_.term_offset(k)] : -1);
    // Sizes are checked on each fit, in the order the messages promise.
    if (bounds_.lower.size() == p && bounds_.upper.size() == p) {
        // With mismatched sizes lb_ and ub_ stay empty, which the solver would take as unbounded;
        // fit() throws on the same mismatch before that can happen.
        lb_.resize(static_cast<Eigen::Index>(free_.size()));
        ub_.resize(static_cast<Eigen::Index>(free_.size()));
        for (std::size_t j = 0; j < free_.size(); ++j) {
            lb_[static_cast<Eigen::Index>(j)] = bounds_.lower[free_[j]];
            ub_[static_cast<Eigen::Index>(j)] = bounds_.upper[free_[j]];
        }
    }
}

// Throws Error for unusable input and for a run that does not succeed, so a returned outcome
// always met a stopping rule.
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
    // The negated test also refuses a NaN, which fails both comparisons. A value exactly on a
    // bound passes. Free start values are left to the solver's own checks.
    for (std::size_t i = 0; i < p; ++i)
        if (fixed_[i] && !(p0[i] >= bounds_.lower[i] && p0[i] <= bounds_.upper[i]))
            throw Error("The fixed value " + num::shortest(p0[i]) + " of " + param_name(i) +
                        " lies outside its bounds " + num::shortest(bounds_.lower[i]) + " to " +
                        num::shortest(bounds_.upper[i]) + ".");
    if (free_.empty()) throw Error("Every parameter is fixed, so there is nothing to fit.");
    // These are views, not copies: the caller's data must stay alive while the solver calls back.
    x_ = x;
    y_ = y;
    // Loads the fixed values for this run; expand() overwrites only the free entries.
    q_full_.assign(p0.begin(), p0.end());

    // Residuals as model - y, the sign scipy's curve_fit uses; SSR and the fit are the same.
    // The callbacks hold only `this` (set on each call, so a moved fitter is sound), which
    // std::function stores without allocating.
    // The solver's vector holds the free parameters; the fixed ones stay in q_full_.
    const ResidualFunction residuals = [this](const double* q, double* r) {
        std::span<double> out(r, x_.size());
        model_.evaluate(x_, expand(q), out);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] -= y_[i];
    };
    separable_.term = [this](std::size_t k, const double* q, double* out) {
        model_.evaluate_term(k, x_, expand(q), std::span<double>(out, x_.size()));
    };

    separable_.unit = [this](std::size_t k, const double* q, double* out) {
        return model_.evaluate_term_unit(k, x_, expand(q), std::span<double>(out, x_.size()));
    };
    // The solver asks by free index, so free_ turns it into the flat one before the name is looked
    // up.
    options_.parameter_name = [this](std::size_t j) {
        const std::size_t i = free_[j];
        if (i < param_names_.size() || i < flat_names_.size()) return param_name(i);
        return "parameter " + std::to_string(j + 1);
    };

    const std::size_t k = free_.size();
    q0_.resize(static_cast<Eigen::Index>(k));
    for (std::size_t j = 0; j < k; ++j) q0_[static_cast<Eigen::Index>(j)] = p0[free_[j]];
    ModelFitOutcome out;
    out.fixed = fixed_;
    out.summary = solve_least_squares(residuals, n, q0_, lb_, ub_, options_,
                                      options_.separable_jacobian ? &separable_ : nullptr,
                                      &buffers_);
    LeastSquaresSummary& sum = out.summary;
    if (sum.refused_parameter >= 0)
        sum.refused_parameter = static_cast<int>(free_[static_cast<std::size_t>(sum.refused_parameter)]);
    if (!sum.success) throw Error(sum.message);

    // The last point evaluated may be a Jacobian probe or a rejected step, so the solution is
    // written into q_full_ again.
    expand(sum.x.data());
    out.popt = q_full_;
    const Eigen::MatrixXd c = sum.covariance;
    const double unknown = std::numeric_limits<double>::infinity();
    // Rows and columns of fixed parameters stay 0. With flat 1 of 3 fixed, solver entry (1, 0)
    // lands at [2][0]. Without a solver covariance the free entries become +inf.
    out.covariance.assign(p, std::vector<double>(p, 0.0));
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            out.covariance[free_[a]][free_[b]] =
                c.size() ? c(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) : unknown;
    out.errors = standard_errors(out.covariance);
    // The summary speaks the flat layout too, so callers need not know which were fixed.
    sum.x = Eigen::Map<const Eigen::VectorXd>(out.popt.data(), static_cast<Eigen::Index>(p));
    // An empty matrix stays empty, so the summary still tells "not computed" from a +inf fill.
    if (c.size()) {
        sum.covariance = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(p),
                                               static_cast<Eigen::Index>(p));
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b)
                sum.covariance(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) =
                    out.covariance[a][b];
    }
    for (std::size_t& i : sum.at_bound) i = free_[i];

    // The statistics take the model at popt, as drawn: y - model, not the solver's residuals.
    model_values_.resize(n);
    model_.evaluate(x, out.popt, model_values_);
    // Passes k rather than p, so fixed parameters are not counted as fitted.
    out.statistic = compute_fit_statistic(y, model_values_, k, out.covariance);
    return out;
}

// Merges solver values into q_full_ without allocating: free_ {0, 2}, q {7, 9} and q_full_ {1, 5,
// 3} give {7, 5, 9}. The returned view changes with the next call.
std::span<const double> ModelFitter::expand(const double* q) {
    for (std::size_t j = 0; j < free_.size(); ++j) q_full_[free_[j]] = q[j];
    return q_full_;
}

// Takes a flat index and tries the given names, then the stored labels, then a 1-based number.
std::string ModelFitter::param_name(std::size_t i) const {
    if (i < param_names_.size()) return param_names_[i];
    if (i < flat_names_.size()) {
        // Only the label is restored, so the text cannot draw on other data of the original
        // component.
        Component c;
        c.label = component_labels_[flat_names_[i].component];
        return flat_param_label(c, flat_names_[i]);
    }
    return "parameter " + std::to_string(i + 1);
}

ModelFitOutcome fit_components(std::span<const double> x, std::span<const double> y,
                               const std::vector<Component>& components,
                               const LeastSquaresOptions& options) {
    const std::vector<double> p0 = flat_param_values(components);
    return ModelFitter(components, options).fit(x, y, p0);
}

// Passes no fixed flags, so locks set in the components are not looked up on this path.
ModelFitOutcome fit_model(std::span<const double> x, std::span<const double> y,
                          const std::vector<Component>& components, std::span<const double> p0,
                          const FlatBounds& bounds, const LeastSquaresOptions& options) {
    return ModelFitter(components, bounds, options).fit(x, y, p0);
}

// Works on a copy; the input components keep their values.
std::vector<Component> fitted_components(const std::vector<Component>& components,
                                         std::span<const double> popt) {
    std::vector<Component> out = components;
    set_flat_param_values(out, popt);
    return out;
}

// Fits the object's own x and y, keeping only the parameters and covariance; a failed fit throws.
std::pair<std::vector<double>, std::vector<std::vector<double>>> Processing::fit(
    const std::vector<Component>& components, std::span<const double> p0,
    const FlatBounds& bounds) const {
    ModelFitOutcome r = fit_model(x, y, components, p0, bounds);
    return {std::move(r.popt), std::move(r.covariance)};
}

}  // namespace varelix
