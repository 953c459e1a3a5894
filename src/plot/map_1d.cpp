// The two drawings of a 1D map: stacked, colour-coded lines and the heat map.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/processing/map_1d.h"
#include "plot/colorbar.h"
#include "plot/colormaps.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/grid_image.h"
#include "plot/plot_config.h"
#include "plot/plotting.h"
#include "plot/resample.h"

namespace varelix {

namespace {

const QString kDefaultXLabel = QStringLiteral("Raman shift (cm$^{-1}$)");
const QString kDefaultYLabel = QStringLiteral("Intensity (arb. u.)");

// The settings both drawings read from plot_config.json.
struct Labels {
    // The overlay puts y on its vertical axis. In the heat map y labels the colour bar instead,
    // because colour shows the intensity there and the vertical axis takes the series' own axis
    // label.
    QString x, y;
    std::optional<double> label_pt, tick_pt;
};

Labels read_labels()
{
    const PlotConfig config(Plotting::PLOT_CONFIG_FILE);
    return Labels{config.text("X axis label").value_or(kDefaultXLabel), config.text("Y axis label").value_or(kDefaultYLabel),
                  config.font_size("Axis label size"), config.font_size("Tick label size")};
}

// The area passed in only serves to find its figure. Both drawings then clear that figure, which
// removes the area, so callers must go on with the rect in the returned Series1DDrawn and drop the
// old pointer.
Figure* figure_of(QCPAxisRect* ax)
{
    auto* fig = ax ? qobject_cast<Figure*>(ax->parentPlot()) : nullptr;
    if (!fig) throw Error("There is no figure to draw into.");
    return fig;
}

std::string range_text(double lo, double hi) { return num::shortest(lo) + " to " + num::shortest(hi); }

void require_rows_and_columns(const SeriesTable& kept, const CutRange& shifts, const CutRange& keys)
{
    // Rows are tested first, so a selection empty in both directions reports the index range.
    // Passing this check is what makes front() and back() on the kept keys and shifts valid.
    if (kept.rows() == 0) throw Error("No spectrum lies in the index range " + range_text(keys.lo, keys.hi) + ".");
    if (kept.cols() == 0)
        throw Error("No spectral value lies in the range " + range_text(shifts.lo, shifts.hi) +
                    (shifts.exclude_lo ? " (the lower end excluded)." : "."));
}

// Smallest and largest finite value; 0 and 1 when there is none (every cell then blank).
std::pair<double, double> finite_span(const std::vector<double>& values)
{
    // The span starts inverted, so lo stays above hi exactly when no finite value was seen.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return {0.0, 1.0};
    return {lo, hi};
}

// Explicit limits; a range without width (or not finite) is opened as autoscaling would.
void set_limits(QCPAxis* axis, double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        // Non-finite limits cannot be shown, so the axis gets a small range around zero.
        axis->setRange(-draw::kMargin, draw::kMargin);
    } else if (std::abs(hi - lo) <= std::max(std::abs(lo), std::abs(hi)) * 1e-12) {
        // The tolerance is relative: at 1000, limits up to 1e-9 apart count as equal. Two zeros
        // meet it as well, since 0 <= 0.
        axis->setRange(draw::with_margins(QCPRange(std::min(lo, hi), std::max(lo, hi))));
    } else {
        axis->setRange(std::min(lo, hi), std::max(lo, hi));
    }
}

QCPAxisRect* fresh_plot_area(Figure* fig)
{
    // Clearing comes first, as it would otherwise remove the new area too. Every pointer to an
    // earlier plot area, item or graph of this figure is invalid afterwards.
    fig->clear_figure();
    QCPAxisRect* rect = draw::new_axis_rect(fig);
    fig->plotLayout()->addElement(0, 0, rect);
    fig->set_main_axis_rect(rect);
    return rect;
}

void label_axes(QCPAxisRect* rect, const QString& x_label, const QString& y_label, const Labels& l)
{
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    draw::set_label(xa, x_label, l.label_pt);
    draw::set_label(ya, y_label, l.label_pt);
    draw::set_tick_size(xa, l.tick_pt);
    draw::set_tick_size(ya, l.tick_pt);
}

}  // namespace

std::vector<double> Plotting::lin_bcg(const std::vector<double>& shifts, const std::vector<double>& row)
{
    if (shifts.size() != row.size()) throw Error("The row and its spectral axis differ in length.");
    // The qualification is needed: a plain lin_bcg here would find this member first and call
    // itself without end.
    return varelix::lin_bcg(shifts, row);
}

