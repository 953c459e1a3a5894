#include "plot/grid_image.h"

#include <algorithm>
#include <cmath>

namespace varelix {

namespace {
constexpr int kMaxSide = 8192;  // device pixels per side; beyond that the painter scales up
}

GridImageItem::GridImageItem(QCustomPlot* plot, QCPAxisRect* rect)
    : QCPAbstractItem(plot), first_corner(createPosition(QStringLiteral("first"))),
      last_corner(createPosition(QStringLiteral("last")))
{
    for (QCPItemPosition* p : {first_corner, last_corner}) {
        p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        p->setAxisRect(rect);
        p->setType(QCPItemPosition::ptPlotCoords);
    }
    setClipAxisRect(rect);
    setClipToAxisRect(true);
    setSelectable(false);
}

void GridImageItem::set_grid(resample::Grid grid, double x_first, double x_last, double y_first, double y_last)
{
    grid_ = std::move(grid);
    first_corner->setCoords(x_first, y_first);
    last_corner->setCoords(x_last, y_last);
    cache_ = QImage();
}

void GridImageItem::set_style(const colormaps::Colormap& cmap, double vmin, double vmax, resample::Interpolation kind)
{
    cmap_ = &cmap;
    vmin_ = vmin;
    vmax_ = vmax;
    kind_ = kind;
    cache_ = QImage();
}

double GridImageItem::selectTest(const QPointF&, bool, QVariant*) const { return -1; }

void GridImageItem::draw(QCPPainter* painter)
{
    if (!cmap_ || grid_.rows <= 0 || grid_.cols <= 0) return;
    const QPointF a = first_corner->pixelPosition();
    const QPointF b = last_corner->pixelPosition();
    const QRectF target = QRectF(a, b).normalized();
    if (target.width() < 0.5 || target.height() < 0.5) return;
    // Resample at the device's resolution (a 300-dpi export paints through a scaled painter).
    const QRectF device = painter->combinedTransform().mapRect(target);
    const QSize size(std::clamp(static_cast<int>(std::lround(device.width())), 1, kMaxSide),
                     std::clamp(static_cast<int>(std::lround(device.height())), 1, kMaxSide));
    if (cache_.size() != size) cache_ = resample::draw_grid(grid_, size, *cmap_, vmin_, vmax_, kind_);
    if (cache_.isNull()) return;
    // Row 0 of the cache is at its top; mirror so it lands at the first corner's side.
    const QImage shown = cache_.mirrored(b.x() < a.x(), a.y() > b.y());
    painter->drawImage(target, shown);
}

}  // namespace varelix
