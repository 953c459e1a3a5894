#pragma once
// Legend placement inside a plot area.
#include <QList>
#include <QSizeF>
#include <Qt>
#include <array>

class QCPAxisRect;
class QCPLegend;

namespace varelix {

class Figure;

// The candidate positions in the order they are tried: upper right, upper left, lower left,
// lower right, centre left, centre right, lower centre, upper centre, centre.
const std::array<Qt::Alignment, 9>& legend_candidates();

// Puts `legend` into the inset layout of `rect` (when it is not there yet) at `alignment`.
void place_legend(QCPAxisRect* rect, QCPLegend* legend, Qt::Alignment alignment);

// The candidate at which the legend box covers the fewest data points of the visible graphs
// of `rect` (on any of its axes); ties go to the earlier candidate. Lays the figure out at its
// own size first, so the axes' ranges must already be set.
Qt::Alignment best_legend_alignment(Figure* fig, QCPAxisRect* rect, QCPLegend* legend);

// place_legend at best_legend_alignment.
void place_legend_best(Figure* fig, QCPAxisRect* rect, QCPLegend* legend);

// How much wider and taller, in inches, the figure should be for every visible legend to lie
// inside its plot area (off its border) without overlapping another legend of that area, with
// the figure laid out at its own size. Estimated as if each plot area grew in proportion to the
// figure, which overstates a little (labels and margins keep their size). {0, 0} when they fit.
QSizeF legend_growth_inches(Figure* fig);

}  // namespace varelix
