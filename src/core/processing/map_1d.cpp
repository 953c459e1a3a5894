/*
 * Prepares a series of spectra, one table row per key, for drawing and for fitting. Rows can be
 * cut to ranges, lowered by a straight line and their minimum, or fitted one by one with a model.
 * The fit reads the raw table and shares only clamped_range with the drawing helpers, for its
 * default limits. Its workers write into arrays indexed by row, and the result table is built from
 * them afterwards, so rows keep their source order whichever worker finishes first.
 */
#include "core/processing/map_1d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/fit/model_fit.h"
#include "core/processing/processing.h"

namespace varelix {

// The comparison is exact and case-sensitive: "linear" gives None.
RowCorrection row_correction(const std::string& name)
{
    if (name == "Zero") return RowCorrection::Zero;
    if (name == "Linear") return RowCorrection::Linear;
    return RowCorrection::None;
}

std::vector<double> lin_bcg(std::span<const double> x, std::span<const double> y)
{
    std::vector<double> out(y.size());
    // front() and back() below need at least one element.
    if (y.empty()) return out;
    const double dx = x.back() - x.front();
    const double slope = dx != 0.0 ? (y.back() - y.front()) / dx : 0.0;
    // For x = 1, 3 and y = 10, 14 the slope is 2 and the intercept 10 - 2 * 1 = 8, so the line
    // meets both end points again.
    const double intercept = y.front() - slope * x.front();
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = slope * x[i] + intercept;
    return out;
}

void correct_rows(SeriesTable& table, RowCorrection correction)
{
    if (correction == RowCorrection::None || table.cols() == 0) return;
    const std::size_t cols = table.cols();
    for (std::size_t r = 0; r < table.rows(); ++r) {
        // A view into table.values, so the subtractions below change the table in place.
        std::span<double> row(table.values.data() + r * cols, cols);
        if (correction == RowCorrection::Linear) {
            // The whole background is computed before the row is touched, because it depends on
            // the row's first and last values.
            const std::vector<double> bg = lin_bcg(table.shifts, row);
            for (std::size_t c = 0; c < cols; ++c) row[c] -= bg[c];
        }
        // A comparison with NaN is false, so NaN never becomes the minimum: the row 5, NaN, 3
        // gives lo = 3 and turns into 2, NaN, 0.
        double lo = std::numeric_limits<double>::infinity();
        for (double v : row)
            if (v < lo) lo = v;
        if (std::isinf(lo) && lo > 0) lo = std::numeric_limits<double>::quiet_NaN();  // every value NaN
        for (double& v : row) v -= lo;
    }
}

SeriesTable cut_series(const SeriesTable& table, const CutRange& shifts, const CutRange& keys)
{
    SeriesTable out;
    out.key_name = table.key_name;
    // The column choice is made once and reused for each row, which keeps the values of every
    // output row lined up with out.shifts.
    std::vector<std::size_t> cols;
    for (std::size_t c = 0; c < table.cols(); ++c) {
        if (shifts.contains(table.shifts[c])) {
            cols.push_back(c);
            out.shifts.push_back(table.shifts[c]);
        }
    }
    for (std::size_t r = 0; r < table.rows(); ++r) {
        if (!keys.contains(table.keys[r])) continue;
        out.keys.push_back(table.keys[r]);
        const double* row = table.row(r);
        for (std::size_t c : cols) out.values.push_back(row[c]);
    }
    return out;
}

CutRange clamped_range(std::span<const double> values, std::optional<double> lower, std::optional<double> upper)
{
    // Dereferencing the iterators needs at least one value. For data from 100 to 500, limits 50
    // and 700 become 100 and 500, while a lower limit of 600 gives lo = 600 above hi = 500, a
    // range that contains nothing.
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    return CutRange{lower ? std::max(*lower, *mn) : *mn, upper ? std::min(*upper, *mx) : *mx};
}

Table Processing::compute_1d_fit(const SeriesTable& df_raw, const std::vector<Component>& components,
                                 std::optional<double> lower_shift, std::optional<double> upper_shift)
{
    // The optional is dereferenced unchecked: the other overload returns nullopt only when
    // parallel_for reports an unfinished run, so the options passed here must not allow one.
    return *compute_1d_fit(df_raw, components, lower_shift, upper_shift, ParallelOptions{});
}

std::optional<Table> Processing::compute_1d_fit(const SeriesTable& df_raw, const std::vector<Component>& components,
                                                std::optional<double> lower_shift, std::optional<double> upper_shift,
                                                const ParallelOptions& run, MapFitContent content)
{
    // Start vector, bounds, locks and shapes are checked before any row: their faults fail the run.
    const std::vector<double> p0 = flat_param_values(components);
    const FlatBounds bounds = flat_param_bounds(components);
    const std::vector<bool> fixed = flat_param_locks(components);
    // A fixed parameter is not fitted, so only the free ones need a point each.
    const std::size_t free_count = static_cast<std::size_t>(std::count(fixed.begin(), fixed.end(), false));
    const FitColumns columns = pixel_fit_columns(components);
    const std::vector<std::string> number_columns = map_fit_number_columns(columns, content);
    const std::size_t width = number_columns.size();
    const bool quality = content == MapFitContent::with_quality;

    std::vector<std::size_t> kept;
    std::vector<double> x;
    // clamped_range must not see an empty axis, so a table without columns leaves kept and x
    // empty.
    if (df_raw.cols() > 0) {
        const CutRange range = clamped_range(df_raw.shifts, std::nullopt, std::nullopt);
        // A given limit is used as it stands; only an absent one falls back to the smallest or
        // largest shift.
        const double lo = lower_shift.value_or(range.lo), hi = upper_shift.value_or(range.hi);
        for (std::size_t c = 0; c < df_raw.cols(); ++c) {
            if (df_raw.shifts[c] >= lo && df_raw.shifts[c] <= hi) {
                kept.push_back(c);
                x.push_back(df_raw.shifts[c]);
            }
        }
    }

    const std::size_t rows = df_raw.rows();
    // One block of width numbers per row. Rows that are not fitted keep NaN, which is what the
    // table shows for them when quality is asked for.
    std::vector<double> numbers(rows * width, std::numeric_limits<double>::quiet_NaN());
    // Chars rather than vector<bool>, whose elements share bytes: workers set neighbouring entries
    // at the same time.
    std::vector<char> fitted(rows, 0);
    std::vector<std::optional<std::string>> statuses(quality ? rows : 0);
    // One fitter and one data buffer per worker: a fitter serves one thread at a time.
    const std::size_t workers = worker_count(run.threads);
    std::vector<std::unique_ptr<ModelFitter>> fitters;
    for (std::size_t w = 0; w < workers; ++w)
        fitters.push_back(std::make_unique<ModelFitter>(components, bounds, LeastSquaresOptions{}, fixed));
    std::vector<std::vector<double>> ys(workers, std::vector<double>(kept.size()));
    const bool complete = parallel_for(
        rows,
        [&](std::size_t r, std::size_t w) {
            // Two points cannot determine three free parameters, so such a row is not handed to
            // the fitter. The message says "free" only when some parameters are fixed.
            if (kept.size() < free_count) {
                if (quality)
                    statuses[r] = failed_fit_status("The spectral range holds " + std::to_string(kept.size()) +
                                                    " points, fewer than the model's " + std::to_string(free_count) +
                                                    (free_count < p0.size() ? " free" : "") + " parameters.");
                return;
            }
            std::vector<double>& y = ys[w];
            const double* row = df_raw.row(r);
            for (std::size_t k = 0; k < kept.size(); ++k) y[k] = row[kept[k]];
            try {
                // Each row starts from p0 and not from its neighbour's result, so the start values
                // do not depend on the order in which rows are run.
                const ModelFitOutcome out = fitters[w]->fit(x, y, p0);
                put_map_fit_numbers(out, columns, content, std::span<double>(numbers).subspan(r * width, width));
                // Set only after the numbers are stored, so a row whose fit throws an Error stays
                // marked as not fitted.
                fitted[r] = 1;
                if (quality) statuses[r] = converged_fit_status(out.summary);
            } catch (const Error& e) {
                // A spectrum the model cannot be fitted to is left out of the table, or with
                // quality kept with its reason.
                if (quality) statuses[r] = failed_fit_status(e.what());
            }
        },
        run);
    // An unfinished run gives no table at all; rows already fitted are dropped.
    if (!complete) return std::nullopt;

    Table table;
    std::vector<double> keys;
    std::vector<std::vector<double>> cells(width);
    for (std::size_t r = 0; r < rows; ++r) {
        if (!fitted[r] && !quality) continue;
        keys.push_back(df_raw.keys[r]);
        for (std::size_t c = 0; c < width; ++c) cells[c].push_back(numbers[r * width + c]);
    }
    if (keys.empty()) return table;
    table.add_number_column(df_raw.key_name, std::move(keys));
    for (std::size_t c = 0; c < width; ++c) table.add_number_column(number_columns[c], std::move(cells[c]));
    // With quality no row was skipped above, so statuses and keys have the same length and order.
    if (quality) table.add_text_column(std::string(kFitStatusColumn), std::move(statuses));
    if (!df_raw.key_name.empty()) table.set_row_key(df_raw.key_name);
    return table;
}

}  // namespace varelix
