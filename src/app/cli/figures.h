#pragma once
// The images the varelix-cli commands draw. Drawing needs Qt, and a process that loads Qt takes
// several times longer to start than one on the core alone, so varelix-cli links no Qt: these
// are defined in varelix-cli-draw (the same commands with the plot layer), and varelix-cli hands
// every call that draws to it before any work starts (main.cpp). Everything here throws
// varelix::Error when an image cannot be drawn or written.
#include <memory>
#include <optional>
#include <string>

#include "core/analysis/pca.h"
#include "core/data/series_table.h"
#include "core/data/spectrum.h"
#include "core/data/table.h"
#include "core/model/component.h"
#include "core/processing/map_1d.h"
#include "core/processing/map_2d.h"

namespace varelix::cli {

// True in varelix-cli-draw; false in varelix-cli, where nothing below may be called.
bool draws_in_this_process();

// The figure size of every image the commands draw unless told otherwise (varelix-cli plot's
// default), in inches.
inline constexpr double kFigureWidthInches = 6.0;
inline constexpr double kFigureHeightInches = 4.0;

// The QApplication that figures are drawn in, for the lifetime of the object; create it before
// the first Figure and let it outlive every Figure. Unless QT_QPA_PLATFORM is set it runs on the
// offscreen platform (outside Windows), so images come out the same with or without a display
// and no window ever opens. An application that exists already is used as it is.
class FigureSession {
public:
    FigureSession();
    ~FigureSession();
    FigureSession(const FigureSession&) = delete;
    FigureSession& operator=(const FigureSession&) = delete;

private:
    struct App;
    std::unique_ptr<App> app_;
};

// The main window's figure for a workspace: Plotting::update_plot (reading plot_config.json)
// into a width x height inch figure with the model drawn, saved by the path's extension (PNG
// at `dpi`, cropped tight). Opens a FigureSession when none is open.
struct FigureInputs {
    const Spectrum* display = nullptr;  // required
    std::string filename;
    const std::vector<Component>* components = nullptr;  // nullptr: no model
    const Spectrum* filtered = nullptr;
    const Spectrum* compare = nullptr;
    std::string compare_filename;
};
void save_main_figure(const std::string& path, double dpi, double width_inches, double height_inches,
                      const FigureInputs& inputs);

// save_main_figure for image after image (batch runs): one session and one figure of the given
// size serve every save.
class MainFigureWriter {
public:
    MainFigureWriter(double width_inches, double height_inches);
    ~MainFigureWriter();
    MainFigureWriter(const MainFigureWriter&) = delete;
    MainFigureWriter& operator=(const MainFigureWriter&) = delete;

    // Draws `inputs` and saves the figure at `path` as save_main_figure does.
    void save(const std::string& path, double dpi, const FigureInputs& inputs);
    // Draws `inputs` and enlarges the figure from its size, up to `max_inches` a side, until
    // every legend fits inside its plot area; the figure keeps the size reached. Returns whether
    // they fit.
    bool grow_to_fit_legend(const FigureInputs& inputs, double max_inches);
    // Draws `inputs` and tells whether every legend fits inside its plot area at the figure's size.
    bool legend_fits(const FigureInputs& inputs);
    // Figure::set_fast_png: PNG images written quickly, a little larger.
    void set_fast_png(bool fast);

private:
    struct State;  // the session and the figure
    std::unique_ptr<State> state_;
};

// Names of the colormap registry ("_r" for a reversed map) and of the heat maps' interpolations.
bool is_colormap_name(const std::string& name);
bool is_interpolation_name(const std::string& name);

// The 2D map window's heat map of one per-pixel column (Plotting::plot_2d): a 6 x 6 inch
// figure saved at 300 dpi, cropped tight.
void save_2d_heatmap(const std::string& path, const PixelValues& values, const MapBounds& bounds,
                     const HeatmapStyle& style);

// The 1D map window's heat map (Plotting::plot_1D_map, which needs all four ranges) or stacked
// lines (Plotting::plot_1d_overlay), with the scan axis captioned `axis_label` (label markup),
// saved at 300 dpi.
void save_1d_map_image(const std::string& path, const SeriesTable& series, const Series1DSettings& settings,
                       const std::string& axis_label, bool heatmap);

// The spreadsheet plot window's scatter of the columns `y` against `x` of `sheet`, coloured by
// `color` through `colormap` (default viridis; an unknown name fails before anything is drawn),
// with the grid and font sizes of plot_config.json; labels default to the column names, an
// empty one counting as not given. A 6 x 5 inch figure at 100 dpi, cropped tight.
struct ScatterCall {
    std::string x, y;
    std::optional<std::string> color, colormap, x_label, y_label, title, color_label;
};
void save_scatter(const std::string& path, const Table& sheet, const ScatterCall& call);

// The PCA window's images (scree, score and loading plots); needs a FigureSession.
std::unique_ptr<PcaFigureWriter> pca_image_writer();

}  // namespace varelix::cli
