#pragma once
// `Processing`: the stateless numerical operations on spectra and models, grouped by role.
// The declarations live here as one facade; the code is split by topic across .cpp files
// (the composite model in core/model/composite.cpp, ...). Add new operations as further
// static members in their own section below.
#include <iostream>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/parallel.h"
#include "core/data/series_table.h"
#include "core/data/map_table.h"
#include "core/data/spectrum.h"
#include "core/data/table.h"
#include "core/model/component.h"
#include "core/processing/map_2d.h"
#include "core/processing/map_fit_quality.h"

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

    // ---- Fit (core/fit/model_fit.h; fit_model there gives the whole outcome) ----------------

    // Least-squares fit of the model laid out by `components` to x and y, from the flat start
    // vector p0 within bounds = (lower, upper) (flat, -inf / +inf for an open side); returns
    // (popt, C), C p rows of p (every entry +inf when it cannot be estimated): popt and covariance
    // of fit_model's outcome. Throws varelix::Error with the solver's message when it refuses or
    // does not converge.
    std::pair<std::vector<double>, std::vector<std::vector<double>>> fit(
        const std::vector<Component>& components, std::span<const double> p0,
        const FlatBounds& bounds) const;

    // ---- Background subtraction and normalisation (core/processing/background.cpp) ----------
    // Each returns a new spectrum with the argument's X (and its column form) in row order.

    // Y - min(Y), NaN ignored (all NaN or empty: every Y becomes NaN, an empty spectrum stays
    // empty). A whole-number Y column stays whole.
    static Spectrum substract_minimum(const Spectrum& data);
    // Y minus the straight line through the first and the last row (by position, not by X).
    // Equal first and last X give non-finite values. Throws varelix::Error on an empty spectrum.
    static Spectrum substract_linear(const Spectrum& data);
    // (X1, Y1) minus the reference (X2, Y2). Identical X arrays: point by point, nothing cut.
    // Otherwise both are cut to the overlap [max of the minima, min of the maxima] (ends
    // included, file order kept); the one with fewer kept points (the first on a tie) gives
    // the grid and the other is interpolated linearly there, taking its end values beyond its
    // ends. The interpolated points are ordered by X first, so a falling or unordered axis
    // interpolates correctly. Throws "No overlap between the two spectra." when the overlap is
    // empty or a single point (or a spectrum has no X); a side without points in the overlap
    // gives an empty result.
    static std::pair<Column, Column> substract_spectrum(const Column& x1, const Column& y1,
                                                        const Column& x2, const Column& y2);
    // Y divided by the largest Y (NaN ignored) among the rows with x_min <= X <= x_max; with no
    // such row every Y becomes NaN.
    static Spectrum norm_spectrum(const Spectrum& data, double x_min, double x_max);

    // ---- 1D maps (core/processing/map_1d.cpp) ----------------------------------------------

    // Fits the model to every row of the series over the columns with lo <= shift <= hi (lo,
    // hi: the given values, or the smallest and largest shift when absent), each row from the
    // Components' start values within their bounds, the parameters their "locks" fix held at
    // their values (as in Optimize Model), through one ModelFitter per worker of the pool (the
    // result is the same for every thread count). A row with fewer points than free
    // parameters, or whose fit fails, is skipped without a message.
    // Result: the scan value (named like the series' key, the row key) and one column per
    // fitted parameter "{label}_{parameter}" (label: the Component's label, else its shape
    // name), in model and registry order; Components sharing a label and parameter share the
    // column, the later one's value kept. No fitted row: a table without columns. Throws
    // varelix::Error for an unknown shape or a missing start value or bound pair.
    static Table compute_1d_fit(const SeriesTable& df_raw, const std::vector<Component>& components,
                                std::optional<double> lower_shift, std::optional<double> upper_shift);
    // The same with the run's threads, progress (done and total spectra) and cancel flag as
    // parallel_for takes them; nullopt when cancelled. With MapFitContent::with_quality the
    // error columns, "R²" and "fit_status" follow the values (core/processing/map_fit_quality.h)
    // and every row of the series has a row in the result, a skipped or failed one with
    // missing numbers and its reason in "fit_status"; the values are those of a run without.
    static std::optional<Table> compute_1d_fit(const SeriesTable& df_raw, const std::vector<Component>& components,
                                               std::optional<double> lower_shift, std::optional<double> upper_shift,
                                               const ParallelOptions& run,
                                               MapFitContent content = MapFitContent::values);
    // ---- 2D maps (core/processing/map_2d.cpp; the map readers in core/io/map_readers.cpp) ----
    // The MapTable is never changed. Pixels are the columns with coordinates, in table order.

    // The pixel coordinates of a column name: pixel_coordinates (core/data/map_table.h).
    static std::optional<PixelCoordinates> extract_witec_coordinates(std::string_view column_name);
    // (first, second) of a file's base name: the digits of "YA{first}_XA{second}", else of
    // "Y{first}_X{second}" (first match, case-sensitive); nullopt when neither matches. Prints
    // the base name, and "Warning: Also unable to extract coordinates from {file_name}..." when
    // nothing matches, to `diagnostics`.
    static std::optional<PixelCoordinates> extract_Horiba_coordinates(std::string_view file_name,
                                                                      std::ostream& diagnostics = std::cout);

    // The metrics of one pixel over the rows given: `shifts` and `intensities` are the region's
    // rows, equal in length. nullopt when the name has no coordinates, there is no row, or
    // every intensity is NaN.
    static std::optional<PixelMetrics> calculate_region_metrics(std::string_view column_name,
                                                                std::span<const double> shifts,
                                                                std::span<const double> intensities);

    // The MetricTable of every pixel over the rows with lo <= shift <= hi (lo, hi: the bounds,
    // or the map's smallest / largest shift, NaN ignored). Pixels without a metric are left
    // out; lo > hi gives an empty table.
    static MetricTable compute_2d_metric(const MapTable& map, std::optional<double> lower_shift,
                                         std::optional<double> upper_shift);

    // composite_func under its map name: the composite model at `shifts`.
    static std::vector<double> _make_composite(std::span<const double> shifts, std::span<const double> parameters,
                                               const std::vector<Component>& components);

    // The PixelFitTable: the composite model of `components` fitted to every pixel over the
    // rows with lo <= shift <= hi (as compute_2d_metric), each fit as Optimize Model runs it
    // (the Components' values as start, their bounds, the parameters their "locks" fix held at
    // their values, the shared solver settings), one fitter per worker. A pixel whose fit fails
    // for any reason (a NaN in its region, a start or fixed value outside the bounds, no
    // convergence) is left out without a message. A fixed parameter's column holds its value. Rows in pixel order, identical
    // for every thread count. nullopt when the run was cancelled. Throws varelix::Error naming
    // the Component and parameter when a value or a bound pair is missing or a shape unknown.
    // With MapFitContent::with_quality every pixel with coordinates has a row, with the error
    // columns, "R²" and "fit_status" after the values (core/processing/map_fit_quality.h); a
    // failed pixel keeps its row with NaN numbers and its reason; the values are unchanged.
    static std::optional<PixelFitTable> compute_2d_fit(const MapTable& map, const std::vector<Component>& components,
                                                       std::optional<double> lower_shift,
                                                       std::optional<double> upper_shift,
                                                       const MapRunOptions& options = {},
                                                       MapFitContent content = MapFitContent::values);

    // The average spectrum of the pixels within the bounds, over the shift region: the region's
    // shifts in row order and, per row, the mean of the kept columns with NaN left out (NaN
    // when all are). A column without coordinates is kept only when no pixel bound is set.
    // Prints ">>> compute_average available X: [..]" and "... Y: [..]" (sorted distinct
    // coordinates) to `diagnostics`. Throws varelix::Error "No data in shift‐range [{lo},{hi}]"
    // and "No pixels in X×Y ranges [{x_min},{x_max}]×[{y_min},{y_max}]" (an absent pixel bound
    // written -inf or inf).
    static std::pair<std::vector<double>, std::vector<double>> compute_average(
        const MapTable& map, const MapBounds& bounds, std::ostream& diagnostics = std::cout);
};

}  // namespace varelix
