#pragma once
// A colour bar beside a plot area: the colormap as a vertical bar over a value range, with
// its own axis label and tick size, lined up with the plot area's top and bottom.
#include <QString>
#include <optional>
#include <qcustomplot.h>

#include "plot/colormaps.h"

namespace varelix {

class Figure;

// The colormap as a QCustomPlot gradient of its 256 entries.
QCPColorGradient to_gradient(const colormaps::Colormap& cmap);

// The range a colour bar shows for lo..hi: the range itself, or, when it has no width, one
// opened around it (by 10 % of the value, or to -0.1..0.1 at zero), as a scale needs a span.
QCPRange colorbar_range(double lo, double hi);

// Adds a colour bar in the layout cell right of `beside` (which must be in the figure's top
// layout). `label` is label markup; the sizes are points (nullopt: the default size).
QCPColorScale* add_colorbar(Figure* fig, QCPAxisRect* beside, const colormaps::Colormap& cmap, double lo, double hi,
                            const QString& label, std::optional<double> label_pt, std::optional<double> tick_pt);

}  // namespace varelix
