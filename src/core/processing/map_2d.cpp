// The 2D map computations: coordinates, region metrics, the average spectrum.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/base/numbers.h"
#include "core/fit/model_fit.h"
#include "core/processing/processing.h"

namespace varelix {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares with ASCII digits directly, which is independent of the locale and valid for negative
// char values, unlike std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The rows of the shift region [lo, hi].
struct ShiftRegion {
    // The limits in effect: the caller's where given, else the ends of the axis. They stay NaN
    // when neither exists.
    double lo = kNaN, hi = kNaN;
    std::vector<std::size_t> rows;  // in table order
    // When the rows are one run [first, first + rows.size()), the common case of a monotonic axis.
    bool contiguous = true;
};

ShiftRegion shift_region(const MapTable& map, std::optional<double> lower, std::optional<double> upper) {
    ShiftRegion r;
    const auto axis = map.axis();
    // NaN stands for "no value seen yet", so the first shift that is a number replaces it. With an
    // axis of NaN only, absent limits stay NaN and the comparisons below select no row.
    double mn = kNaN, mx = kNaN;
    for (double s : axis) {
        if (std::isnan(s)) continue;
        if (std::isnan(mn) || s < mn) mn = s;
        if (std::isnan(mx) || s > mx) mx = s;
    }
    r.lo = lower.value_or(mn);
    r.hi = upper.value_or(mx);
    for (std::size_t i = 0; i < axis.size(); ++i)
        if (r.lo <= axis[i] && axis[i] <= r.hi) r.rows.push_back(i);
    // Rows 2, 3, 4 are one run, rows 2, 4 are not. A falling axis also gives one run, and so does
    // a region of fewer than two rows.
    for (std::size_t k = 1; k < r.rows.size(); ++k)
        if (r.rows[k] != r.rows[k - 1] + 1) r.contiguous = false;
    return r;
}

// The cut of one column to the region: a view when the region is one run, else gathered into
// `scratch`.
std::span<const double> cut(std::span<const double> column, const ShiftRegion& region, std::vector<double>& scratch) {
    // front() needs an element, so an empty region returns before it is called.
    if (region.rows.empty()) return {};
    if (region.contiguous) return column.subspan(region.rows.front(), region.rows.size());
    // The returned span points into scratch: it is valid until the next cut with the same buffer,
    // and threads must not share one.
    scratch.resize(region.rows.size());
    for (std::size_t k = 0; k < region.rows.size(); ++k) scratch[k] = column[region.rows[k]];
    return scratch;
}

// The map runs on the worker pool: results by index, so any thread count gives the serial result.
std::size_t run_workers(const MapRunOptions& o) { return worker_count(o.threads); }
// Callers size their per-worker buffers with run_workers and index them by the worker number, so
// both calls must get the same options.
bool run_pixels(std::size_t n, const ParallelBody& body, const MapRunOptions& o) {
    ParallelOptions po;
    po.threads = o.threads;
    po.progress = o.progress;
    po.cancel = o.cancel;
    po.progress_interval = o.progress_interval;
    return parallel_for(n, body, po);
}

// a / b, 0 when b is 0.
double quotient(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Digits at s[i...] as a number; nullopt when there are none or they do not fit.
std::optional<std::int64_t> number_at(std::string_view s, std::size_t& i) {
    // i is moved past the digits even when the number does not fit. The caller can therefore tell
    // "no digits" (i unchanged) from "too large" (i moved, nullopt).
    const std::size_t start = i;
    std::int64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        const int d = s[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With v =
        // 922337203685477580 a next digit 7 still fits and gives the largest int64, while 8 sets
        // the flag, which stays set for the rest of the digits.
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
        else v = v * 10 + d;
    }
    if (i == start || overflow) return std::nullopt;
    return v;
}

// The first match of `first_tag` digits `second_tag` digits in `name`.
std::optional<PixelCoordinates> tagged_pair(std::string_view name, std::string_view first_tag,
                                            std::string_view second_tag) {
    // A tag without digits behind it does not end the search. In "Y_scan_Y3_X7" with the tags "Y"
    // and "_X", the first Y is passed over and the second gives 3 and 7.
    for (std::size_t at = name.find(first_tag); at != std::string_view::npos; at = name.find(first_tag, at + 1)) {
        std::size_t i = at + first_tag.size();
        const std::size_t a_start = i;
        const auto a = number_at(name, i);
        if (i == a_start || name.substr(i, second_tag.size()) != second_tag) continue;
        i += second_tag.size();
        const std::size_t b_start = i;
        const auto b = number_at(name, i);
        if (i == b_start) continue;
        // The pattern matched but a number is too large: the search ends here instead of trying a
        // later match.
        if (!a || !b) return std::nullopt;
        return PixelCoordinates{*a, *b};
    }
    return std::nullopt;
}

// `open` is printed for a bound that was not given; compute_average passes minus or plus infinity.
std::string bound_text(std::optional<double> v, double open) { return num::shortest(v.value_or(open)); }

// The set has already sorted the values and removed repeats, so 3, 1, 3 prints as "[1, 3]" and no
// values as "[]".
std::string distinct_list(std::set<std::int64_t> values) {
    std::string out = "[";
    bool first = true;
    for (std::int64_t v : values) {
        if (!first) out += ", ";
        out += num::integer(v);
        first = false;
    }
    return out + "]";
}

}  // namespace

// Integrates y over unevenly spaced x by fitting a parabola to each pair of neighbouring
// intervals. With an even number of points one interval is left over and gets its own term. A
// falling x gives the negative of the rising result, and lengths that differ are cut to the
// shorter one.
double simpson_irregular(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = std::min(x.size(), y.size());
    // Checked before the length, so a single NaN point gives NaN and not 0.
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(y[i])) return kNaN;
    if (n < 2) return 0.0;
    // Two points allow only a trapezium: x = 0, 2 and y = 1, 3 give 2 * 4 / 2 = 4.
    if (n == 2) return (x[1] - x[0]) * (y[0] + y[1]) / 2.0;
    // The area under the parabola through points k, k + 1 and k + 2. For x = 0, 1, 3 and y = 0, 1,
    // 9 it is 3/6 * (0 + 1 * 4.5 + 9 * 1.5) = 9, the exact integral of x squared. Where x repeats,
    // quotient turns the division by zero into 0.
    auto pair_term = [&](std::size_t k) {
        const double h0 = x[k + 1] - x[k];
        const double h1 = x[k + 2] - x[k + 1];
        const double hs = h0 + h1;
        return hs / 6.0 *
               (y[k] * (2.0 - quotient(h1, h0)) + y[k + 1] * quotient(hs * hs, h0 * h1) +
                y[k + 2] * (2.0 - quotient(h0, h1)));
    };
    double sum = 0.0;
    // Five points give pairs starting at 0 and 2. Four give only the one at 0, leaving the
    // interval between points 2 and 3. Here n is at least 3, so neither subtraction wraps around.
    const std::size_t last_pair = n % 2 == 1 ? n - 3 : n - 4;
    for (std::size_t k = 0; k <= last_pair; k += 2) sum += pair_term(k);
    // The last interval is integrated under the parabola through the last three points. For y = x
    // squared at 0, 1, 2, 3 the pair gives 8/3, and alpha = 5/12, beta = 2/3, eta = 1/12 add 19/3,
    // together 9.
    if (n % 2 == 0) {
        const double h0 = x[n - 2] - x[n - 3];
        const double h1 = x[n - 1] - x[n - 2];
        const double alpha = quotient(2.0 * h1 * h1 + 3.0 * h0 * h1, 6.0 * (h0 + h1));
        const double beta = quotient(h1 * h1 + 3.0 * h0 * h1, 6.0 * h0);
        const double eta = quotient(h1 * h1 * h1, 6.0 * h0 * (h0 + h1));
        sum += alpha * y[n - 1] + beta * y[n - 2] - eta * y[n - 3];
    }
    return sum;
}

