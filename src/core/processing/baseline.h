#pragma once
// Fitted baselines of a spectrum: asymmetric least squares, arPLS, iterative polynomial and
// rubber band. Each is a pure function from the spectrum (and its parameters) to the baseline,
// one value per point in the spectrum's row order; the corrected spectrum is Y - baseline.
//
// The two smoothers (als, arpls) penalise second differences by point index, not by X spacing,
// and solve the pentadiagonal system (W + lam D'D) z = W y with a banded LDL' factorisation in
// O(n) per step (from both ends at once on longer spectra), in buffers allocated once per call.
// The polynomial and the rubber band work in X (any row order).
//
// Every function throws varelix::Error, naming the parameter, for a value out of range; and for
// a spectrum of fewer than 3 points or one holding a non-finite X or Y:
//   "A baseline needs at least 3 points; the spectrum has {n}."
//   "The spectrum holds a non-finite {X|Y} value at point {i}; a baseline cannot be fitted."
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/spectrum.h"

namespace varelix {

// One parameter of a correction method: its name (also its field label and --param key), its
// default, and whether only whole numbers are taken (iterations, degree, window).
struct CorrectionParam {
    std::string name;
    double default_value;
    bool whole;
    std::string help;  // one line: what it means
};

// Parameter values by name; a missing name takes its default.
using CorrectionValues = std::map<std::string, double>;

// The values of `params` in declaration order: each given value (whole parameters must be
// whole numbers), defaults for the rest. Throws "Unknown parameter '{name}' for {owner}." and
// "Parameter '{name}' must be a whole number, got {v}." (and for NaN or infinity "... must be a
// finite number ...").
std::vector<double> resolve_correction_values(const std::vector<CorrectionParam>& params,
                                              const CorrectionValues& given, std::string_view owner);

struct BaselineMethod {
    std::string name;   // als, arpls, polynomial, rubberband
    std::string title;  // shown in the Baseline window
    std::vector<CorrectionParam> params;
};

class Baseline {
public:
    // Asymmetric least squares (Eilers and Boelens): niter solves of (W + lam D'D) z = W y,
    // starting from unit weights; after each solve the weights become p where Y > z, 1 - p
    // where Y < z and 0 on a tie. Returns the last z (once the weights repeat, every further
    // solve would return the same z, so it is returned then). lam > 0, 0 < p < 1,
    // 1 <= niter <= 10000.
    static std::vector<double> als(std::span<const double> y, double lam, double p, int niter);

    // arPLS (Baek et al. 2015): from unit weights, each step solves for z, takes d = Y - z, the
    // mean m and standard deviation s (divisor: their count) of the negative d, the new weights
    // w' = 1 / (1 + exp(2 (d - (2 s - m)) / s)) and crit = |w' - w| / |w|; when crit <= ratio
    // (or no d is negative, or s = 0) this step's z is returned, else w = w'. At most niter
    // steps; then the last z. lam > 0, ratio > 0, 1 <= niter <= 10000.
    static std::vector<double> arpls(std::span<const double> y, double lam, double ratio, int niter);

    // Iterative ("modified") polynomial fit: a least-squares polynomial of `degree` in X is
    // fitted, every Y above it is lowered to it, and the fit is repeated; `iterations` fits in
    // all, the baseline being the last one. 0 <= degree <= 25 and below the number of points,
    // 1 <= iterations <= 10000;
    // with fewer distinct X values than degree + 1 it throws.
    static std::vector<double> polynomial(std::span<const double> x, std::span<const double> y, int degree,
                                          int iterations);

    // Rubber band: the lower convex hull of the points (by X), interpolated linearly at every
    // X. With parabola = h != 0 the hull is taken of Y + h t^2 (t running from -1 at the
    // smallest X to 1 at the largest) and h t^2 taken off again, so a curved background bends
    // the band into it. Needs at least two distinct X values; h finite.
    static std::vector<double> rubberband(std::span<const double> x, std::span<const double> y, double parabola);

    // ---- By name, as the window and the command line call them ------------------------------

    // The four methods in the order they are offered: als, arpls, polynomial, rubberband.
    static const std::vector<BaselineMethod>& methods();
    // The method of that name, or nullptr.
    static const BaselineMethod* find_method(std::string_view name);
    // The baseline of `method` with `values` (defaults for the rest). Throws
    // "Unknown baseline method '{name}'. Available: als, arpls, polynomial, rubberband." and what
    // the method throws.
    static std::vector<double> compute(std::string_view method, const CorrectionValues& values,
                                       std::span<const double> x, std::span<const double> y);
    // The checks of compute that need no spectrum: the method, the names and the ranges of the
    // values (all but the degree against the number of points). Throws what compute throws.
    static void check(std::string_view method, const CorrectionValues& values);
    // data with Y - baseline (X and its column form kept).
    static Spectrum subtract(std::string_view method, const CorrectionValues& values, const Spectrum& data);
};

// Solves the symmetric pentadiagonal system with diagonal `d0`, first and second sub-diagonals
// `d1` (n - 1 values) and `d2` (n - 2 values) for `b`, by a banded LDL' factorisation. Throws
// varelix::Error when a pivot is not positive (the system is not positive definite).
std::vector<double> solve_pentadiagonal(std::vector<double> d0, std::vector<double> d1, std::vector<double> d2,
                                        std::vector<double> b);

}  // namespace varelix
