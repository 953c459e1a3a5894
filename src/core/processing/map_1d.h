#pragma once
// The arithmetic of 1D maps shared by their two plots and the fit: cutting a SeriesTable to
// ranges, the row corrections and the straight background of one row.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/data/series_table.h"

namespace varelix {

enum class RowCorrection { None, Zero, Linear };

// "Zero" and "Linear" by name; any other text leaves rows unchanged (None).
RowCorrection row_correction(const std::string& name);

// The straight background of a row: the line through its first and last points,
// slope = (y_last - y_first) / (x_last - x_first), evaluated at every x. A row whose first and
// last x are equal (a single point) has no slope: its background is the flat line through
// its first value. Empty input gives an empty result; x and y must have the same length.
std::vector<double> lin_bcg(std::span<const double> x, std::span<const double> y);

// Each row on its own: Zero subtracts the row's minimum (NaN ignored), Linear subtracts its
// lin_bcg and then its minimum, None leaves it.
void correct_rows(SeriesTable& table, RowCorrection correction);

// Both ends of a range included, or the lower end excluded (the heat map's shift cut).
struct CutRange {
    double lo;
    double hi;
    bool exclude_lo = false;
    bool contains(double v) const { return (exclude_lo ? v > lo : v >= lo) && v <= hi; }
};

// The columns whose shift lies in `shifts` and the rows whose scan value lies in `keys`, in
// source order, with the same key name. May be empty.
SeriesTable cut_series(const SeriesTable& table, const CutRange& shifts, const CutRange& keys);

// The settings of the two 1D map drawings (Plotting::plot_1d_overlay and plot_1D_map), as the
// 1D map window and varelix-cli pass them; the drawings add the scan axis's caption.
struct Series1DSettings {
    // Ranges of the spectral axis and of the scan values; absent: the data's own end. The heat
    // map needs all four (a missing one makes it fail).
    std::optional<double> lower_shift, upper_shift, lower_index, upper_index;
    double offset_percent = 20;          // overlay: step between spectra, % of the kept maximum
    std::string orientation = "ascending";  // "ascending" or "descending"
    std::string cmap_name = "viridis";      // a name of plot/colormaps.h
    std::string correction = "None";        // "None", "Zero", "Linear" (others: None)
    std::string interpolation = "none";     // heat map: a name of plot/resample.h
};

// The effective range of the overlay: lo = max(lower, smallest), hi = min(upper, largest),
// each side the data's own end when not given. `values` must not be empty.
CutRange clamped_range(std::span<const double> values, std::optional<double> lower, std::optional<double> upper);

}  // namespace varelix
