/*
 * Turns a fit's outcome into a list of warning sentences, empty when no check fires. Labels and
 * fit arrays share one flat parameter index, and an index beyond an array it needs is passed over.
 */
#include "core/fit/fit_warnings.h"

#include <cmath>
#include <cstddef>

#include "core/base/numbers.h"

namespace varelix {

std::vector<std::string> fit_warnings(const std::vector<Component>& components,
                                      const ModelFitOutcome& fit) {
    std::vector<std::string> out;
    const std::vector<std::string> names = flat_param_labels(components);
    const std::size_t p = fit.popt.size();
    // A parameter past the end of fit.fixed counts as free.
    auto is_fixed = [&](std::size_t i) { return i < fit.fixed.size() && fit.fixed[i]; };

    if (fit.statistic.r2 < 0)
        out.push_back("R² is " + num::fixed(fit.statistic.r2, 4) +
                      ", below 0: the model describes the data worse than their mean does.");
    // One flag for all parameters, so several unknown errors give a single message.
    bool unknown = false;
    for (std::size_t i = 0; i < p && i < fit.errors.size(); ++i)
        if (!is_fixed(i) && !std::isfinite(fit.errors[i])) unknown = true;
    if (unknown)
        out.push_back("The covariance could not be estimated: the standard errors are unknown.");
    for (std::size_t i : fit.summary.at_bound)
        if (i < p && i < names.size() && !is_fixed(i))
            out.push_back(names[i] + " ended on a bound (" + num::shortest(fit.popt[i]) + ").");
    // A value of -2 with error 2.5 warns, with error 2 it does not; a value of 0 warns for any
    // positive error.
    for (std::size_t i = 0; i < p && i < fit.errors.size() && i < names.size(); ++i)
        if (!is_fixed(i) && std::isfinite(fit.errors[i]) && fit.errors[i] > std::abs(fit.popt[i]))
            out.push_back(names[i] + ": the standard error " + num::shortest(fit.errors[i]) +
                          " is larger than the value " + num::shortest(fit.popt[i]) + ".");
    return out;
}

}  // namespace varelix
