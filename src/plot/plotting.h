#pragma once
// The drawings of the application: functions of their inputs that draw into a Figure.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/data/series_table.h"
#include "core/data/spectrum.h"
#include "core/processing/map_1d.h"
#include "core/processing/map_2d.h"

class QCPAxisRect;

class QCPAxisRect;

namespace varelix {

class Figure;
struct Component;

// Kinds of box a drawing may ask its caller to show. The plot layer shows no boxes itself:
// the window passes a function that forwards to its dialogs.
enum class MessageKind { Info, Warning, Error };
using MessageFn = std::function<void(MessageKind kind, const QString& title, const QString& text)>;

// The settings of the two 1D map drawings with the scan axis's caption (label markup).
struct Series1DPlot : Series1DSettings {
    QString axis_label;
};

// What a 1D map drawing returns: its new plot area and the table it drew (cut, corrected).
struct Series1DDrawn {
    QCPAxisRect* ax = nullptr;
    SeriesTable kept;
};

class Plotting {
public:
    // plot_config.json in the user's configuration folder; read anew at every redraw.
    static std::filesystem::path PLOT_CONFIG_FILE;
    // Sets PLOT_CONFIG_FILE from File_utils::user_config_path("plot_config.json").
    static void set_config_paths();

    // Copies the figure to the system clipboard as a 300-dpi image. Prints the outcome on
    // standard output; with `show_message` also shows it through `show` (an info box on
    // success or without a figure, an error box on failure). Returns true on success.
    static bool copy_figure_to_clipboard(Figure* fig, bool show_message, const MessageFn& show);

    // The figure as a device-independent bitmap: a 300-dpi tight render on white, as 24-bit
    // RGB, BMP-encoded with the 14-byte file header removed (BITMAPINFOHEADER + pixel rows).
    // Throws varelix::Error when the figure cannot be encoded.
    static QByteArray figure_dib(Figure* fig);

    // The figure the main window starts with: one plot area titled "Spectrum" with the
    // configured axis labels ("X axis label" / "Y axis label"; null or absent gives
    // "Raman shift (cm$^{-1}$)" / "Intensity (arb. u.)").
    static void draw_initial_figure(Figure* fig, const Json& plot_config);

    // A plain line plot of the displayed spectrum (and the compare spectrum when given).
    static void plot_spectrum_plain(Figure* fig, const Spectrum& display, const std::string& filename,
                                    const Spectrum* compare, const std::string& compare_filename);

    // The full redraw of the main figure from the workspace. Reads PLOT_CONFIG_FILE; checks
    // every input before touching the figure, so on a failure (unreadable file, required key
    // missing, empty spectrum, unknown shape, bad colour) it throws varelix::Error and the
    // previous drawing stays.
    static void update_plot(Figure* fig, const Spectrum& data, const std::string& filename,
                            const std::vector<Component>& components, const Spectrum* filtered,
                            const Spectrum* compare, const std::string& compare_filename,
                            bool model_state, const Spectrum* filtered_compare);

    // ---- 1D maps (plot/map_1d.cpp) ------------------------------------------------------------
    // Both read PLOT_CONFIG_FILE, check every input and only then clear the figure of `ax`
    // (colour bars included) and draw into one new plot area filling it; on a failure they
    // throw varelix::Error and the figure stays as it was. Empty kept tables, an unknown
    // colormap or interpolation name and a missing or broken plot configuration fail.

    // Stacked lines: the columns with low <= shift <= high and rows with low <= scan <= high,
    // the ranges clamped to the data; then the correction. Row i (ascending scan) is lifted by
    // i * offset_percent / 100 * (kept maximum), downward for "descending", coloured at its
    // scan value's place in the kept scan range, with a colour bar of the scan axis.
    static Series1DDrawn plot_1d_overlay(QCPAxisRect* ax, const SeriesTable& df, const Series1DPlot& settings);

    // The heat map: columns with lower_shift < shift <= upper_shift (the lower end excluded),
    // rows with lower_index <= scan <= upper_index, not clamped; the correction; drawn as an
    // image spanning exactly the four given values (first row at lower_index, first column at
    // lower_shift, or at upper_shift when the columns run falling, so each column stands over
    // its shift; equal bands whatever the spacing), colours linear between the kept minimum
    // and maximum, y axis inverted for "descending", with an intensity colour bar.
    static Series1DDrawn plot_1D_map(QCPAxisRect* ax, const SeriesTable& df, const Series1DPlot& settings);

    // The straight background of one row (see core/processing/map_1d.h).
    static std::vector<double> lin_bcg(const std::vector<double>& shifts, const std::vector<double>& row);

    // A switch of plot_config.json: `def` when the key is absent (present with null is not
    // absent); a text is on when trimmed and lower-cased it is true/1/yes/on/visible; other
    // values are on when true, non-zero or a non-empty array/object.
    static bool get_bool(const Json& config, const std::string& key, bool def);

    // ---- 2D maps (plot/heatmap.cpp) ---------------------------------------------------------
    // The heat map of one per-pixel column (a MetricTable or PixelFitTable column): the cell
    // grid of heatmap_grid (core/processing/map_2d.h) with the pixel bounds of `bounds` and the
    // scale bounds, drawn with its first row at the bottom, stretched over the plot area, from
    // the first grid X - 0.5 to the last + 0.5 and likewise in Y, with the colormap `cmap_name`
    // (a registry name, "_r" reversed) and the interpolation `interp`; a vertical colour bar
    // labelled with the column's name; axes "X" and "Y". Every input is checked first: on a
    // failure it throws varelix::Error and the figure stays as it was. Otherwise the figure is
    // cleared and the new plot area, also the figure's main one, is returned.
    using HeatmapStyle = varelix::HeatmapStyle;
    static QCPAxisRect* plot_2d(Figure* fig, const PixelValues& values, const MapBounds& bounds,
                                const HeatmapStyle& style);
};

}  // namespace varelix
