/*
 * Draws two kinds of scatter into a Figure through QCustomPlot: points in one colour or coloured
 * by value, and points split into series by cluster label. Both start from an emptied figure with
 * one plot area at the top left cell of the layout, add their points as line-less graphs, then
 * label and scale the axes. The title comes after that, because its row is pushed in above what
 * the layout already holds. A single replot at the end shows the result.
 */
#include "plot/spreadsheet_plot.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/base/numbers.h"
#include "plot/colorbar.h"
#include "plot/colormaps.h"
#include "plot/colors.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/plot_config.h"
#include "plot/plotting.h"

namespace varelix {
namespace {

// A marker of `area` square points, as its diameter in pixels at 100 dpi.
double marker_px(double area_pt2) { return std::sqrt(area_pt2) * Figure::kDefaultDpi / 72.0; }

// Pairs x and y up to the shorter of the two and drops a pair when either number is NaN or
// infinite. The graph registers itself with the plot its axes belong to, which then owns it, so
// callers must not delete the returned pointer.
QCPGraph* add_points(QCPAxisRect* rect, const std::vector<double>& x, const std::vector<double>& y,
                     const QCPScatterStyle& style, const QString& name) {
    auto* g = new QCPGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(style);
    g->setName(name);
    // With adaptive sampling on, QCustomPlot may leave out points where they lie densely.
    g->setAdaptiveSampling(false);
    QVector<double> keys, values;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        keys.push_back(x[i]);
        values.push_back(y[i]);
    }
    // Keys are not sorted: a scatter keeps its points' own order.
    g->setData(keys, values, true);
    return g;
}

// An area of 36 gives a diameter of 6 pt, which is 6 * 100 / 72 = 8.33 pixels; an area of 25 gives
// 5 pt, or 6.94 pixels.
QCPScatterStyle disc(const QColor& c, double area) {
    return QCPScatterStyle(QCPScatterStyle::ssDisc, c, c, marker_px(area));
}

QCPAxisRect* fresh_area(Figure* fig) {
    fig->clear_figure();
    QCPAxisRect* rect = draw::new_axis_rect(fig);
    fig->plotLayout()->addElement(0, 0, rect);
    fig->set_main_axis_rect(rect);
    return rect;
}

// Inserting row 0 moves the plot area down to row 1 and frees cell (0, 0), which QCustomPlot would
// otherwise refuse as occupied. So this must run after fresh_area. An empty title adds no row.
void add_title(Figure* fig, const QString& title) {
    if (title.isEmpty()) return;
    fig->plotLayout()->insertRow(0);
    fig->plotLayout()->addElement(0, 0, draw::new_title(fig, title));
}

}  // namespace

ScatterStyle scatter_style(const PlotConfig& config) {
    ScatterStyle s;
    s.grid = Plotting::get_bool(config.json(), "Grid visibility", false);
    s.label_pt = config.font_size("Axis label size");
    s.tick_pt = config.font_size("Tick label size");
    return s;
}

