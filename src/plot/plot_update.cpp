// The main figure's redraw: the displayed spectrum, its filtered copy, the compare spectrum
// and, with a model switched on, each Component, their sum and the residual panel.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/model/component.h"
#include "plot/colors.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/plot_config.h"
#include "plot/plotting.h"

namespace varelix {

namespace {

constexpr double kZeroCurve = 1e-8;  // a curve with no |value| above this counts as zero
constexpr int kDenseFactor = 10;     // model curves are drawn on 10·n points

// The limits start inverted, at +infinity and -infinity, so the first finite value sets both ends
// and lo <= hi holds only once something was added.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v)
    {
        // NaN and infinite values are passed over, so a gap in the data does not spoil the limits.
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    void add(const std::vector<double>& v)
    {
        for (double d : v) add(d);
    }
    bool empty() const { return !(lo <= hi); }
};

// An empty curve also counts as zero, and so does one whose largest value is 5e-9.
bool zero_everywhere(const std::vector<double>& curve)
{
    return std::none_of(curve.begin(), curve.end(), [](double v) { return std::fabs(v) > kZeroCurve; });
}

std::vector<double> plus(const std::vector<double>& v, double offset)
{
    std::vector<double> out(v);
    for (double& d : out) d += offset;
    return out;
}

// Sets explicit limits; equal or non-finite limits are opened as autoscaling would.
void set_limits(QCPAxis* axis, double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        axis->setRange(-draw::kMargin, draw::kMargin);
        return;
    }
    // The tolerance is relative: at limits near 1000 a span up to 1e-9 counts as equal. Reversed
    // limits and the pair 0, 0 end up here as well.
    if (hi - lo <= std::max(std::fabs(lo), std::fabs(hi)) * 1e-12) {
        axis->setRange(draw::with_margins(QCPRange(lo, hi)));
        return;
    }
    axis->setRange(lo, hi);
}

// Everything a redraw needs, computed and checked before the figure is touched.
struct Inputs {
    // The composite is kept on two grids: on x_dense for a smooth line, and at the measured x for
    // subtracting it from the data point by point.
    std::vector<double> x, y, x_dense, composite, composite_at_x;
    struct Curve {
        std::vector<double> y;
        QString label;
        bool on_left;  // Linear and Sigmoid share the spectrum's axis
    };
    std::vector<Curve> curves;  // the Components that are not zero everywhere, in model order
    bool model_layout = false;
    bool show_residual = true;
    bool show_grid = false;
};

QString utf8(const std::string& s) { return QString::fromUtf8(s); }

}  // namespace

