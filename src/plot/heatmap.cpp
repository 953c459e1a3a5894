// The heat map of a per-pixel column of a 2D map.
#include <cmath>

#include "plot/colorbar.h"
#include "plot/colormaps.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/grid_image.h"
#include "plot/plotting.h"
#include "plot/resample.h"

namespace varelix {

// The grid, colormap and interpolation are looked up before clear_figure(), so an exception from
// any of them leaves the figure's previous drawing in place.
QCPAxisRect* Plotting::plot_2d(Figure* fig, const PixelValues& values, const MapBounds& bounds,
                               const HeatmapStyle& style) {
    const HeatmapGrid g = heatmap_grid(values, bounds, style.range_min, style.range_max);
    const colormaps::Colormap& cmap = colormaps::get(style.cmap_name);
    const resample::Interpolation kind = resample::interpolation(style.interp);

    fig->clear_figure();
    auto* rect = new QCPAxisRect(fig);
    fig->plotLayout()->addElement(0, 0, rect);
    // Half a cell is added at both ends so that cells one unit wide are centred on their
    // coordinates: xs from 0 to 9 gives an axis from -0.5 to 9.5 for ten columns. front() and
    // back() need at least one x and one y in the grid.
    const double x0 = static_cast<double>(g.xs.front()) - 0.5, x1 = static_cast<double>(g.xs.back()) + 0.5;
    const double y0 = static_cast<double>(g.ys.front()) - 0.5, y1 = static_cast<double>(g.ys.back()) + 0.5;
    rect->axis(QCPAxis::atBottom)->setRange(x0, x1);
    rect->axis(QCPAxis::atLeft)->setRange(y0, y1);
    for (QCPAxis* a : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
        a->setTickLabelFont(draw::font(draw::kTickPt));
        a->grid()->setVisible(false);
    }
    draw::set_label(rect->axis(QCPAxis::atBottom), QStringLiteral("X"));
    draw::set_label(rect->axis(QCPAxis::atLeft), QStringLiteral("Y"));

    resample::Grid grid;
    grid.rows = static_cast<int>(g.ys.size());
    grid.cols = static_cast<int>(g.xs.size());
    grid.values = g.cells;
    auto* image = new GridImageItem(fig, rect);
    image->setObjectName(QStringLiteral("heatmap"));
    image->set_grid(std::move(grid), x0, x1, y0, y1);
    // The item keeps the address of the colormap, not a copy, so the colormap must outlive it.
    image->set_style(cmap, g.vmin, g.vmax, kind);

    QCPColorScale* bar = add_colorbar(fig, rect, cmap, g.vmin, g.vmax, QString::fromStdString(values.name),
                                      std::nullopt, std::nullopt);
    bar->setObjectName(QStringLiteral("colorbar"));
    // Marked explicitly so that main_axis_rect() returns this area without falling back on layout
    // order.
    fig->set_main_axis_rect(rect);
    fig->replot();
    return rect;
}

}  // namespace varelix