// Turns a list of pixels into a full rectangle of cells: the distinct X and Y values become the
// axes, each pixel is placed by its position on them, and the colour range is then taken from the
// filled cells. An absent bound in b does not restrict its side, and both ends are included.
HeatmapGrid heatmap_grid(const PixelValues& data, const MapBounds& b, std::optional<double> scale_min,
                         std::optional<double> scale_max) {
    if (scale_min && scale_max && *scale_min > *scale_max) throw Error("Scale min must not be above Scale max");
    auto within = [](std::int64_t v, std::optional<double> lo, std::optional<double> hi) {
        const double d = static_cast<double>(v);
        return (!lo || *lo <= d) && (!hi || d <= *hi);
    };
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < data.pixels.size(); ++i)
        if (within(data.pixels[i].x, b.x_min, b.x_max) && within(data.pixels[i].y, b.y_min, b.y_max)) kept.push_back(i);
    // Also guarantees that g.xs and g.ys are not empty, which the division by g.ys.size() below
    // relies on.
    if (kept.empty()) throw Error("No data in that X/Y region");

    HeatmapGrid g;
    for (std::size_t i : kept) {
        g.xs.push_back(data.pixels[i].x);
        g.ys.push_back(data.pixels[i].y);
    }
    // unique removes only adjacent repeats, so the sort must come first: 3, 1, 3 becomes 1, 3.
    for (auto* v : {&g.xs, &g.ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    constexpr std::size_t kMaxCells = 50'000'000;
    // Dividing the limit avoids a product that could overflow. Scattered pixels can reach it
    // quickly: 10,000 pixels on a diagonal would need 100,000,000 cells.
    if (g.xs.size() > kMaxCells / g.ys.size())
        throw Error("The pixels span " + std::to_string(g.xs.size()) + " distinct X and " + std::to_string(g.ys.size()) +
                    " distinct Y coordinates, too many cells to draw");
    // Cells without a pixel keep NaN and appear as gaps.
    g.cells.assign(g.xs.size() * g.ys.size(), kNaN);
    // Kept apart from the cells, because a pixel's own value may be NaN and would look like an
    // unused cell.
    std::vector<bool> taken(g.cells.size(), false);
    for (std::size_t i : kept) {
        const auto& px = data.pixels[i];
        // px.x is known to be in g.xs, so lower_bound finds exactly its index; the same holds for
        // Y.
        const auto col = static_cast<std::size_t>(std::lower_bound(g.xs.begin(), g.xs.end(), px.x) - g.xs.begin());
        const auto row = static_cast<std::size_t>(std::lower_bound(g.ys.begin(), g.ys.end(), px.y) - g.ys.begin());
        // Cells are stored row by row, one row per Y: with 3 distinct X, row 1 and column 2 is
        // cell 5.
        const std::size_t cell = row * g.xs.size() + col;
        if (taken[cell])
            throw Error("Pixel (" + num::integer(px.x) + "," + num::integer(px.y) + ") appears more than once in the table");
        taken[cell] = true;
        g.cells[cell] = data.values[i];
    }
    double lo = kNaN, hi = kNaN;
    for (double v : g.cells) {
        // Infinite values are left out too, so that one of them cannot stretch the colour range
        // without end.
        if (!std::isfinite(v)) continue;
        if (std::isnan(lo) || v < lo) lo = v;
        if (std::isnan(hi) || v > hi) hi = v;
    }
    if (std::isnan(lo)) throw Error("The " + data.name + " values in that X/Y region are all missing");
    g.vmin = scale_min.value_or(lo);
    g.vmax = scale_max.value_or(hi);
    // One bound given beyond the data's other end leaves an empty range; keep it ordered.
    if (g.vmin > g.vmax) {
        // Only one bound can be given here, since two in the wrong order were refused at the top.
        // The given one wins: scale_min 10 with a data maximum of 8 makes both ends 10.
        if (scale_min) g.vmax = g.vmin;
        else g.vmin = g.vmax;
    }
    return g;
}

std::optional<PixelValues> MetricTable::column(std::string_view name) const {
    // The name selects a member once and the loop then reads it from each row. The accepted names
    // match the metric columns of to_table; "X" and "Y" give nullopt.
    double PixelMetrics::*member = nullptr;
    if (name == "area") member = &PixelMetrics::area;
    else if (name == "maximum") member = &PixelMetrics::maximum;
    else if (name == "max_position") member = &PixelMetrics::max_position;
    else return std::nullopt;
    PixelValues out;
    out.name = std::string(name);
    out.pixels.reserve(rows.size());
    out.values.reserve(rows.size());
    for (const PixelMetrics& m : rows) {
        out.pixels.push_back(m.pixel);
        out.values.push_back(m.*member);
    }
    return out;
}

Table MetricTable::to_table() const {
    std::vector<double> x, y, area, maximum, position;
    for (const PixelMetrics& m : rows) {
        x.push_back(static_cast<double>(m.pixel.x));
        y.push_back(static_cast<double>(m.pixel.y));
        area.push_back(m.area);
        maximum.push_back(m.maximum);
        position.push_back(m.max_position);
    }
    Table t;
    t.add_number_column("X", std::move(x), true);
    t.add_number_column("Y", std::move(y), true);
    t.add_number_column("area", std::move(area));
    t.add_number_column("maximum", std::move(maximum));
    t.add_number_column("max_position", std::move(position));
    return t;
}

// Maps the flat parameter list to output columns. Parameters with the same label and name share a
// column: names A, B, A give two columns and column_of_param 0, 1, 0.
FitColumns pixel_fit_columns(const std::vector<Component>& components) {
    FitColumns out;
    for (const FlatParam& fp : flat_param_names(components)) {
        const std::string name = components[fp.component].display_label() + "_" + std::string(fp.name);
        const auto it = std::find(out.names.begin(), out.names.end(), name);
        // For a new name `it` is end(), so the difference is the index the name is about to get.
        // It must be taken before push_back, which invalidates the iterator.
        out.column_of_param.push_back(static_cast<std::size_t>(it - out.names.begin()));
        if (it == out.names.end()) out.names.push_back(name);
    }
    return out;
}

std::size_t PixelFitTable::fitted_count() const {
    // Without statuses the failed pixels were never put in the table, so each row counts as
    // fitted.
    if (statuses.empty()) return size();
    return static_cast<std::size_t>(std::count_if(statuses.begin(), statuses.end(), is_converged_fit_status));
}

std::optional<PixelValues> PixelFitTable::column(std::string_view name) const {
    const auto it = std::find(columns.begin(), columns.end(), name);
    if (it == columns.end()) return std::nullopt;
    const std::size_t c = static_cast<std::size_t>(it - columns.begin());
    PixelValues out;
    out.name = std::string(name);
    out.pixels = pixels;
    out.values.reserve(pixels.size());
    // Values lie row by row with columns.size() numbers per pixel, so one column is read with that
    // stride.
    for (std::size_t r = 0; r < pixels.size(); ++r) out.values.push_back(values[r * columns.size() + c]);
    return out;
}

std::string describe_fit(const PixelFitTable& t) {
    std::vector<std::string> names;
    if (!t.empty()) {
        names = {"X", "Y"};
        // Only the first four value columns are named, while the total handed to describe_head
        // counts them all plus X and Y.
        names.insert(names.end(), t.columns.begin(), t.columns.begin() + std::min<std::ptrdiff_t>(4, t.columns.size()));
    }
    return describe_head(names, t.empty() ? 0 : t.columns.size() + 2, t.size(), [&](std::size_t r, std::size_t c) {
        if (c == 0) return num::integer(t.pixels[r].x);
        if (c == 1) return num::integer(t.pixels[r].y);
        // Cells 0 and 1 are the coordinates, so cell 2 is value column 0.
        return num::shortest(t.values[r * t.columns.size() + c - 2]);
    });
}

Table PixelFitTable::to_table() const {
    Table t;
    if (empty()) return t;
    std::vector<double> x, y;
    for (const PixelCoordinates& p : pixels) {
        x.push_back(static_cast<double>(p.x));
        y.push_back(static_cast<double>(p.y));
    }
    t.add_number_column("X", std::move(x), true);
    t.add_number_column("Y", std::move(y), true);
    // column() finds the first match, so this relies on the names being unique. It cannot return
    // nullopt here, as each name comes from columns itself.
    for (const std::string& name : columns) t.add_number_column(name, column(name)->values);
    if (!statuses.empty()) t.add_text_column(std::string(kFitStatusColumn), {statuses.begin(), statuses.end()});
    return t;
}

std::optional<PixelCoordinates> Processing::extract_witec_coordinates(std::string_view column_name) {
    return pixel_coordinates(column_name);
}

std::optional<PixelCoordinates> Processing::extract_Horiba_coordinates(std::string_view file_name,
                                                                       std::ostream& diag) {
    std::string_view base = file_name;
    // Both separators are cut, so tags in folder names cannot match, whichever platform wrote the
    // path.
    if (const std::size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos)
        base = base.substr(slash + 1);
    diag << base << "\n";
    // "Y" must be followed directly by digits and so cannot match "YA3_XA4". The order matters
    // only for a name that holds both forms, where this one wins.
    if (auto c = tagged_pair(base, "YA", "_XA")) return c;
    if (auto c = tagged_pair(base, "Y", "_X")) return c;
    diag << "Warning: Also unable to extract coordinates from " << file_name << "...\n";
    return std::nullopt;
}

std::optional<PixelMetrics> Processing::calculate_region_metrics(std::string_view column_name,
                                                                 std::span<const double> shifts,
                                                                 std::span<const double> intensities) {
    const auto pixel = pixel_coordinates(column_name);
    if (!pixel || intensities.empty()) return std::nullopt;
    // The length serves as "none found yet"; it is still there after the loop when all values are
    // NaN, and the pixel then gets no metrics.
    std::size_t best = intensities.size();
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        const double v = intensities[i];
        if (std::isnan(v)) continue;
        // Strictly greater, so the first of several equal maxima gives the position.
        if (best == intensities.size() || v > intensities[best]) best = i;
    }
    if (best == intensities.size()) return std::nullopt;
    // The maximum skips NaN but the integral does not: one NaN in the region makes the area NaN
    // while the maximum and its position stay valid.
    return PixelMetrics{*pixel, simpson_irregular(shifts, intensities), intensities[best], shifts[best]};
}

