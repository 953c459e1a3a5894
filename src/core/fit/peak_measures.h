#pragma once
// Height, area and full width at half maximum of a fitted peak, for the fit results: what a
// reader compares between peaks, whatever the shape's own parameters are.
#include <optional>

#include "core/model/component.h"

namespace varelix {

struct PeakMeasures {
    double height = 0.0;  // the shape's value at its center
    double area = 0.0;    // the integral over all x ("intensity" for these shapes)
    double fwhm = 0.0;
};

// Gaussian and Lorentzian: fwhm as given, height 2*sqrt(ln 2 / pi) * intensity / fwhm and
// 2 * intensity / (pi * fwhm). Voigt: the Olivero-Longbothum width
// 0.5346 fL + sqrt(0.2166 fL^2 + fG^2) with fL = 2 gamma, fG = 2 sigma sqrt(2 ln 2), and the
// profile's value at the center. nullopt for the other shapes (no peak, or asymmetric ones
// whose height, area and width are not given by their parameters) and when a parameter is
// missing.
std::optional<PeakMeasures> peak_measures(const Component& c);

}  // namespace varelix
