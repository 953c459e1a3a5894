// app/cli/figures.h in varelix-cli, which links no Qt: main.cpp runs every call that draws in
// varelix-cli-draw, so reaching one of these means a command draws where main.cpp's table
// says it does not.
#include <string>

#include "app/cli/figures.h"
#include "core/base/error.h"

namespace varelix::cli {

namespace {

// Provides the drawing interface for a program that cannot draw: the drawing functions and the
// constructors pass a short subject to not_here, which throws an Error carrying it. Because
// not_here is marked noreturn, functions with a result can end in the call without a return
// statement.
[[noreturn]] void not_here(const char* what) {
    throw Error(std::string("varelix-cli cannot draw (") + what +
                "): this call should have run in varelix-cli-draw; please report it.");
}

}  // namespace

// Answers instead of throwing, so a caller can ask before it reaches for a figure.
bool draws_in_this_process() { return false; }

// Empty but required: the class holds its App through a std::unique_ptr, whose deleter needs the
// complete type where the constructor and destructor are defined.
struct FigureSession::App {};
FigureSession::FigureSession() { not_here("figure session"); }
FigureSession::~FigureSession() = default;

void save_main_figure(const std::string&, double, double, double, const FigureInputs&) { not_here("main figure"); }

// Complete for the same reason as App. The constructor throws, so no writer ever exists here and
// the member functions serve only to satisfy the linker.
struct MainFigureWriter::State {};
MainFigureWriter::MainFigureWriter(double, double) { not_here("main figure"); }
MainFigureWriter::~MainFigureWriter() = default;
void MainFigureWriter::save(const std::string&, double, const FigureInputs&) { not_here("main figure"); }
void MainFigureWriter::set_fast_png(bool) { not_here("main figure"); }
bool MainFigureWriter::grow_to_fit_legend(const FigureInputs&, double) { not_here("main figure"); }
bool MainFigureWriter::legend_fits(const FigureInputs&) { not_here("main figure"); }

// Throws because a plain false would read as "no such colormap" and blame the user's input.
bool is_colormap_name(const std::string&) { not_here("colormap names"); }
bool is_interpolation_name(const std::string&) { not_here("interpolation names"); }

void save_2d_heatmap(const std::string&, const PixelValues&, const MapBounds&, const HeatmapStyle&) {
    not_here("2D heat map");
}

void save_1d_map_image(const std::string&, const SeriesTable&, const Series1DSettings&, const std::string&, bool) {
    not_here("1D map image");
}

void save_scatter(const std::string&, const Table&, const ScatterCall&) { not_here("scatter"); }

std::unique_ptr<PcaFigureWriter> pca_image_writer() { not_here("PCA images"); }

}  // namespace varelix::cli
