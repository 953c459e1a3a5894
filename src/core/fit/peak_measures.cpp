/*
 * Looks up a component's parameters by name and derives area, width and height from them, in
 * closed form except for the Voigt height, which takes one model evaluation.
 */
#include "core/fit/peak_measures.h"

#include <cmath>
#include <numbers>

namespace varelix {

std::optional<PeakMeasures> peak_measures(const Component& c) {
    const double* intensity = c.find_param("intensity");
    const double* center = c.find_param("center");
    // A missing center rejects every shape, though only the Voigt branch reads its value.
    if (!intensity || !center) return std::nullopt;
    const double pi = std::numbers::pi, ln2 = std::numbers::ln2;
    PeakMeasures m;
    m.area = *intensity;
    if (c.model_name == "Gaussian" || c.model_name == "Lorentzian") {
        const double* fwhm = c.find_param("fwhm");
        if (!fwhm) return std::nullopt;
        m.fwhm = *fwhm;
        // With intensity 1 and fwhm 2 this gives about 0.470 for the Gaussian and 0.318 for the
        // Lorentzian.
        m.height = c.model_name == "Gaussian" ? 2 * std::sqrt(ln2 / pi) * *intensity / *fwhm
                                              : 2 * *intensity / (pi * *fwhm);
        return m;
    }
    if (c.model_name == "Voigt") {
        const double* sigma = c.find_param("sigma");
        const double* gamma = c.find_param("gamma");
        if (!sigma || !gamma) return std::nullopt;
        const double fl = 2 * *gamma, fg = 2 * *sigma * std::sqrt(2 * ln2);
        // With gamma 0 this reduces to fg; with sigma 0 to (0.5346 + 0.4654) fl, so fl.
        m.fwhm = 0.5346 * fl + std::sqrt(0.2166 * fl * fl + fg * fg);
        const double x[] = {*center};
        double y[1];
        evaluate_component(c, x, y);
        m.height = y[0];
        return m;
    }
    return std::nullopt;
}

}  // namespace varelix
