#pragma once
// Building blocks the drawings share: plot areas, lines, labels, legends and axis limits in
// one look (DejaVu Sans, 10 pt labels, 12 pt titles, 1.5 px lines, 5 % autoscale margins).
#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include <qcustomplot.h>

namespace varelix {
class Figure;
}

namespace varelix::draw {

inline constexpr double kLabelPt = 10.0;
inline constexpr double kTickPt = 10.0;
inline constexpr double kTitlePt = 12.0;
inline constexpr double kLineWidth = 1.5;
inline constexpr double kMargin = 0.05;  // autoscale margin, a fraction of the data span

QFont font(double point_size);

// A plot area in the style of the drawings: box outline, ticks on the bottom and left axes,
// no grid, fonts at the defaults. Not yet placed in a layout.
QCPAxisRect* new_axis_rect(Figure* fig);

// Makes the right axis a twin y axis with its own ticks and labels.
void enable_twin_y(QCPAxisRect* rect);

// A text element (title) in the default title font.
QCPTextElement* new_title(Figure* fig, const QString& text);

// Sets an axis label, rendering the label markup; a size when given.
void set_label(QCPAxis* axis, const QString& markup_text, std::optional<double> point_size = {});
void set_tick_size(QCPAxis* axis, std::optional<double> point_size);

struct LineStyle {
    QColor color = Qt::blue;
    Qt::PenStyle pen = Qt::SolidLine;
    double alpha = 1.0;
    double width = kLineWidth;
};

// A line graph of x against y on the given axes, named by `label` with its markup rendered.
// NaN points leave a gap; points are joined in the given (the file's row) order, also where
// x does not rise.
QCPGraph* add_line(QCPAxis* key, QCPAxis* value, const std::vector<double>& x, const std::vector<double>& y,
                   const LineStyle& style, const QString& label);

// A legend in the plot area with the usual frame, listing `graphs` (those whose name is
// empty or starts with an underscore are left out). Returns nullptr when none is listed.
QCPLegend* add_legend(QCPAxisRect* rect, const QList<QCPGraph*>& graphs, std::optional<double> point_size);

// Data span of the graphs on `axis` (key or value side), NaN/inf ignored; nullopt when empty.
std::optional<QCPRange> data_span(QCPAxis* axis);
// The span widened by kMargin on both sides; a span of zero width is opened around its value.
QCPRange with_margins(QCPRange span);
// Sets `axis` to its data span with margins (left alone when it has no data).
void autoscale(QCPAxis* axis);

void set_grid(QCPAxisRect* rect, bool on);

}  // namespace varelix::draw
