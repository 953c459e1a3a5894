/*
 * Places legends in the inset layout of a plot area, picks the spot that hides the fewest data
 * points, and estimates how much a figure must grow for its legends to fit. The two measuring
 * functions first lay the figure out at its own size and then work in pixels, so axis ranges have
 * to be set before they are called. One border pad is shared by placement, scoring and growth; if
 * they used different values, the scored box would no longer be where the legend lands.
 */
#include "plot/legend.h"

#include <qcustomplot.h>

#include <algorithm>
#include <limits>

#include "plot/figure.h"

namespace varelix {

namespace {
constexpr int kBorderPad = 7;  // pixels between a legend and the plot area's border
}

// The order is the preference: the first entry is also the answer when there is nothing to
// measure.
const std::array<Qt::Alignment, 9>& legend_candidates()
{
    static const std::array<Qt::Alignment, 9> c = {
        Qt::AlignTop | Qt::AlignRight,     Qt::AlignTop | Qt::AlignLeft,
        Qt::AlignBottom | Qt::AlignLeft,   Qt::AlignBottom | Qt::AlignRight,
        Qt::AlignVCenter | Qt::AlignLeft,  Qt::AlignVCenter | Qt::AlignRight,
        Qt::AlignBottom | Qt::AlignHCenter, Qt::AlignTop | Qt::AlignHCenter,
        Qt::AlignVCenter | Qt::AlignHCenter,
    };
    return c;
}

void place_legend(QCPAxisRect* rect, QCPLegend* legend, Qt::Alignment alignment)
{
    // A null area or legend is ignored. A legend already in this layout is moved, not added a
    // second time.
    if (!rect || !legend) return;
    QCPLayoutInset* inset = rect->insetLayout();
    // Keeps legends a little off the plot area's border.
    inset->setAutoMargins(QCP::msNone);
    inset->setMargins(QMargins(kBorderPad, kBorderPad, kBorderPad, kBorderPad));
    int index = -1;
    for (int i = 0; i < inset->elementCount(); ++i)
        if (inset->elementAt(i) == legend) index = i;
    if (index < 0) {
        inset->addElement(legend, alignment);
    } else {
        // The alignment only takes effect for border-aligned elements, so the placement mode is
        // set along with it.
        inset->setInsetPlacement(index, QCPLayoutInset::ipBorderAligned);
        inset->setInsetAlignment(index, alignment);
    }
}

namespace {

// Where the inset layout puts an element of `size` inside `area` at `alignment`.
QRectF aligned_box(const QRect& area, const QSize& size, Qt::Alignment a)
{
    // QRect::right() is left + width - 1, hence the + 1 below. With left 7 and width 300, right()
    // is 306, and a legend 100 wide starts at 207 and ends at 307.
    double x = area.left(), y = area.top();
    if (a & Qt::AlignRight) x = area.right() + 1 - size.width();
    else if (a & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2.0;
    if (a & Qt::AlignBottom) y = area.bottom() + 1 - size.height();
    else if (a & Qt::AlignVCenter) y = area.top() + (area.height() - size.height()) / 2.0;
    return QRectF(x, y, size.width(), size.height());
}

}  // namespace

Qt::Alignment best_legend_alignment(Figure* fig, QCPAxisRect* rect, QCPLegend* legend)
{
    const auto& candidates = legend_candidates();
    if (!fig || !rect || !legend) return candidates[0];
    fig->layout_at_figure_size();

    // Measured from the size hints, so the legend need not have been placed yet.
    const QSize size = legend->minimumOuterSizeHint().expandedTo(legend->minimumSize());
    // Pixel positions of every data point drawn in this plot area.
    QVector<QPointF> points;
    for (QCPGraph* g : rect->graphs()) {
        if (!g->visible() || !g->keyAxis() || !g->valueAxis()) continue;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
            // Gaps in the data are stored as non-finite values and have no pixel position.
            if (!std::isfinite(it->key) || !std::isfinite(it->value)) continue;
            // Only the points count: a line that crosses the box between two points outside it
            // adds nothing.
            points.append(QPointF(g->keyAxis()->coordToPixel(it->key), g->valueAxis()->coordToPixel(it->value)));
        }
    }

    Qt::Alignment best = candidates[0];
    qsizetype best_count = std::numeric_limits<qsizetype>::max();
    for (Qt::Alignment a : candidates) {
        const QRectF box = aligned_box(rect->rect().marginsRemoved(QMargins(kBorderPad, kBorderPad, kBorderPad, kBorderPad)),
                                       size, a);
        qsizetype count = 0;
        for (const QPointF& p : points)
            if (box.contains(p)) ++count;
        // Strictly less keeps the earlier candidate on a tie: counts of 4, 0, 0 choose the second
        // one, upper left.
        if (count < best_count) {
            best_count = count;
            best = a;
        }
    }
    return best;
}

void place_legend_best(Figure* fig, QCPAxisRect* rect, QCPLegend* legend)
{
    // With a null figure the legend still goes to the upper right.
    place_legend(rect, legend, best_legend_alignment(fig, rect, legend));
}

QSizeF legend_growth_inches(Figure* fig)
{
    if (!fig) return {};
    fig->layout_at_figure_size();
    const QSize figure = fig->pixel_size();
    double grow_w = 0, grow_h = 0;
    for (QCPAxisRect* rect : fig->axisRects()) {
        const QRect area = rect->rect();
        // Also guards the divisions by the area's size below.
        if (area.width() <= 0 || area.height() <= 0) continue;
        QList<QCPLegend*> legends;
        QCPLayoutInset* inset = rect->insetLayout();
        for (int i = 0; i < inset->elementCount(); ++i)
            if (auto* l = qobject_cast<QCPLegend*>(inset->elementAt(i)); l && l->visible()) legends << l;
        // Pixels the plot area lacks, across and down.
        double short_w = 0, short_h = 0;
        for (int i = 0; i < legends.size(); ++i) {
            const QSize size = legends[i]->minimumOuterSizeHint().expandedTo(legends[i]->minimumSize());
            // A legend 120 wide in an area 100 wide lacks 120 + 14 - 100 = 34 pixels; one that
            // fits gives a negative number, which the starting 0 absorbs.
            short_w = std::max(short_w, double(size.width() + 2 * kBorderPad - area.width()));
            short_h = std::max(short_h, double(size.height() + 2 * kBorderPad - area.height()));
            // Legends side by side need room for both and a pad between them.
            for (int j = 0; j < i; ++j) {
                const QSize other = legends[j]->minimumOuterSizeHint().expandedTo(legends[j]->minimumSize());
                if (legends[i]->outerRect().intersects(legends[j]->outerRect()))
                    short_w = std::max(short_w, double(size.width() + other.width() + 3 * kBorderPad - area.width()));
            }
        }
        // Scales the shortfall from plot area to figure: 34 pixels on a 100-pixel area in a
        // 600-pixel figure become 204, or 2.04 inches at 100 dpi. Areas contribute their largest
        // need, not the sum.
        grow_w = std::max(grow_w, short_w * figure.width() / area.width());
        grow_h = std::max(grow_h, short_h * figure.height() / area.height());
    }
    return QSizeF(grow_w / fig->dpi(), grow_h / fig->dpi());
}

}  // namespace varelix
