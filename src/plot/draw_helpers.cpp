/*
 * Creates and styles the plot areas, line graphs, legends and axis ranges of the drawings. Lines
 * go through a QCPGraph subclass that keeps the row order when x does not rise, and their labels
 * are rendered from markup before a legend filters on them. Autoscaling reads the finite data of
 * the graphs on an axis and widens that span, so it has to run after the lines are added and again
 * when they change.
 */
#include "plot/draw_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/markup.h"

namespace varelix::draw {

QFont font(double point_size)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Qt rejects point sizes of zero or below, so those fall back to the label size.
    f.setPointSizeF(point_size > 0 ? point_size : kLabelPt);
    return f;
}

QCPAxisRect* new_axis_rect(Figure* fig)
{
    auto* rect = new QCPAxisRect(fig, true);
    for (QCPAxis* axis : rect->axes()) {
        axis->setBasePen(QPen(Qt::black, 0.8));
        axis->setTickPen(QPen(Qt::black, 0.8));
        // Only the outline of the sub ticks is removed here; major ticks point outwards, with no
        // part inside the box.
        axis->setSubTickPen(Qt::NoPen);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
        axis->setLabelFont(font(kLabelPt));
        axis->setTickLabelFont(font(kTickPt));
        axis->setNumberFormat(QStringLiteral("g"));
        axis->setNumberPrecision(6);
        axis->grid()->setVisible(false);
        axis->grid()->setSubGridVisible(false);
    }
    // The top and right axes close the box but carry no ticks.
    for (QCPAxis* axis : {rect->axis(QCPAxis::atTop), rect->axis(QCPAxis::atRight)}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    // Empty orientation flags turn off dragging and zooming with the mouse for this area.
    rect->setRangeDrag(Qt::Orientations());
    rect->setRangeZoom(Qt::Orientations());
    return rect;
}

// Undoes what new_axis_rect() switched off on the right axis. The range is not linked to the left
// axis, so it has to be set or autoscaled by itself.
void enable_twin_y(QCPAxisRect* rect)
{
    QCPAxis* right = rect->axis(QCPAxis::atRight);
    right->setVisible(true);
    right->setTicks(true);
    right->setTickLabels(true);
}

QCPTextElement* new_title(Figure* fig, const QString& text)
{
    return new QCPTextElement(fig, markup::render(text), font(kTitlePt));
}

void set_label(QCPAxis* axis, const QString& markup_text, std::optional<double> point_size)
{
    axis->setLabel(markup::render(markup_text));
    if (point_size) axis->setLabelFont(font(*point_size));
}

void set_tick_size(QCPAxis* axis, std::optional<double> point_size)
{
    if (point_size) axis->setTickLabelFont(font(*point_size));
}

namespace {

// A graph that joins its points in the order they were given. QCPGraph assumes its keys rise:
// it sorts them, finds the visible points by bisection and samples by key. For keys that do
// not rise, the points are kept as given and all of them are joined (the axis rect clips).
class RowOrderGraph : public QCPGraph {
public:
    // Equal neighbouring keys still count as rising. The order is judged once, from these keys, so
    // replacing the data later would leave rising_ out of date.
    RowOrderGraph(QCPAxis* key, QCPAxis* value, const QVector<double>& keys, const QVector<double>& values)
        : QCPGraph(key, value), rising_(std::is_sorted(keys.begin(), keys.end()))
    {
        setData(keys, values, true);  // "already sorted": the container keeps the given order
        // Adaptive sampling merges neighbouring points by their key pixel, which would lose parts
        // of a line that runs back over itself.
        setAdaptiveSampling(rising_);
    }

    // The base class takes the range from the ends of sorted data; with keys such as 3, 9, 1 that
    // would miss the 9, so unsorted data is scanned in full.
    QCPRange getKeyRange(bool& found, QCP::SignDomain domain) const override
    {
        if (rising_) return QCPGraph::getKeyRange(found, domain);
        return span(found, domain, true, QCPRange());
    }
    QCPRange getValueRange(bool& found, QCP::SignDomain domain, const QCPRange& in_key_range) const override
    {
        if (rising_) return QCPGraph::getValueRange(found, domain, in_key_range);
        return span(found, domain, false, in_key_range);
    }

protected:
    // begin and end come from a search that needs sorted keys, so they are ignored for unsorted
    // ones. Drawing then costs time in proportion to all points, even when zoomed in.
    void getOptimizedLineData(QVector<QCPGraphData>* line_data, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override
    {
        if (rising_) return QCPGraph::getOptimizedLineData(line_data, begin, end);
        // The bisection's bounds mean nothing here: every point, in the given order.
        line_data->clear();
        line_data->reserve(mDataContainer->size());
        for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it) line_data->append(*it);
    }

private:
    // Scans every point for the range of the keys or the values. found stays false when no point
    // qualifies, and the returned range then means nothing.
    QCPRange span(bool& found, QCP::SignDomain domain, bool keys, const QCPRange& in_key_range) const
    {
        // A default QCPRange is QCustomPlot's way of saying "no key limit", so it must not be
        // taken as the range 0..0.
        const bool key_limited = !keys && in_key_range != QCPRange();
        QCPRange range;
        found = false;
        for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it) {
            if (key_limited && !in_key_range.contains(it->key)) continue;
            const double v = keys ? it->key : it->value;
            // The sign domain serves logarithmic axes, which can show only one side of zero.
            if (!std::isfinite(v) || (domain == QCP::sdPositive && v <= 0) || (domain == QCP::sdNegative && v >= 0))
                continue;
            // The range starts at 0..0, so the first accepted value has to replace it; otherwise
            // data from 5 to 8 would report 0..8.
            if (!found) range = QCPRange(v, v);
            range.expand(v);
            found = true;
        }
        return range;
    }

    bool rising_;
};

}  // namespace

