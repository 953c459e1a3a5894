#pragma once
// The drawings of the spreadsheet plot window (and of varelix-cli scatter): a scatter of two
// columns, optionally coloured by a third through a colormap with a colour bar, and the plot of
// a clustering, one series per cluster label.
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace varelix {

class Figure;
class PlotConfig;

// The figure of the window: 6 x 5 inches at 100 dpi.
inline constexpr double kSpreadsheetFigureWidth = 6.0;
inline constexpr double kSpreadsheetFigureHeight = 5.0;

struct ScatterStyle {
    std::optional<double> label_pt;  // axis labels; nullopt: the default size
    std::optional<double> tick_pt;   // tick labels
    bool grid = false;
};

// "Grid visibility" (off when absent), "Axis label size" and "Tick label size" (both required).
// Throws varelix::Error naming the file and the setting.
ScatterStyle scatter_style(const PlotConfig& config);

struct ScatterRequest {
    std::vector<double> x, y;  // one per row; a row with NaN in either is not drawn
    // Colour values, one per row (NaN: the point is not drawn); empty: a plain scatter in the
    // first colour of the default cycle.
    std::vector<double> color;
    std::string colormap = "viridis";  // a registry name (plot/colormaps.h)
    QString x_label, y_label, title;   // label markup; an empty title draws none
    QString color_label;               // the colour bar's label
};

// Clears the figure and draws the scatter (markers of 36 pt² area, colours scaled from the
// smallest to the largest colour value) with a colour bar right of the plot area when coloured.
// Throws varelix::Error for an unknown colormap, before the figure is touched.
void draw_scatter(Figure* fig, const ScatterRequest& request, const ScatterStyle& style);

struct ClusterPlotRequest {
    std::vector<double> x, y;      // one per row; NaN not drawn
    std::vector<double> labels;    // cluster_id per row; NaN: the row has no label
    QString x_label, y_label, title;
};

// Clears the figure and draws one series per distinct label in ascending order (markers of
// 25 pt² area in the default colour cycle, legend "Noise (-1)" for -1, else "Cluster {id}"),
// then, when some rows have no label, an "Unclustered" series of crosses; the grid at opacity
// 0.3 and a legend titled "cluster_id" at 9 pt in the best place. Default font sizes.
void draw_cluster_plot(Figure* fig, const ClusterPlotRequest& request);

}  // namespace varelix
