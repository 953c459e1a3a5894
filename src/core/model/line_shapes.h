#pragma once
// The seven line shapes of the composite model and the registry `model_dict` that names them
// and orders their parameters.
//
// Every shape is evaluated element by element in double precision into a caller-provided
// output span, so the fit's inner loop never allocates. `out` must have the length of `x`;
// `out` may be the same storage as `x`. No shape guards against zero or negative widths
// (except the half-width floor of asym_lorentzian): such values give inf or nan, never a throw.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varelix {

// ---- The shapes, one function each, parameters in registry order ----------------------------

// s = fwhm / (2*sqrt(2*ln 2)); y = intensity / (s*sqrt(2*pi)) * exp(-(x-center)^2 / (2*s^2)).
// "intensity" is the area.
void gaussian(std::span<const double> x, double intensity, double center, double fwhm,
              std::span<double> out);

// w = fwhm/2; y = intensity / (pi*w*(1 + ((x-center)/w)^2)). "intensity" is the area.
void lorentzian(std::span<const double> x, double intensity, double center, double fwhm,
                std::span<double> out);

// y = intensity * V(x-center), V the area-normalised Voigt profile (Gaussian of standard
// deviation sigma convolved with a Lorentzian of half width gamma), through the Faddeeva
// function: V(u) = Re w((u + i*gamma) / (sigma*sqrt 2)) / (sigma*sqrt(2*pi)).
// sigma = 0: the Lorentzian gamma / (pi*(u^2 + gamma^2)); gamma = 0: the Gaussian
// exp(-u^2 / (2*sigma^2)) / (sigma*sqrt(2*pi)); both 0: +inf at u = 0 (times intensity), else 0.
void voigt(std::span<const double> x, double intensity, double center, double sigma, double gamma,
           std::span<double> out);

// Lorentzian whose half width changes linearly across the line:
// w(x) = max(fwhm/2 * (1 + alpha*(x-center)), 1e-10); y = intensity / (pi*w*(1 + ((x-center)/w)^2)).
void asym_lorentzian(std::span<const double> x, double intensity, double center, double fwhm,
                     double alpha, std::span<double> out);

// e = (x-center) / (fwhm/2); y = intensity*(q + e)^2 / (1 + e^2). "intensity" is the level far
// from the resonance.
void fano(std::span<const double> x, double intensity, double center, double fwhm, double q,
          std::span<double> out);

// y = slope*x + intercept.
void linear(std::span<const double> x, double slope, double intercept, std::span<double> out);

// y = amplitude / (1 + exp(-(x-center)/steepness)) + baseline.
void sigmoid(std::span<const double> x, double amplitude, double center, double steepness,
             double baseline, std::span<double> out);

// ---- The registry ----------------------------------------------------------------------------

// A shape evaluated with its parameter values in registry order (`params` holds at least
// param_count() values). `eval` writes out[i] = y(x[i]); `add` does out[i] += y(x[i]).
using ShapeKernel = void (*)(std::span<const double> x, const double* params, std::span<double> out);

// What the model builder's guess knows of the selected span (built by guess_parameters,
// core/model/guess.h): the points in the spectrum's own order (first and last are not sorted)
// and the residual that the saved Components leave at them.
struct GuessSpan {
    std::span<const double> x, y, r;  // equal lengths, at least one point
    double first = 0.0;               // x[0]
    double last = 0.0;                // x[n-1]
    double d = 0.0;                   // last - first (negative on a falling axis)
    std::size_t peak = 0;             // first position of the largest residual (a NaN never wins)
    double area = 0.0;                // |trapezoidal integral of r over x, in point order|
    double r_max = 0.0;               // r[peak]
    double y_min = 0.0;               // min(y), NaN ignored unless all are NaN
};

// A shape's guess: writes its estimates into `values` (param_count() entries, registry order);
// an entry left empty gives no estimate, so the builder's field keeps what it holds. With
// D = d, I = area and p = peak, the rules of the registry are:
//   Gaussian, Lorentzian: intensity I, center x[p], fwhm |D|/4
//   Voigt: intensity I, center x[p], sigma |D|/8, gamma |D|/8
//   Asym_Lorentzian: as Lorentzian, alpha from the half-level crossings either side of x[p]
//                    (guess_asym_alpha, core/model/guess.h; 0 when they cannot be found)
//   Fano: intensity max(r), center last - D/2, fwhm |D|/4, q kFanoGuessQ (core/model/guess.h)
//   Linear: slope (y[n-1] - y[0]) / D (0 when D = 0), intercept y[0] - slope*first
//   Sigmoid: amplitude |y[n-1] - y[0]|, center last - D/2, steepness 0.5, baseline min(y)
using GuessRule = void (*)(const GuessSpan& span, std::span<std::optional<double>> values);

// For a shape whose value is exactly params[0] * u(x; params), the first parameter times a
// profile that does not depend on it (bit for bit, as `eval` computes it): writes u and returns
// true; false when these parameter values take another form (use `eval` then).
using UnitKernel = bool (*)(std::span<const double> x, const double* params, std::span<double> out);

struct LineShape {
    std::string_view name;                          // "Gaussian", ...
    std::span<const std::string_view> param_names;  // in registry order
    ShapeKernel eval;
    ShapeKernel add;
    GuessRule guess;  // the model builder's estimates from a span
    UnitKernel unit = nullptr;  // Voigt only; lets a fit reuse the profile for its first column

    std::size_t param_count() const { return param_names.size(); }
    // Position of a parameter in registry order, or -1 when the shape has no such parameter.
    int param_index(std::string_view param) const;
};

// `model_dict`: every shape, in the order in which shapes are offered to the user.
std::span<const LineShape> model_dict();

// The registry entry of a shape name (exact, case-sensitive), or nullptr.
const LineShape* find_shape(std::string_view name);

// The shape names in registry order, joined with ", " (for messages).
std::string_view shape_names_text();

// Convenience for callers outside the hot path: y(x) for `params` in registry order.
// Throws varelix::Error when fewer than param_count() values are given.
std::vector<double> evaluate_shape(const LineShape& shape, std::span<const double> x,
                                   std::span<const double> params);

}  // namespace varelix
