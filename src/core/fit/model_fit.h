#pragma once
// The fit of the composite model to a spectrum: minimise sum_i (y_i - model(x_i; q))^2 with the
// solver settings every fit of the program shares (core/fit/least_squares.h with its default
// options): trust-region reflective when a bound is finite, else Levenberg-Marquardt.
//
// Every fit of the program goes through here: fit_components for one fit as Optimize Model
// runs it, ModelFitter for spectrum after spectrum with one model (batch and map fits),
// Processing::fit and fit_model for a fit from explicit start values and bounds. All four give
// the same numbers for the same problem.
//
// Flat vectors (start values, bounds, popt, standard errors, at_bound indices) use the layout of
// core/model/component.h.
//
// Fixed parameters (the Components' "locks", flat_param_locks) keep their start value and are
// left out of the solve: the fit equals that of the model reduced to the free parameters. The
// outcome keeps the full layout: popt holds the fixed values, their standard errors are 0 and
// their rows and columns of the covariance are 0; the statistics count the free parameters as p.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/fit/fit_statistics.h"
#include "core/fit/least_squares.h"
#include "core/model/component.h"
#include "core/model/composite.h"

namespace varelix {

// What a successful fit gives.
struct ModelFitOutcome {
    std::vector<double> popt;     // fitted flat vector, p values
    // p rows of p; every free entry +inf when it cannot be estimated; 0 in a fixed row or column
    CovarianceMatrix covariance;
    std::vector<double> errors;   // standard errors sqrt(C_ii) (standard_errors(covariance))
    // compute_fit_statistic(y, model at popt, p, covariance) on the fitted data.
    FitStatistic statistic;
    // How the solver ended (termination, message), the evaluations used, and at_bound: the
    // flat indices of the parameters that ended on a bound (trust-region method only). Its x,
    // covariance, at_bound and refused_parameter are in flat layout (p entries), as popt.
    LeastSquaresSummary summary;
    std::vector<bool> fixed;  // p entries: which parameters were held at their start value
};

// The older name of the outcome, kept for its callers.
using ModelFitResult = ModelFitOutcome;

// A model prepared for fitting spectrum after spectrum: the composite model, the bounds, the
// solver options with the parameter names of its messages and the solver's large work arrays
// are built once, so a call allocates little beyond its outcome. Each call is independent of
// the ones before it: its outcome equals that of a fresh fit_components / fit_model call with
// the same data and start values.
//
// A fitter is used by one thread at a time (it holds its work arrays); parallel fits use one
// fitter per worker. It keeps no reference to the Components it was built from.
class ModelFitter {
public:
    // Bounds from the Components' "bounds" (flat_param_bounds), fixed parameters from their
    // "locks" (flat_param_locks). Throws varelix::Error for an unknown shape name or a missing
    // bound pair (naming the Component and the parameter).
    explicit ModelFitter(const std::vector<Component>& components,
                         const LeastSquaresOptions& options = {});
    // Explicit flat bounds (-inf / +inf for an open side) and fixed flags (p entries, or empty:
    // every parameter free); only the Components' shapes are used. Throws varelix::Error for an
    // unknown shape name or when `fixed` is neither empty nor of length p.
    ModelFitter(const std::vector<Component>& components, FlatBounds bounds,
                const LeastSquaresOptions& options = {}, std::vector<bool> fixed = {});

    std::size_t param_count() const { return model_.param_count(); }
    std::size_t free_param_count() const { return free_.size(); }
    const FlatBounds& bounds() const { return bounds_; }
    const std::vector<bool>& fixed() const { return fixed_; }

    // Fits (x, y) from the flat start vector p0. Throws varelix::Error with the solver's message
    // when the solver refuses (bounds not ordered, start outside its bounds, non-finite model at
    // the start, p > n for LM) or does not converge, and when x and y differ in length, a data
    // value is not finite, there is no data point, or p0 / the bounds do not have one value per
    // parameter; also when a fixed value lies outside its bounds (as a start would) and when
    // every parameter is fixed.
    ModelFitOutcome fit(std::span<const double> x, std::span<const double> y,
                        std::span<const double> p0);

private:
    // Writes the solver's free values into q_full_ and returns it.
    std::span<const double> expand(const double* q);
    std::string param_name(std::size_t i) const;

    CompositeModel model_;
    FlatBounds bounds_;
    LeastSquaresOptions options_;  // with the parameter names filled in
    SeparableResiduals separable_;  // the model's term layout
    std::vector<bool> fixed_;         // p flags
    std::vector<std::size_t> free_;   // flat indices of the free parameters, ascending
    Eigen::VectorXd q0_, lb_, ub_;    // over the free parameters
    std::vector<double> q_full_;      // the full flat vector the callbacks evaluate
    std::vector<std::string> param_names_;  // flat order, for the messages, when given
    std::vector<std::string> component_labels_;  // else these and flat_names_ make them
    std::vector<FlatParam> flat_names_;
    LeastSquaresBuffers buffers_;
    std::vector<double> model_values_;  // the model at popt, for the statistics
    std::span<const double> x_, y_;  // the data of the call under way
};

// The fit Optimize Model runs: every free parameter of `components` from its stored value within
// its stored bounds (fixed ones as the "locks" say), then the errors and statistics on (x, y). Throws varelix::Error naming the
// Component and parameter when a value or bound pair is missing, else as ModelFitter::fit.
ModelFitOutcome fit_components(std::span<const double> x, std::span<const double> y,
                               const std::vector<Component>& components,
                               const LeastSquaresOptions& options = {});

// Fits `components` (only their shapes are used) to (x, y) from the flat start vector p0 within
// `bounds` (flat lower and upper; -inf / +inf for an open side). Throws as ModelFitter::fit.
ModelFitOutcome fit_model(std::span<const double> x, std::span<const double> y,
                          const std::vector<Component>& components, std::span<const double> p0,
                          const FlatBounds& bounds, const LeastSquaresOptions& options = {});

// The write-back: a copy of `components` whose "params" hold popt (each Component takes the next
// values in registry order; labels, bounds and other members unchanged). Throws varelix::Error
// when popt does not have one value per parameter.
std::vector<Component> fitted_components(const std::vector<Component>& components,
                                         std::span<const double> popt);

// "Component 2 (\"Peak A\") \"center\"" for each position of the flat vector.
std::vector<std::string> flat_param_labels(const std::vector<Component>& components);

}  // namespace varelix
