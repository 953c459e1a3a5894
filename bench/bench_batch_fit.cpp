// The batch fit of a folder: 100 spectra of 1,340 points, each three Lorentzians on a line
// whose peaks drift from file to file, fitted in a chain (each fit from the last one's values)
// as Advanced > Batch analysis and varelix-cli batch-fit fit them. Seconds per file are given
// for the fit alone, for the image alone (drawing the figure and saving the PNG at 150 dpi, at
// varelix-cli's 6 x 4 inches and at the size of a maximised main window's figure), and for the
// whole run as varelix-cli draws it.
//
// The spectra are written to $TMPDIR/varelix_bench_batch_fit (or /tmp/...), where
// bench/batch_fit_scipy.py reads the same files to time scipy's curve_fit in the same chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/config/defaults.h"
#include "core/model/component.h"
#include "core/processing/batch.h"
#include "core/processing/batch_fit.h"
#include "plot/figure.h"
#include "plot/plotting.h"

namespace {

using namespace varelix;
namespace fs = std::filesystem;

constexpr std::size_t kFiles = 100;
constexpr std::size_t kPoints = 1340;

fs::path bench_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "varelix_bench_batch_fit";
}

double lorentzian(double x, double area, double center, double fwhm) {
    const double w = fwhm / 2;
    const double u = (x - center) / w;
    return area / (M_PI * w * (1 + u * u));
}

// The 100 spectra (s000.txt ... s099.txt), the start model and the profile that reads them.
struct Folder {
    fs::path dir = bench_folder();
    Json profile = parse_json(
        R"({"file_type": "txt", "separator": "\\s+", "sep_is_regex": true, "header": null, "x_col": 0, "y_col": 1})");
    std::vector<fs::path> files;
    std::vector<Component> model;

    Folder() {
        fs::create_directories(dir);
        std::mt19937_64 rng(4311);
        std::normal_distribution<double> noise(0.0, 3.0);
        for (std::size_t k = 0; k < kFiles; ++k) {
            const double shift = 4.0 * std::sin(0.21 * static_cast<double>(k));
            const double scale = 1.0 + 0.1 * std::cos(0.13 * static_cast<double>(k));
            std::string text;
            for (std::size_t i = 0; i < kPoints; ++i) {
                const double x = 100.0 + static_cast<double>(i);
                const double y = lorentzian(x, 5000 * scale, 400 + shift, 30) +
                                 lorentzian(x, 8000 * scale, 700 + shift, 45) +
                                 lorentzian(x, 3000 * scale, 760 + shift, 25) + 0.05 * x + 100 + noise(rng);
                text += num::shortest(x) + "\t" + num::shortest(y) + "\n";
            }
            char name[16];
            std::snprintf(name, sizeof name, "s%03zu.txt", k);
            write_file_atomic(dir / name, text);
            files.push_back(dir / name);
        }
        // As a user builds it: rough centres and widths, open areas, centres held near their peaks.
        const double inf = INFINITY;
        auto peak = [&](const char* label, double area, double center, double fwhm) {
            const double v[] = {area, center, fwhm};
            const BoundPair b[] = {{0.0, inf}, {center - 30, center + 30}, {1.0, 200.0}};
            return Component::make("Lorentzian", label, v, b);
        };
        model = {peak("P1", 4000, 395, 25), peak("P2", 7000, 705, 40), peak("P3", 3500, 765, 30)};
        const double line[] = {0.03, 80};
        const BoundPair open[] = {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}};
        model.push_back(Component::make("Linear", "Base", line, open));
    }
};

const Folder& folder() {
    static const Folder f;
    return f;
}

// The figure needs a Qt application; it draws offscreen, as varelix-cli does.
void ensure_qt() {
    static int argc = 1;
    static char arg0[] = "bench_batch_fit";
    static char* argv[] = {arg0, nullptr};
    static std::unique_ptr<QApplication> app;
    if (app) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = std::make_unique<QApplication>(argc, argv);
    static const fs::path config = bench_folder().parent_path() / "varelix_bench_plot_config.json";
    write_file_atomic(config, default_file_bytes(DEFAULT_PLOT_CONFIG()));
    Plotting::PLOT_CONFIG_FILE = config;
}

BatchFitInputs inputs(const fs::path& out) {
    BatchFitInputs in;
    in.profile = folder().profile;
    in.profile_name = "bench";
    in.workspace.components = folder().model;
    in.workspace.batch_xlim = XRange{100, 1439};
    in.files = folder().files;
    fs::remove_all(out);
    fs::create_directories(out);
    in.folder = create_batch_fit_folder(out);
    return in;
}

void per_file(benchmark::State& state, double files_per_iteration) {
    state.counters["s_per_file"] =
        benchmark::Counter(files_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The chain without images: reading, cutting and fitting 100 files.
void fit_only(benchmark::State& state) {
    const fs::path out = bench_folder() / "out_fit";
    std::size_t fitted = 0;
    for (auto _ : state) {
        const BatchFitRun run = batch_fit_files(inputs(out));
        fitted = run.fitted.size();
    }
    if (fitted != kFiles) state.SkipWithError("not every file was fitted");
    per_file(state, kFiles);
}

// One image: the main window's figure of a fitted file drawn and saved as PNG at 150 dpi.
void image_only(benchmark::State& state, double width_in, double height_in) {
    ensure_qt();
    const fs::path out = bench_folder() / "out_image";
    BatchFitRun run = batch_fit_files(inputs(out));
    const Workspace& ws = run.workspace;
    Figure fig;
    fig.set_size_inches(width_in, height_in);
    fig.set_fast_png(true);
    const QString path = QString::fromStdString(path_to_utf8(out / "image.png"));
    for (auto _ : state) {
        Plotting::update_plot(&fig, *ws.display_data, *ws.filename, ws.components, nullptr, nullptr, "", true, nullptr);
        fig.save(path, kBatchFitImageDpi);
    }
    per_file(state, 1);
}

// The whole run as varelix-cli batch-fit makes it: fits, images and the summary workbook.
void whole_run(benchmark::State& state) {
    ensure_qt();
    const fs::path out = bench_folder() / "out_run";
    Figure fig;
    fig.set_size_inches(6, 4);
    fig.set_fast_png(true);
    for (auto _ : state) {
        BatchFitInputs in = inputs(out);
        in.save_image = [&fig](const Workspace& ws, const fs::path& path) {
            Plotting::update_plot(&fig, *ws.display_data, *ws.filename, ws.components, nullptr, nullptr, "", true,
                                  nullptr);
            fig.save(QString::fromStdString(path_to_utf8(path)), kBatchFitImageDpi);
        };
        save_batch_fit_summary(batch_fit_files(in));
    }
    per_file(state, kFiles);
}

BENCHMARK(fit_only)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_only, cli_6x4in, 6.0, 4.0)->Unit(benchmark::kMillisecond);
// A maximised window on a 1920 x 1080 screen gives the figure about 1630 x 950 pixels.
BENCHMARK_CAPTURE(image_only, window_16x9in, 16.3, 9.5)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_run)->Unit(benchmark::kMillisecond);

}  // namespace
