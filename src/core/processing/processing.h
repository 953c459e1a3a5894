#pragma once
// `Processing`: the stateless numerical operations on spectra and models, grouped by role.
// The declarations live here as one facade; the code is split by topic across .cpp files
// (the composite model in core/model/composite.cpp, ...). Add new operations as further
// static members in their own section below.
#include <span>
#include <utility>
#include <vector>

#include "core/data/spectrum.h"
#include "core/model/component.h"

namespace varelix {

class Processing {
public:
    // Holds x and y of a spectrum for the operations that work on one (the fit).
    Processing() = default;
    explicit Processing(const Spectrum& data) : x(data.x.values), y(data.y.values) {}
    Processing(std::vector<double> x_values, std::vector<double> y_values)
        : x(std::move(x_values)), y(std::move(y_values)) {}

    std::vector<double> x;
    std::vector<double> y;

    // ---- Composite model (line shapes and Components: core/model) ---------------------------

    // The sum of all Components at x for the flat parameter vector `all_params` (layout in
    // core/model/component.h): walking the model in order, each Component takes the next n
    // values (n = its shape's parameter count) and adds its shape evaluated with them; the
    // Components' own "params" are not used. An empty model gives zeros. `out` must have the
    // length of x, must not share storage with x, and is overwritten. Throws varelix::Error for
    // an unknown shape name or when all_params does not have flat_param_count(components) values.
    static void composite_func(std::span<const double> x, std::span<const double> all_params,
                               const std::vector<Component>& components, std::span<double> out);
    static std::vector<double> composite_func(std::span<const double> x,
                                              std::span<const double> all_params,
                                              const std::vector<Component>& components);
};

}  // namespace varelix