MetricTable Processing::compute_2d_metric(const MapTable& map, std::optional<double> lower_shift,
                                          std::optional<double> upper_shift) {
    const ShiftRegion region = shift_region(map, lower_shift, upper_shift);
    std::vector<double> shift_scratch;
    const std::span<const double> shifts = cut(map.axis(), region, shift_scratch);
    // A small map is done before a pool run would have started.
    MapRunOptions o;
    // The limit is 1,048,576 values: a map of 1,000,000 runs on one thread, and from the limit on
    // 0 leaves the number to worker_count.
    o.threads = map.values().size() < (std::size_t{1} << 20) ? 1 : 0;
    std::vector<std::vector<double>> scratch(run_workers(o));
    // One slot per pixel lets the workers write without locking and keeps table order. Pixels
    // without coordinates or metrics stay empty and are dropped below.
    std::vector<std::optional<PixelMetrics>> slots(map.pixels());
    run_pixels(
        map.pixels(),
        [&](std::size_t p, std::size_t w) {
            if (map.coordinates(p)) slots[p] = calculate_region_metrics(map.name(p), shifts, cut(map.pixel(p), region, scratch[w]));
        },
        o);
    MetricTable table;
    for (const auto& m : slots)
        if (m) table.rows.push_back(*m);
    return table;
}

