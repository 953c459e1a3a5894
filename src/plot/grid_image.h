#pragma once
// A heat-map image in a plot area: a grid of cells spanning a rectangle of data coordinates,
// resampled at the pixel size it is painted at (on screen and in every export), so the cells
// stay sharp or smooth exactly as the kernel says whatever the figure's size.
#include <QImage>
#include <qcustomplot.h>

#include "plot/colormaps.h"
#include "plot/resample.h"

namespace varelix {

class GridImageItem : public QCPAbstractItem {
    Q_OBJECT
public:
    // Clipped to `rect` and drawn on its x and y axes.
    GridImageItem(QCustomPlot* plot, QCPAxisRect* rect);

    // Grid row 0 lies at data y = y_first and its last row ends at y_last; column 0 starts at
    // x_first and the last column ends at x_last. Either pair may be given in reverse.
    void set_grid(resample::Grid grid, double x_first, double x_last, double y_first, double y_last);
    // Colours: vmin maps to the colormap's low end, vmax to its high end.
    void set_style(const colormaps::Colormap& cmap, double vmin, double vmax, resample::Interpolation kind);

    const resample::Grid& grid() const { return grid_; }
    double vmin() const { return vmin_; }
    double vmax() const { return vmax_; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;

    QCPItemPosition* const first_corner;  // (x_first, y_first)
    QCPItemPosition* const last_corner;   // (x_last, y_last)

protected:
    void draw(QCPPainter* painter) override;

private:
    resample::Grid grid_;
    const colormaps::Colormap* cmap_ = nullptr;
    double vmin_ = 0.0, vmax_ = 1.0;
    resample::Interpolation kind_ = resample::Interpolation::None;
    QImage cache_;  // the last drawn image, row 0 at the top, reused while its size holds
};

}  // namespace varelix
