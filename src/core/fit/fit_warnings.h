#pragma once
// Cautions about a fit that ended but whose numbers may not deserve trust, in plain words: the
// results panel lists them and `varelix-cli fit` prints each as a "warning: " line.
#include <string>
#include <vector>

#include "core/fit/model_fit.h"
#include "core/model/component.h"

namespace varelix {

// In this order, each a sentence: R² below 0; the covariance could not be estimated (a free
// parameter's standard error is not finite); each free parameter that ended on a bound; each
// free parameter whose standard error is larger than the magnitude of its value. Fixed
// parameters are never named. `components` is the model the fit ran on (for the names).
std::vector<std::string> fit_warnings(const std::vector<Component>& components,
                                      const ModelFitOutcome& fit);

}  // namespace varelix