std::optional<PixelFitTable> Processing::compute_2d_fit(const MapTable& map, const std::vector<Component>& components,
                                                        std::optional<double> lower_shift,
                                                        std::optional<double> upper_shift,
                                                        const MapRunOptions& options, MapFitContent content) {
    // Start vector, bounds, locks and columns once for every pixel; these throw for a bad model.
    const std::vector<double> p0 = flat_param_values(components);
    const FlatBounds bounds = flat_param_bounds(components);
    const std::vector<bool> fixed = flat_param_locks(components);
    const FitColumns columns = pixel_fit_columns(components);
    const std::vector<std::string> number_columns = map_fit_number_columns(columns, content);
    const std::size_t width = number_columns.size();
    const bool quality = content == MapFitContent::with_quality;

    const ShiftRegion region = shift_region(map, lower_shift, upper_shift);
    std::vector<double> shift_scratch;
    // May point into shift_scratch, which must therefore stay alive and unchanged until the run
    // has ended.
    const std::span<const double> x = cut(map.axis(), region, shift_scratch);

    std::vector<std::size_t> pixels;  // the columns with coordinates, in table order
    for (std::size_t c = 0; c < map.pixels(); ++c)
        if (map.coordinates(c)) pixels.push_back(c);

    // Without the error columns the solver's covariance is not used: leave it out of every fit.
    LeastSquaresOptions solver;
    solver.compute_covariance = quality;
    const std::size_t workers = run_workers(options);
    // Filled by each worker on its first pixel, so a worker that gets no pixel builds no fitter.
    // Slot w is touched only by worker w and needs no lock.
    std::vector<std::optional<ModelFitter>> fitters(workers);
    std::vector<std::vector<double>> scratch(workers);
    std::vector<double> numbers(pixels.size() * width, kNaN);
    // Chars rather than vector<bool>, because workers write neighbouring entries at the same time
    // and bits would share a byte.
    std::vector<char> fitted(pixels.size(), 0);
    std::vector<std::string> statuses(quality ? pixels.size() : 0);
    const bool done = run_pixels(
        pixels.size(),
        [&](std::size_t i, std::size_t w) {
            if (!fitters[w]) fitters[w].emplace(components, bounds, solver, fixed);
            const std::span<const double> y = cut(map.pixel(pixels[i]), region, scratch[w]);
            // Catches std::exception, wider than the Error of compute_1d_fit, so a standard
            // library failure in one pixel does not end the run either.
            try {
                const ModelFitOutcome out = fitters[w]->fit(x, y, p0);
                put_map_fit_numbers(out, columns, content, std::span<double>(numbers).subspan(i * width, width));
                fitted[i] = 1;
                if (quality) statuses[i] = converged_fit_status(out.summary);
            } catch (const std::exception& e) {
                // A pixel that cannot be fitted is left out of the table, or with quality kept
                // with its reason.
                if (quality) statuses[i] = failed_fit_status(e.what());
            }
        },
        options);
    // An unfinished run returns nothing, not the pixels done so far.
    if (!done) return std::nullopt;

    PixelFitTable table;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Without quality a failed pixel is left out; with it the pixel stays, its model numbers
        // still NaN from the initial fill.
        if (!fitted[i] && !quality) continue;
        // Set with the first kept pixel only, so a run that keeps none returns a table without
        // columns.
        if (table.empty()) table.columns = number_columns;
        table.pixels.push_back(*map.coordinates(pixels[i]));
        table.values.insert(table.values.end(), numbers.begin() + static_cast<std::ptrdiff_t>(i * width),
                            numbers.begin() + static_cast<std::ptrdiff_t>((i + 1) * width));
    }
    // With quality no pixel was skipped, so statuses match the table's rows one to one. Otherwise
    // the list is empty, which fitted_count reads as "all fitted".
    table.statuses = std::move(statuses);
    return table;
}

