/*
 * Turns a colormap and a value range into a QCPColorScale in the layout column after a given plot
 * area. The colormap becomes a stepped gradient, the range is opened when it has no width, and a
 * margin group shared with the plot area keeps both level. The bar shows just the limits and
 * colormap passed in; it is not tied to an image here.
 */
#include "plot/colorbar.h"

#include <algorithm>
#include <cmath>

#include "plot/draw_helpers.h"
#include "plot/figure.h"

namespace varelix {

QCPColorGradient to_gradient(const colormaps::Colormap& cmap)
{
    QCPColorGradient g;
    g.clearColorStops();
    // Two stops per level, at the edges of its band, so the bar shows flat levels as the
    // image does (a qualitative map's few levels stay distinct bands).
    const auto& table = cmap.table();
    const double n = static_cast<double>(table.size());
    constexpr double kEdge = 1e-9;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double lo = static_cast<double>(i) / n, hi = static_cast<double>(i + 1) / n;
        // Stops are keyed by position, so two neighbours sharing an edge would overwrite each
        // other; kEdge keeps them apart. With 10 levels, level 1 runs from just above 0.1 to just
        // below 0.2. The outer ends stay at exactly 0 and 1.
        g.setColorStopAt(i == 0 ? 0.0 : lo + kEdge, QColor(table[i]));
        g.setColorStopAt(i + 1 == table.size() ? 1.0 : hi - kEdge, QColor(table[i]));
    }
    // The gradient is sampled into this many colours, so it needs several per level to keep the
    // band edges sharp: 10 levels give 80, raised to 256, and 510 give 4080.
    g.setLevelCount(std::clamp(static_cast<int>(table.size()) * 8, 256, 4096));
    g.setColorInterpolation(QCPColorGradient::ciRGB);
    g.setPeriodic(false);
    return g;
}

QCPRange colorbar_range(double lo, double hi)
{
    // The test is relative, so limits that differ only by rounding count as equal: 5 and 5 become
    // 4.5..5.5.
    if (hi - lo > 1e-12 * std::max(std::abs(lo), std::abs(hi))) return QCPRange(lo, hi);
    if (lo == 0.0 && hi == 0.0) return QCPRange(-0.1, 0.1);
    return QCPRange(lo - 0.1 * std::abs(lo), hi + 0.1 * std::abs(hi));
}

QCPColorScale* add_colorbar(Figure* fig, QCPAxisRect* beside, const colormaps::Colormap& cmap, double lo, double hi,
                            const QString& label, std::optional<double> label_pt, std::optional<double> tick_pt)
{
    QCPLayoutGrid* layout = fig->plotLayout();
    int row = 0, col = 0;
    for (int i = 0; i < layout->elementCount(); ++i) {
        if (layout->elementAt(i) == beside) {
            layout->indexToRowCol(i, row, col);
            break;
        }
    }
    auto* scale = new QCPColorScale(fig);
    layout->addElement(row, col + 1, scale);
    scale->setType(QCPAxis::atRight);
    scale->setGradient(to_gradient(cmap));
    scale->setDataRange(colorbar_range(lo, hi));
    scale->setBarWidth(14);
    scale->axis()->setTickLabelFont(draw::font(tick_pt.value_or(draw::kTickPt)));
    scale->axis()->setLabelFont(draw::font(label_pt.value_or(draw::kLabelPt)));
    scale->axis()->setBasePen(QPen(Qt::black, 1));
    // No size is passed, so the label font set above stays.
    draw::set_label(scale->axis(), label);
    layout->setColumnStretchFactor(col, 1.0);
    layout->setColumnStretchFactor(col + 1, 0.001);  // the bar takes only the width it needs
    auto* group = new QCPMarginGroup(fig);
    beside->setMarginGroup(QCP::msTop | QCP::msBottom, group);
    scale->setMarginGroup(QCP::msTop | QCP::msBottom, group);
    return scale;
}

}  // namespace varelix