QCPGraph* add_line(QCPAxis* key, QCPAxis* value, const std::vector<double>& x, const std::vector<double>& y,
                   const LineStyle& style, const QString& label)
{
    QVector<double> keys(x.begin(), x.end()), values(y.begin(), y.end());
    // Both lists are cut to the shorter one: 5 x values and 3 y values give 3 points.
    keys.resize(std::min(keys.size(), values.size()));
    values.resize(keys.size());
    // The graph registers itself with the plot of its key axis, which owns it from then on;
    // callers must not delete it.
    auto* graph = new RowOrderGraph(key, value, keys, values);
    QColor c = style.color;
    // The style's alpha multiplies the colour's own: 0.5 with 0.8 gives 0.4.
    c.setAlphaF(float(c.alphaF() * style.alpha));
    QPen pen(c, style.width, style.pen);
    // A square cap extends each dash by half the pen width at both ends, which would narrow the
    // gaps of a dashed line, so only solid lines use it.
    pen.setCapStyle(style.pen == Qt::SolidLine ? Qt::SquareCap : Qt::FlatCap);
    graph->setPen(pen);
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setName(markup::render(label));  // legend entries read the label markup too
    return graph;
}

QCPLegend* add_legend(QCPAxisRect* rect, const QList<QCPGraph*>& graphs, std::optional<double> point_size)
{
    QList<QCPGraph*> listed;
    for (QCPGraph* g : graphs)
        if (!g->name().isEmpty() && !g->name().startsWith('_')) listed.append(g);
    // Checked before the legend is created, so an empty list leaves nothing behind in the plot
    // area.
    if (listed.isEmpty()) return nullptr;
    auto* legend = new QCPLegend;
    place_legend(rect, legend, Qt::AlignTop | Qt::AlignRight);
    // The layer is looked up by name in the legend's plot, and a new legend has no plot until it
    // is placed, so this must follow place_legend().
    legend->setLayer(QStringLiteral("legend"));
    legend->setBrush(QColor(255, 255, 255, 204));
    legend->setBorderPen(QPen(QColor(204, 204, 204), 1.0));
    legend->setFont(font(point_size ? *point_size : kTickPt));
    legend->setIconSize(28, 12);
    legend->setMargins(QMargins(6, 4, 6, 4));
    for (QCPGraph* g : listed) g->addToLegend(legend);
    return legend;
}

std::optional<QCPRange> data_span(QCPAxis* axis)
{
    // The bounds start inverted, so the first finite value sets both. With no finite value lo
    // stays above hi, which the check after the loop reports as nullopt.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (QCPGraph* g : axis->graphs()) {
        // An axis can be the key axis of one graph and the value axis of another, so the side is
        // chosen per graph.
        const bool key_side = g->keyAxis() == axis;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
            const double v = key_side ? it->key : it->value;
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (!(lo <= hi)) return std::nullopt;
    return QCPRange(lo, hi);
}

// A span of 10..20 becomes 9.5..20.5, and the single value 4 becomes 3.8..4.2. The limit for
// "single" grows with the values, so rounding noise in large numbers is not blown up to fill the
// axis.
QCPRange with_margins(QCPRange span)
{
    double lo = span.lower, hi = span.upper;
    const double largest = std::max(std::fabs(lo), std::fabs(hi));
    if (hi - lo <= largest * 1e-12) {
        // A single value: open the range around it, as autoscaling does for flat data.
        if (largest == 0) return QCPRange(-kMargin, kMargin);
        return QCPRange(lo - kMargin * std::fabs(lo), hi + kMargin * std::fabs(hi));
    }
    const double d = hi - lo;
    return QCPRange(lo - kMargin * d, hi + kMargin * d);
}

void autoscale(QCPAxis* axis)
{
    if (auto span = data_span(axis)) axis->setRange(with_margins(*span));
}

void set_grid(QCPAxisRect* rect, bool on)
{
    // Only these two axes draw grid lines; a twin right axis with its own would lay a second set
    // across the first.
    for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
        axis->grid()->setVisible(on);
        axis->grid()->setPen(QPen(QColor(176, 176, 176), 0.8, Qt::SolidLine));
        // Without this the line at zero would be drawn with a pen of its own and stand out from
        // the rest of the grid.
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
}

}  // namespace varelix::draw