std::vector<double> Processing::_make_composite(std::span<const double> shifts, std::span<const double> parameters,
                                                const std::vector<Component>& components) {
    return composite_func(shifts, parameters, components);
}

// Averages the chosen pixels shift by shift and returns the shifts with their means. The
// coordinates written to diag are those of the whole map, before the X and Y bounds apply, so they
// show what could have been chosen.
std::pair<std::vector<double>, std::vector<double>> Processing::compute_average(const MapTable& map,
                                                                                const MapBounds& b,
                                                                                std::ostream& diag) {
    const ShiftRegion region = shift_region(map, b.shift_min, b.shift_max);
    if (region.rows.empty())
        throw Error("No data in shift\u2010range [" + num::shortest(region.lo) + "," + num::shortest(region.hi) + "]");

    std::set<std::int64_t> xs, ys;
    for (std::size_t p = 0; p < map.pixels(); ++p)
        if (const auto& c = map.coordinates(p)) {
            xs.insert(c->x);
            ys.insert(c->y);
        }
    diag << ">>> compute_average available X: " << distinct_list(std::move(xs)) << "\n";
    diag << ">>> compute_average available Y: " << distinct_list(std::move(ys)) << "\n";

    // A column without coordinates cannot be tested against a bound, so it joins the average only
    // when no X or Y bound is given.
    const bool any_pixel_bound = b.x_min || b.x_max || b.y_min || b.y_max;
    auto within = [](double v, std::optional<double> lo, std::optional<double> hi) {
        return (!lo || *lo <= v) && (!hi || v <= *hi);
    };
    std::vector<double> sum(region.rows.size(), 0.0);
    // Counted per shift, because NaN samples are skipped one by one: 2, NaN, 4 at one shift gives
    // 6 / 2 = 3, and the pixel with the NaN still counts at its other shifts.
    std::vector<std::size_t> count(region.rows.size(), 0);
    std::size_t kept = 0;
    std::vector<double> scratch;
    for (std::size_t p = 0; p < map.pixels(); ++p) {
        const auto& c = map.coordinates(p);
        const bool keep = c ? within(static_cast<double>(c->x), b.x_min, b.x_max) &&
                                  within(static_cast<double>(c->y), b.y_min, b.y_max)
                            : !any_pixel_bound;
        if (!keep) continue;
        ++kept;
        const auto values = cut(map.pixel(p), region, scratch);
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (std::isnan(values[k])) continue;
            sum[k] += values[k];
            ++count[k];
        }
    }
    // No pixel passed the bounds, which is an error. Pixels that passed but hold only NaN at a
    // shift are not: that mean becomes NaN below.
    if (kept == 0) {
        const double inf = std::numeric_limits<double>::infinity();
        throw Error("No pixels in X\u00d7Y ranges [" + bound_text(b.x_min, -inf) + "," + bound_text(b.x_max, inf) +
                    "]\u00d7[" + bound_text(b.y_min, -inf) + "," + bound_text(b.y_max, inf) + "]");
    }
    std::vector<double> shifts(region.rows.size()), mean(region.rows.size());
    for (std::size_t k = 0; k < region.rows.size(); ++k) {
        // region.rows maps position k back to the table row, which also holds when the region is
        // not one run.
        shifts[k] = map.axis()[region.rows[k]];
        mean[k] = count[k] ? sum[k] / static_cast<double>(count[k]) : kNaN;
    }
    return {std::move(shifts), std::move(mean)};
}

}  // namespace varelix
