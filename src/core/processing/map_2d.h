#pragma once
// Results and settings of the 2D map computations (Processing's "2D maps" section in
// core/processing/processing.h; code in core/processing/map_2d.cpp).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/map_table.h"
#include "core/data/table.h"
#include "core/model/component.h"

namespace varelix {

// Optional bounds of a map command; an absent bound is no limit (the shift bounds fall back to
// the map's smallest and largest shift). The shift region is [shift_min, shift_max], both ends
// included; so are the pixel bounds.
struct MapBounds {
    std::optional<double> shift_min, shift_max;
    std::optional<double> x_min, x_max;
    std::optional<double> y_min, y_max;
};

// How a per-pixel run goes (parallel_for in core/base/parallel.h): on `threads` workers (0: every
// core; 1: on the calling thread), `progress(done, total)` called on the calling thread (pixels
// finished so far; false cancels), `cancel` raised by any thread stops it. The result never
// depends on these.
struct MapRunOptions {
    unsigned threads = 0;
    std::function<bool(std::size_t done, std::size_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // Least time between two progress calls; zero on one thread shows every pixel.
    std::chrono::milliseconds progress_interval{50};
};

// One row of a MetricTable.
struct PixelMetrics {
    PixelCoordinates pixel;
    double area = 0.0;          // Simpson integral over the region; NaN when an intensity there is NaN
    double maximum = 0.0;       // largest intensity in the region, NaN ignored
    double max_position = 0.0;  // shift of the first row holding the maximum
};

// The values of one column of a per-pixel table, as the heat map draws them: one entry per
// table row, in row order.
struct PixelValues {
    std::string name;  // the column's name
    std::vector<PixelCoordinates> pixels;
    std::vector<double> values;
};

// The columns "X", "Y", "area", "maximum", "max_position"; rows in the MapTable's pixel order.
struct MetricTable {
    static constexpr std::string_view kMetricNames[] = {"area", "maximum", "max_position"};
    std::vector<PixelMetrics> rows;

    std::size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    // One of kMetricNames; nullopt for another name.
    std::optional<PixelValues> column(std::string_view name) const;
    // The five columns ("X", "Y" integer), one row per pixel; the columns without rows when empty.
    Table to_table() const;
};

// The cell grid of a heat map: the rows of `values` with x_min <= X <= x_max and y_min <= Y <=
// y_max (each bound only when set; the shift bounds are not used) on the grid of their distinct
// X (columns) and distinct Y (rows), both ascending. Cell (row i, column j) = cells[i * xs.size()
// + j], NaN where the table has no such pixel. The colour range runs from scale_min when set,
// else the smallest finite cell, to scale_max when set, else the largest.
struct HeatmapGrid {
    std::vector<std::int64_t> xs, ys;
    std::vector<double> cells;
    double vmin = 0.0, vmax = 0.0;
};
// Throws varelix::Error "No data in that X/Y region" when no row remains, "Pixel ({x},{y})
// appears more than once in the table" for a repeated pixel, "Scale min must not be above
// Scale max", "The {name} values in that X/Y region are all missing" when no cell is finite,
// and a message when the distinct coordinates span more than 50,000,000 cells.
HeatmapGrid heatmap_grid(const PixelValues& values, const MapBounds& bounds, std::optional<double> scale_min,
                         std::optional<double> scale_max);

// How the heat map of one column is drawn (Plotting::plot_2d): the colormap (a registry name,
// "_r" reversed), the interpolation and the scale bounds.
struct HeatmapStyle {
    std::string cmap_name = "viridis";
    std::string interp = "none";
    std::optional<double> range_min, range_max;  // the scale bounds
};

// One row per fitted pixel, in the MapTable's pixel order: "X", "Y", then one column per name
// "{label}_{parameter}" (the display label, each Component in model order, its parameters in
// registry order). Components that give the same name share its column, at the place of the
// first, holding the later one's value. With no pixel fitted there are no rows and no columns.
// With quality (core/processing/map_fit_quality.h) every pixel with coordinates has a row, a
// failed one with NaN numbers; `columns` then goes on with the "_err" columns and "R²", and
// `statuses` holds the text column "fit_status" that follows them.
struct PixelFitTable {
    std::vector<std::string> columns;     // the numeric columns, after "X" and "Y"
    std::vector<PixelCoordinates> pixels;  // one per row
    std::vector<double> values;           // row-major: row r at [r * columns.size(), ...)
    std::vector<std::string> statuses;    // "fit_status", one per row; empty without quality

    std::size_t size() const { return pixels.size(); }
    bool empty() const { return pixels.empty(); }
    // The rows whose fit converged: every row without quality.
    std::size_t fitted_count() const;
    // A numeric column by name; nullopt for another name (also for "fit_status", a text).
    std::optional<PixelValues> column(std::string_view name) const;
    // "X", "Y" (integer), the numeric columns and, with quality, "fit_status"; no columns at
    // all when empty.
    Table to_table() const;
};

// The head of the table for the diagnostic output (describe_head in core/data/map_table.h).
std::string describe_fit(const PixelFitTable& table);

// The value columns of a PixelFitTable for `components`, and for each position of the flat
// parameter vector the column it is written to. Throws varelix::Error for an unknown shape.
struct FitColumns {
    std::vector<std::string> names;
    std::vector<std::size_t> column_of_param;
};
FitColumns pixel_fit_columns(const std::vector<Component>& components);

// Composite Simpson's rule for irregularly spaced samples, in the samples' order (a falling x
// gives a negative area): pairs of intervals from the start, and for an even count of at least
// 4 the last interval by Cartwright's three-point correction; 2 samples: the trapezoid; 0 or 1:
// 0. A quotient whose divisor is 0 counts as 0. NaN in y gives NaN. x and y have equal length.
double simpson_irregular(std::span<const double> x, std::span<const double> y);

}  // namespace varelix