Series1DDrawn Plotting::plot_1d_overlay(QCPAxisRect* ax, const SeriesTable& df, const Series1DPlot& s)
{
    // Everything that can reject the request runs before fresh_plot_area(), so a bad range or an
    // empty series leaves the old drawing untouched.
    Figure* fig = figure_of(ax);
    const Labels labels = read_labels();
    const colormaps::Colormap& cmap = colormaps::get(s.cmap_name);
    if (df.empty()) throw Error("The series holds no spectra.");

    const CutRange shifts = clamped_range(df.shifts, s.lower_shift, s.upper_shift);
    const CutRange keys = clamped_range(df.keys, s.lower_index, s.upper_index);
    SeriesTable kept = cut_series(df, shifts, keys);
    require_rows_and_columns(kept, shifts, keys);
    // Correction follows the cut, so values outside the chosen range have no influence on it.
    correct_rows(kept, row_correction(s.correction));

    const double maximum = finite_span(kept.values).second;
    // With an offset of 10 % and a corrected maximum of 500 the step is 50, so the third spectrum
    // is lifted by 100. Any orientation other than "ascending" stacks downwards, giving -100.
    const double step = s.offset_percent / 100.0 * maximum;
    const double sign = s.orientation == "ascending" ? 1.0 : -1.0;
    // Takes the keys as sorted upwards, with the smallest first and the largest last.
    const double kmin = kept.keys.front(), kmax = kept.keys.back();

    QCPAxisRect* rect = fresh_plot_area(fig);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    const std::size_t cols = kept.cols();
    std::vector<double> y(cols);
    for (std::size_t i = 0; i < kept.rows(); ++i) {
        const double* row = kept.row(i);
        const double lift = static_cast<double>(i) * step * sign;
        // The lift goes into the scratch vector only; the table handed back to the caller holds
        // the corrected values without offsets.
        for (std::size_t c = 0; c < cols; ++c) y[c] = row[c] + lift;
        // One kept spectrum has no span to place it in: it takes the colormap's low end.
        const double t = kmax > kmin ? (kept.keys[i] - kmin) / (kmax - kmin) : 0.0;
        // Colour follows the key, not the row number: keys 0, 5 and 20 sit at 0, 0.25 and 1 of the
        // colormap.
        draw::add_line(xa, ya, kept.shifts, y, {QColor::fromRgb(cmap.color(t)), Qt::SolidLine, 1.0}, QString());
    }
    set_limits(xa, shifts.lo, shifts.hi);
    draw::autoscale(ya);
    label_axes(rect, labels.x, labels.y, labels);
    add_colorbar(fig, rect, cmap, kmin, kmax, s.axis_label, labels.label_pt, labels.tick_pt);
    // The replot is queued for the event loop, so pixel positions are not up to date when this
    // returns; layout_at_figure_size() computes them without waiting.
    fig->replot(QCustomPlot::rpQueuedReplot);
    return {rect, std::move(kept)};
}

Series1DDrawn Plotting::plot_1D_map(QCPAxisRect* ax, const SeriesTable& df, const Series1DPlot& s)
{
    Figure* fig = figure_of(ax);
    const Labels labels = read_labels();
    const colormaps::Colormap& cmap = colormaps::get(s.cmap_name);
    const resample::Interpolation kind = resample::interpolation(s.interpolation);
    // Must precede the dereferences below, which are undefined for an empty optional.
    if (!s.lower_shift || !s.upper_shift || !s.lower_index || !s.upper_index)
        throw Error("The heat map needs all four range values.");
    const double x0 = *s.lower_shift, x1 = *s.upper_shift, y0 = *s.lower_index, y1 = *s.upper_index;

    // The lower end is left out so that columns match the width they fill. For shifts one apart
    // and a range of 100 to 103, the columns 101, 102 and 103 share three units, each ending at
    // its own shift.
    const CutRange shifts{x0, x1, true};
    const CutRange keys{y0, y1};
    SeriesTable kept = cut_series(df, shifts, keys);
    require_rows_and_columns(kept, shifts, keys);
    correct_rows(kept, row_correction(s.correction));
    const auto [vmin, vmax] = finite_span(kept.values);

    QCPAxisRect* rect = fresh_plot_area(fig);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    auto* image = new GridImageItem(fig, rect);
    // A series whose file lists the spectral axis falling keeps its columns in that order; the
    // image then runs from the right, so every column stands over its own shift on the axis.
    const bool falling = kept.cols() > 1 && kept.shifts.front() > kept.shifts.back();
    // The values are copied because the kept table is also returned.
    image->set_grid(resample::Grid{static_cast<int>(kept.rows()), static_cast<int>(kept.cols()), kept.values},
                    falling ? x1 : x0, falling ? x0 : x1, y0, y1);
    image->set_style(cmap, vmin, vmax, kind);
    // The axes span exactly the values given, as the image does.
    xa->setRange(x0, x1);
    ya->setRange(y0, y1);
    // Written as a negation so that NaN limits are caught along with equal and swapped ones;
    // set_limits() then replaces the range just set.
    if (!(x1 > x0)) set_limits(xa, x0, x1);
    if (!(y1 > y0)) set_limits(ya, y0, y1);
    // Only the axis is flipped. The image corners are in data coordinates, so the image turns over
    // with it and rows stay at their keys.
    ya->setRangeReversed(s.orientation == "descending");
    label_axes(rect, labels.x, s.axis_label, labels);
    add_colorbar(fig, rect, cmap, vmin, vmax, labels.y, labels.label_pt, labels.tick_pt);
    fig->replot(QCustomPlot::rpQueuedReplot);
    return {rect, std::move(kept)};
}

}  // namespace varelix