void draw_scatter(Figure* fig, const ScatterRequest& r, const ScatterStyle& style) {
    const bool coloured = !r.color.empty();
    // The lookup stands before fresh_area so that an unknown name throws while the old drawing is
    // still in place. A plain scatter does not look at the name.
    const colormaps::Colormap* cmap = coloured ? &colormaps::get(r.colormap) : nullptr;
    QCPAxisRect* rect = fresh_area(fig);
    double lo = INFINITY, hi = -INFINITY;
    if (coloured) {
        for (std::size_t i = 0; i < r.color.size(); ++i) {
            // A colour value whose point cannot be drawn must not stretch the scale.
            if (i >= r.x.size() || i >= r.y.size() || !std::isfinite(r.x[i]) || !std::isfinite(r.y[i])) continue;
            if (!std::isfinite(r.color[i])) continue;
            lo = std::min(lo, r.color[i]);
            hi = std::max(hi, r.color[i]);
        }
        // One series per colour level, in the order the levels first appear.
        std::map<QRgb, std::pair<std::vector<double>, std::vector<double>>> groups;
        std::vector<QRgb> order;
        for (std::size_t i = 0; i < r.x.size() && i < r.y.size() && i < r.color.size(); ++i) {
            if (!std::isfinite(r.color[i])) continue;
            // Colour values 2, 4 and 6 give t = 0, 0.5 and 1. When all are equal, hi - lo is 0 and
            // t is set to 0 instead of dividing.
            const double t = hi > lo ? (r.color[i] - lo) / (hi - lo) : 0.0;
            const QRgb c = cmap->color(t);
            // The map sorts by the number of the colour, so the order of first appearance is kept
            // apart in a vector. Different values that map to the same colour share one series.
            auto [it, fresh] = groups.try_emplace(c);
            if (fresh) order.push_back(c);
            it->second.first.push_back(r.x[i]);
            it->second.second.push_back(r.y[i]);
        }
        for (QRgb c : order) add_points(rect, groups[c].first, groups[c].second, disc(QColor::fromRgba(c), 36.0), {});
    } else {
        add_points(rect, r.x, r.y, disc(colors::cycle_color(0), 36.0), {});
    }
    draw::set_label(rect->axis(QCPAxis::atBottom), r.x_label, style.label_pt);
    draw::set_label(rect->axis(QCPAxis::atLeft), r.y_label, style.label_pt);
    draw::set_tick_size(rect->axis(QCPAxis::atBottom), style.tick_pt);
    draw::set_tick_size(rect->axis(QCPAxis::atLeft), style.tick_pt);
    draw::autoscale(rect->axis(QCPAxis::atBottom));
    draw::autoscale(rect->axis(QCPAxis::atLeft));
    draw::set_grid(rect, style.grid);
    if (coloured) {
        // If no point had a usable colour, lo is still +infinity and hi -infinity; the colour bar
        // then gets 0 to 0 rather than infinite limits.
        if (!(lo <= hi)) lo = hi = 0.0;
        add_colorbar(fig, rect, *cmap, lo, hi, r.color_label, std::nullopt, std::nullopt);
    }
    add_title(fig, r.title);
    fig->replot();
}

void draw_cluster_plot(Figure* fig, const ClusterPlotRequest& r) {
    QCPAxisRect* rect = fresh_area(fig);
    // The set gives distinct labels in ascending order. NaN has to stay out, since it breaks the
    // ordering a set relies on. Labels 1, -1, 0 are drawn as -1, 0, 1, so noise takes the first
    // colour and cluster 0 the second.
    std::set<double> ids;
    bool unlabelled = false;
    for (double v : r.labels) {
        if (std::isfinite(v)) ids.insert(v);
        else unlabelled = true;
    }
    QList<QCPGraph*> series;
    std::size_t colour = 0;
    for (double id : ids) {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < r.labels.size() && i < r.x.size() && i < r.y.size(); ++i)
            if (r.labels[i] == id) {
                x.push_back(r.x[i]);
                y.push_back(r.y[i]);
            }
        const QString name = id == -1.0 ? QStringLiteral("Noise (-1)")
                                        : QStringLiteral("Cluster ") + QString::fromStdString(num::integer(static_cast<std::int64_t>(id)));
        series.append(add_points(rect, x, y, disc(colors::cycle_color(colour++), 25.0), name));
    }
    if (unlabelled) {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < r.labels.size() && i < r.x.size() && i < r.y.size(); ++i)
            if (!std::isfinite(r.labels[i])) {
                x.push_back(r.x[i]);
                y.push_back(r.y[i]);
            }
        // The counter already stands one past the last cluster, so the crosses take the next
        // colour of the cycle.
        const QColor c = colors::cycle_color(colour);
        QCPScatterStyle cross(QCPScatterStyle::ssCross, QPen(c, 1.5), Qt::NoBrush, marker_px(25.0));
        series.append(add_points(rect, x, y, cross, QStringLiteral("Unclustered")));
    }
    draw::set_label(rect->axis(QCPAxis::atBottom), r.x_label);
    draw::set_label(rect->axis(QCPAxis::atLeft), r.y_label);
    draw::autoscale(rect->axis(QCPAxis::atBottom));
    draw::autoscale(rect->axis(QCPAxis::atLeft));
    draw::set_grid(rect, true);
    for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
        QPen pen = axis->grid()->pen();
        QColor c = pen.color();
        c.setAlphaF(0.3);
        pen.setColor(c);
        axis->grid()->setPen(pen);
    }
    add_title(fig, r.title);
    // Without a legend there is nothing to head or place. The heading goes in before the placing,
    // so that the legend has all its rows when its place is chosen.
    if (QCPLegend* legend = draw::add_legend(rect, series, 9.0)) {
        legend->insertRow(0);
        auto* heading = new QCPTextElement(fig, QStringLiteral("cluster_id"), draw::font(9.0));
        heading->setTextColor(Qt::black);
        legend->addElement(0, 0, heading);
        place_legend_best(fig, rect, legend);
    }
    fig->replot();
}

}  // namespace varelix
