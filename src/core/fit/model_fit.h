#pragma once
// The fit of the composite model to a spectrum: minimise sum_i (y_i - model(x_i; q))^2 with the
// solver settings every fit of the program shares (core/fit/least_squares.h with its default
// options): trust-region reflective when a bound is finite, else Levenberg-Marquardt.
// Processing::fit is this with the default options.
#include <span>
#include <vector>

#include "core/fit/fit_statistics.h"
#include "core/fit/least_squares.h"
#include "core/model/component.h"

namespace varelix {

struct ModelFitResult {
    std::vector<double> popt;     // fitted flat vector (layout of core/model/component.h)
    CovarianceMatrix covariance;  // p rows of p; every entry +inf when it cannot be estimated
    LeastSquaresSummary summary;  // how the solver ended, evaluations used
};

// Fits `components` (only their shapes are used) to (x, y) from the flat start vector p0 within
// `bounds` (flat lower and upper; -inf / +inf for an open side). The model is evaluated through
// CompositeModel, the code behind Processing::composite_func, with no allocation per
// evaluation. Throws varelix::Error with the solver's message when the solver refuses (bounds
// not ordered, start outside its bounds, non-finite model at the start, p > n for LM) or does
// not converge, and when x and y differ in length, a data value is not finite, there is no data
// point, or p0 / bounds do not have one value per parameter.
ModelFitResult fit_model(std::span<const double> x, std::span<const double> y,
                         const std::vector<Component>& components, std::span<const double> p0,
                         const FlatBounds& bounds, const LeastSquaresOptions& options = {});

// "Component 2 (\"Peak A\") \"center\"" for each position of the flat vector.
std::vector<std::string> flat_param_labels(const std::vector<Component>& components);

}  // namespace varelix
