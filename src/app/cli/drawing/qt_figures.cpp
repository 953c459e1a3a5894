// The images of app/cli/figures.h, drawn with the plot layer; linked into varelix-cli-draw only.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QString>

#include "app/cli/figures.h"
#include "core/base/error.h"
#include "core/io/spreadsheet.h"
#include "plot/colormaps.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/pca_plots.h"
#include "plot/plot_config.h"
#include "plot/plotting.h"
#include "plot/resample.h"
#include "plot/spreadsheet_plot.h"

namespace varelix::cli {

bool draws_in_this_process() { return true; }

namespace {

// Qt's own notes about the session (a missing runtime folder, an unsupported window feature of
// the offscreen platform) say nothing about the command's work, so only its errors reach stderr.
void qt_messages_to_stderr(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

struct FigureSession::App {
    int argc = 1;
    char arg0[12] = "varelix-cli";
    char* argv[2] = {arg0, nullptr};
    QApplication app{argc, argv};
};

FigureSession::FigureSession() {
    if (QCoreApplication::instance()) return;
    qInstallMessageHandler(qt_messages_to_stderr);
#ifndef _WIN32
    // A headless tool gains nothing from a display: offscreen rendering never opens a window,
    // cannot fail on an unreachable display, and does not depend on the screen's font dpi.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    app_ = std::make_unique<App>();
}

FigureSession::~FigureSession() = default;

void save_main_figure(const std::string& path, double dpi, double width_inches, double height_inches,
                      const FigureInputs& inputs) {
    MainFigureWriter(width_inches, height_inches).save(path, dpi, inputs);
}

struct MainFigureWriter::State {
    FigureSession session;
    Figure fig;
};

MainFigureWriter::MainFigureWriter(double width_inches, double height_inches) : state_(std::make_unique<State>()) {
    Plotting::set_config_paths();
    state_->fig.set_size_inches(width_inches, height_inches);
}

void MainFigureWriter::set_fast_png(bool fast) { state_->fig.set_fast_png(fast); }

MainFigureWriter::~MainFigureWriter() = default;

namespace {

void draw_main(Figure& fig, const FigureInputs& inputs) {
    if (!inputs.display) throw Error("There is no spectrum to draw.");
    static const std::vector<Component> no_model;
    Plotting::update_plot(&fig, *inputs.display, inputs.filename, inputs.components ? *inputs.components : no_model,
                          inputs.filtered, inputs.compare, inputs.compare_filename, true, nullptr);
}

}  // namespace

void MainFigureWriter::save(const std::string& path, double dpi, const FigureInputs& inputs) {
    draw_main(state_->fig, inputs);
    state_->fig.save(q(path), dpi);
}

bool MainFigureWriter::grow_to_fit_legend(const FigureInputs& inputs, double max_inches) {
    Figure& fig = state_->fig;
    // The estimate overstates what is missing, so a few rounds settle it; each draws anew
    // because the legend's place and the panels' spacing follow the figure's size.
    for (int round = 0; round < 8; ++round) {
        draw_main(fig, inputs);
        const QSizeF grow = legend_growth_inches(&fig);
        if (grow.width() <= 0 && grow.height() <= 0) return true;
        const QSizeF now = fig.size_inches();
        // Tenths of an inch, at least one, keep the sizes plain.
        const auto step = [](double need) { return need > 0 ? std::max(0.1, std::ceil(need * 10.0) / 10.0) : 0.0; };
        const double w = std::min(max_inches, now.width() + step(grow.width()));
        const double h = std::min(max_inches, now.height() + step(grow.height()));
        if (w <= now.width() && h <= now.height()) return false;
        fig.set_size_inches(w, h);
    }
    return legend_fits(inputs);
}

bool MainFigureWriter::legend_fits(const FigureInputs& inputs) {
    draw_main(state_->fig, inputs);
    const QSizeF grow = legend_growth_inches(&state_->fig);
    return grow.width() <= 0 && grow.height() <= 0;
}

bool is_colormap_name(const std::string& name) { return colormaps::has(name); }

bool is_interpolation_name(const std::string& name) { return resample::find_interpolation(name).has_value(); }

void save_2d_heatmap(const std::string& path, const PixelValues& values, const MapBounds& bounds,
                     const HeatmapStyle& style) {
    FigureSession session;
    Figure fig;
    fig.set_size_inches(6.0, 6.0);
    Plotting::plot_2d(&fig, values, bounds, style);
    fig.save(q(path), 300.0);
}

void save_1d_map_image(const std::string& path, const SeriesTable& series, const Series1DSettings& settings,
                       const std::string& axis_label, bool heatmap) {
    FigureSession session;
    Plotting::set_config_paths();
    Series1DPlot plot;
    static_cast<Series1DSettings&>(plot) = settings;
    plot.axis_label = q(axis_label);
    Figure fig;
    QCPAxisRect* rect = new QCPAxisRect(&fig);
    fig.plotLayout()->addElement(0, 0, rect);
    if (heatmap) Plotting::plot_1D_map(rect, series, plot);
    else Plotting::plot_1d_overlay(rect, series, plot);
    fig.save(q(path), 300);
}

void save_scatter(const std::string& path, const Table& sheet, const ScatterCall& call) {
    FigureSession session;
    if (call.colormap) colormaps::get(*call.colormap);  // an unknown name fails before anything is drawn
    Plotting::set_config_paths();
    const ScatterStyle style = scatter_style(PlotConfig(Plotting::PLOT_CONFIG_FILE));
    ScatterRequest request;
    request.x = plot_column(sheet, call.x);
    request.y = plot_column(sheet, call.y);
    if (call.color) request.color = plot_column(sheet, *call.color);
    if (call.colormap) request.colormap = *call.colormap;
    const auto text_or = [](const std::optional<std::string>& t, const std::string& fallback) {
        return q(t && !t->empty() ? *t : fallback);
    };
    request.x_label = text_or(call.x_label, call.x);
    request.y_label = text_or(call.y_label, call.y);
    request.title = text_or(call.title, "");
    if (call.color) request.color_label = text_or(call.color_label, *call.color);
    Figure fig;
    fig.set_size_inches(kSpreadsheetFigureWidth, kSpreadsheetFigureHeight);
    draw_scatter(&fig, request, style);
    fig.save(q(path), Figure::kDefaultDpi);
}

std::unique_ptr<PcaFigureWriter> pca_image_writer() { return std::make_unique<PcaImageWriter>(); }

}  // namespace varelix::cli