// Works in two phases. Reading the settings, checking the input and evaluating the model come
// first and may throw; the figure is cleared only afterwards, so an Error from that phase leaves
// the previous drawing as it was. The second phase builds either the model layout with its
// residual row or a single plot. The filtered and compare pointers may be null, and
// filtered_compare counts only in the single plot.
void Plotting::update_plot(Figure* fig, const Spectrum& data, const std::string& filename,
                           const std::vector<Component>& components, const Spectrum* filtered,
                           const Spectrum* compare, const std::string& compare_filename, bool model_state,
                           const Spectrum* filtered_compare)
{
    if (!fig) throw Error("There is no figure to draw into.");
    const PlotConfig config(PLOT_CONFIG_FILE);

    Inputs in;
    in.show_residual = get_bool(config.json(), "Residual plot visibility", true);
    in.show_grid = get_bool(config.json(), "Grid visibility", false);

    // Surplus values of the longer column are dropped: 1000 x values with 998 y values give n =
    // 998.
    const std::size_t n = std::min(data.x.size(), data.y.size());
    in.x.assign(data.x.values.begin(), data.x.values.begin() + std::ptrdiff_t(n));
    in.y.assign(data.y.values.begin(), data.y.values.begin() + std::ptrdiff_t(n));
    Range xr;
    xr.add(in.x);
    // The second test catches an x column without a single finite value.
    if (n == 0 || xr.empty()) throw Error("The displayed spectrum holds no points to draw.");

    // The dense grid rises evenly from the smallest to the largest x, whatever the order of the
    // data. For 100 points between 100 and 1099 it has 1000 points, and the step is 999 / 999 = 1.
    const std::size_t dense_n = kDenseFactor * n;
    in.x_dense.resize(dense_n);
    for (std::size_t i = 0; i < dense_n; ++i)
        in.x_dense[i] = dense_n == 1 ? xr.lo : xr.lo + (xr.hi - xr.lo) * double(i) / double(dense_n - 1);
    // Rounding in the formula could leave the last point slightly off the upper end.
    if (dense_n > 1) in.x_dense.back() = xr.hi;

    // Shapes are checked before the model is evaluated so that the message can name the Component,
    // counted from 1.
    for (std::size_t i = 0; i < components.size(); ++i)
        if (!components[i].shape())
            throw Error(describe_component(components[i], i + 1) + ": unknown shape name \"" +
                        components[i].model_name + "\" (known: " + std::string(shape_names_text()) + ").");
    in.composite = evaluate_model(components, in.x_dense);
    in.composite_at_x = evaluate_model(components, in.x);
    // With the model switched on but its sum zero everywhere, the single plot is used.
    in.model_layout = model_state && !zero_everywhere(in.composite);

    // Settings used in both layouts.
    const QString x_label = config.text("X axis label").value_or(QStringLiteral("Raman shift (cm$^{-1}$)"));
    const QString y_label = config.text("Y axis label").value_or(QStringLiteral("Intensity (arb. u.)"));
    const std::optional<QString> raw_label = config.text("Raw spectrum label");
    const QColor raw_color = config.color("Raw spectrum color", "blue");
    const std::optional<double> label_pt = config.font_size("Axis label size");
    const std::optional<double> tick_pt = config.font_size("Tick label size");
    // The compare settings are read only when there is a compare spectrum, so a configuration
    // without them still works for the other drawings.
    const bool show_compare = compare != nullptr;
    double offset = 0;
    std::optional<QString> compare_label;
    QColor compare_color;
    if (show_compare) {
        offset = config.number("Compare spectrum offset", 0.0);
        compare_label = config.text("Compare spectrum label");
        compare_color = config.color("Compare spectrum color", "green");
    }
    // The title key may be absent in the model layout but is required in the single plot; null
    // means no title in both.
    const std::optional<QString> title =
        in.model_layout ? config.optional_text("Plot title") : config.text("Plot title");

    std::vector<double> residual;
    if (in.model_layout) {
        for (const Component& c : components) {
            Inputs::Curve curve{evaluate_component(c, in.x_dense), utf8(c.display_label()),
                                c.model_name == "Linear" || c.model_name == "Sigmoid"};
            // A Component that is zero everywhere would only add a flat line and a legend entry,
            // so it is left out here, though it stays part of the composite.
            if (!zero_everywhere(curve.y)) in.curves.push_back(std::move(curve));
        }
        // The residual is taken against the filtered spectrum when there is one, otherwise against
        // the raw data. The subtraction goes index by index, so the lengths must agree; only the
        // count is compared, not the x values.
        const std::vector<double>& base = filtered ? filtered->y.values : in.y;
        if (base.size() != n)
            throw Error("The filtered spectrum has " + std::to_string(base.size()) +
                        " points but the displayed spectrum has " + std::to_string(n) + ".");
        residual.resize(n);
        for (std::size_t i = 0; i < n; ++i) residual[i] = base[i] - in.composite_at_x[i];
    }

    // Every input is checked: from here on the figure changes.
    fig->clear_figure();
    // A configured label replaces the file name entirely; without one, "a.txt" is shown as "a.txt
    // (raw)".
    const QString raw_text = raw_label.value_or(utf8(filename + " (raw)"));
    const QString compare_raw_text = compare_label.value_or(utf8(compare_filename + " (raw)"));
    using draw::LineStyle;

    if (in.model_layout) {
        QCPLayoutGrid* layout = fig->plotLayout();
        auto* upper = new QCPLayoutGrid;
        auto* lower = new QCPLayoutGrid;
        layout->addElement(0, 0, upper);
        layout->addElement(1, 0, lower);
        // The upper row gets a fifth of the height and the lower row the rest.
        layout->setRowStretchFactors({2.0, 8.0});
        // The gap is 5% of the mean height of the two rows: a figure 800 px high gives 0.05 * 800
        // / 2 = 20 px.
        layout->setRowSpacing(int(std::lround(0.05 * fig->pixel_size().height() / 2.0)));
        upper->setRowSpacing(0);
        lower->setRowSpacing(0);

        QCPAxisRect* main = draw::new_axis_rect(fig);
        draw::enable_twin_y(main);
        QCPAxis* xa = main->axis(QCPAxis::atBottom);
        QCPAxis* ya = main->axis(QCPAxis::atLeft);
        QCPAxis* ya2 = main->axis(QCPAxis::atRight);
        const bool has_title = title && !title->isEmpty();

        QCPAxisRect* res = nullptr;
        // The title belongs above the topmost visible plot, so it goes into the upper grid with
        // the residual panel and into the lower grid without it. Using rowCount() as the row index
        // appends, which makes the order of these calls the order on screen.
        if (in.show_residual) {
            if (has_title) upper->addElement(upper->rowCount(), 0, draw::new_title(fig, *title));
            res = draw::new_axis_rect(fig);
            upper->addElement(upper->rowCount(), 0, res);
        } else {
            upper->addElement(0, 0, new QCPLayoutElement(fig));  // the upper row stays blank
            if (has_title) lower->addElement(lower->rowCount(), 0, draw::new_title(fig, *title));
        }
        lower->addElement(lower->rowCount(), 0, main);
        fig->set_main_axis_rect(main);
        // The right axis' lines are drawn over every line of the left axis.
        if (!fig->layer(QStringLiteral("twin"))) fig->addLayer(QStringLiteral("twin"), fig->layer(QStringLiteral("main")));

        QList<QCPGraph*> left, right;
        // Only curves on the right axis use up a cycle color: if the first of three is Linear, the
        // other two get colors 0 and 1.
        std::size_t cycle = 0;
        for (const Inputs::Curve& c : in.curves) {
            if (c.on_left) {
                left << draw::add_line(xa, ya, in.x_dense, c.y, {QColor(128, 128, 128), Qt::DashLine, 0.8}, c.label);
            } else {
                QCPGraph* g = draw::add_line(xa, ya2, in.x_dense, c.y, {colors::cycle_color(cycle++), Qt::DashLine, 0.8},
                                             c.label);
                g->setLayer(QStringLiteral("twin"));
                right << g;
            }
        }
        // Lines within a layer are painted in the order they are added, so the filtered line
        // covers the dotted raw one and the composite, added last, covers both.
        if (filtered) {
            left << draw::add_line(xa, ya, in.x, in.y, {QColor(Qt::black), Qt::DotLine}, raw_text);
            left << draw::add_line(xa, ya, filtered->x.values, filtered->y.values, {raw_color},
                                   raw_label.value_or(utf8(filename + " (filtered)")));
        } else {
            left << draw::add_line(xa, ya, in.x, in.y, {raw_color, Qt::SolidLine, 0.8}, raw_text);
        }
        if (show_compare)
            left << draw::add_line(xa, ya, compare->x.values, plus(compare->y.values, offset), {compare_color},
                                   compare_raw_text);
        left << draw::add_line(xa, ya, in.x_dense, in.composite, {QColor(Qt::red)}, QStringLiteral("Composite"));

        // Only the displayed spectrum and the composite set the vertical limits; a compare
        // spectrum shifted far away may run out of view.
        Range yr;
        yr.add(in.y);
        yr.add(in.composite);
        const double d = yr.hi - yr.lo;
        // Both vertical axes span 1.1 * d, so a unit has the same length on each, and zero on the
        // right lies level with the lowest value on the left. With values from 200 to 1200, d is
        // 1000, the right axis runs from -50 to 1050 and the left from 150 to 1250. A peak 300
        // high then reaches the level of 500 on the left axis.
        set_limits(ya2, -0.05 * d, 1.05 * d);
        set_limits(ya, yr.lo - 0.05 * d, yr.hi + 0.05 * d);
        draw::autoscale(xa);

        draw::set_label(ya2, y_label, label_pt);
        draw::set_tick_size(ya2, tick_pt);
        if (QCPLegend* l = draw::add_legend(main, left, tick_pt)) place_legend(main, l, Qt::AlignTop | Qt::AlignLeft);
        if (QCPLegend* l = draw::add_legend(main, right, tick_pt)) place_legend(main, l, Qt::AlignTop | Qt::AlignRight);
        draw::set_label(xa, x_label, label_pt);
        draw::set_label(ya, y_label, label_pt);
        draw::set_tick_size(xa, tick_pt);
        draw::set_tick_size(ya, tick_pt);

        if (res) {
            QCPAxis* rx = res->axis(QCPAxis::atBottom);
            QCPAxis* ry = res->axis(QCPAxis::atLeft);
            draw::add_line(rx, ry, in.x, residual, {QColor(Qt::black)}, QString());
            // A straight line has no ends: the points (0, 0) and (1, 0) only fix its direction,
            // and it crosses the whole panel at zero for any x range.
            auto* zero = new QCPItemStraightLine(fig);
            zero->setClipAxisRect(res);
            for (QCPItemPosition* p : {zero->point1, zero->point2}) {
                // New item positions refer to the figure's default axes, so both points must be
                // tied to this panel before their coordinates are set.
                p->setAxes(rx, ry);
                p->setAxisRect(res);
            }
            zero->point1->setCoords(0, 0);
            zero->point2->setCoords(1, 0);
            zero->setPen(QPen(QColor(Qt::red), 0.8, Qt::DashLine));
            draw::autoscale(rx);
            Range rr;
            rr.add(residual);
            rr.add(0.0);  // the zero line counts for the limits
            ry->setRange(draw::with_margins(QCPRange(rr.lo, rr.hi)));
            draw::set_label(ry, QStringLiteral("Residual"));
            draw::set_tick_size(ry, tick_pt);
            // The panel is a fifth of the figure high: the default five ticks would overprint.
            ry->ticker()->setTickCount(3);
            // The main plot directly below carries the x labels for both panels.
            rx->setTickLabels(false);
            draw::set_grid(res, in.show_grid);
            // Both plot areas keep the same left and right edges, so their x axes line up.
            auto* group = new QCPMarginGroup(fig);
            res->setMarginGroup(QCP::msLeft | QCP::msRight, group);
            main->setMarginGroup(QCP::msLeft | QCP::msRight, group);
        }
        draw::set_grid(main, in.show_grid);
    } else {
        QCPAxisRect* rect = draw::new_axis_rect(fig);
        if (title) fig->plotLayout()->addElement(0, 0, draw::new_title(fig, *title));
        // rowCount() is 1 after a title was added and 0 otherwise, so the plot takes the next free
        // row either way.
        fig->plotLayout()->addElement(fig->plotLayout()->rowCount(), 0, rect);
        fig->set_main_axis_rect(rect);
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        QCPAxis* ya = rect->axis(QCPAxis::atLeft);

        QList<QCPGraph*> lines;
        if (filtered) {
            lines << draw::add_line(xa, ya, in.x, in.y, {raw_color, Qt::DotLine, 0.5}, raw_text);
            // The suffix keeps the two legend entries apart: a configured label "A" gives "A" for
            // the raw line and "A (filtered)" for this one.
            lines << draw::add_line(xa, ya, filtered->x.values, filtered->y.values, {raw_color},
                                    raw_label ? *raw_label + QStringLiteral(" (filtered)")
                                              : utf8(filename + " (filtered)"));
        } else {
            lines << draw::add_line(xa, ya, in.x, in.y, {raw_color}, raw_text);
        }
        if (show_compare) {
            // Both versions of the compare spectrum get the same offset, so they stay on top of
            // each other; it moves the drawn copies only, not the data.
            if (filtered_compare) {
                lines << draw::add_line(xa, ya, compare->x.values, plus(compare->y.values, offset),
                                        {compare_color, Qt::DotLine, 0.5}, compare_raw_text);
                lines << draw::add_line(xa, ya, filtered_compare->x.values, plus(filtered_compare->y.values, offset),
                                        {compare_color},
                                        compare_label.value_or(utf8(compare_filename + " (filtered)")));
            } else {
                lines << draw::add_line(xa, ya, compare->x.values, plus(compare->y.values, offset), {compare_color},
                                        compare_raw_text);
            }
        }
        draw::set_label(xa, x_label, label_pt);
        draw::set_label(ya, y_label, label_pt);
        draw::set_tick_size(xa, tick_pt);
        draw::set_tick_size(ya, tick_pt);
        draw::autoscale(xa);
        draw::autoscale(ya);
        draw::set_grid(rect, in.show_grid);
        // The legend is placed last, when the lines and the axis ranges it has to fit in are
        // settled.
        if (QCPLegend* legend = draw::add_legend(rect, lines, tick_pt)) place_legend_best(fig, rect, legend);
    }
    // The queued replot runs from the event loop, so several redraws in a row are painted once,
    // and the new picture is not yet on screen when this returns.
    fig->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace varelix
