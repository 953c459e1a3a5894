#pragma once
// The model builder's guess: starting values of a line shape estimated from the points of a
// span of the displayed spectrum and from the residual that the saved Components leave there.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/spectrum.h"
#include "core/model/component.h"

namespace varelix {

// The points of a spectrum with xmin <= X <= xmax, in the spectrum's own order, and the
// residual at them: Y minus the sum of every Component evaluated with its stored "params"
// (a parameter missing from "params" counts as 0). All three have the same length.
struct SpanPoints {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> residual;
};

// `display` may be null (nothing displayed): the selection is then empty. Throws varelix::Error
// when a Component's shape name is unknown.
SpanPoints select_span_points(const Spectrum* display, const std::vector<Component>& components,
                              double xmin, double xmax);

// What the guess writes into one parameter's fields. Absent members leave their field as it is.
struct ParamGuess {
    std::string_view name;         // parameter name, registry order
    std::optional<double> value;   // the estimate
    std::optional<double> min;     // new lower-bound field
    std::optional<double> max;     // new upper-bound field
};

// The value the guess gives Fano's "q", which the estimates leave open. 0 is the symmetric line
// whose largest value is the guessed intensity itself (any other q raises the top to
// intensity*(1 + q^2)), and it favours neither side: the fit finds the sign. Trial fits of
// peaks with either sign of q did as well from 0 as from +-1 or +-10.
inline constexpr double kFanoGuessQ = 0.0;

// Estimates for `shape_name` (a key of model_dict) from the selected points x, y and residual r
// (equal lengths, at least one point; first and last are the first and last points in the
// spectrum's order, not sorted), for the span (xmin, xmax). The values come from the shape's own
// guess rule in the registry (LineShape::guess; the rules are listed at GuessRule in
// core/model/line_shapes.h).
// Bound fields, by parameter name for every shape: "intensity" and "fwhm" get min 0; "center"
// gets min xmin and max xmax.
// One entry per parameter of the shape, in registry order. Throws varelix::Error for an unknown
// shape, for no points, or for arrays of different lengths.
std::vector<ParamGuess> guess_parameters(std::string_view shape_name, double xmin, double xmax,
                                         std::span<const double> x, std::span<const double> y,
                                         std::span<const double> r);

// The alpha estimate of Asym_Lorentzian on its own (exposed for tests): level
// L = y[p] - (y[p] - r[p]) / 2; xL = the x where points 0..p, as x over y sorted by y (stable),
// reach L by linear interpolation; xR likewise over points p..n-1;
// alpha = 2*((xR - center) - (center - xL)) / fwhm^2. 0 when fwhm is 0, when L lies outside the
// range of y over either part, or when the result is not finite.
double guess_asym_alpha(std::span<const double> x, std::span<const double> y,
                        std::span<const double> r, std::size_t p, double center, double fwhm);

}  // namespace varelix
