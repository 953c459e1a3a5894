// Speed of 1D maps: loading a folder of 2,000 spectra of 1,024 points (the series loader with
// the Potential axis type, every file through the Generic_TXT profile), and fitting one
// Lorentzian on a straight line to each of 2,000 such spectra; both on one worker and on all.
// Counters: spectra per second. Files and configuration live in a temporary folder made once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/model/component.h"
#include "core/processing/processing.h"

namespace fs = std::filesystem;
using namespace varelix;

namespace {

constexpr int kSpectra = 2000;
constexpr int kPoints = 1024;

// The spectrum of row r: a Lorentzian (area 20000, fwhm 8) whose centre drifts with r, on the
// line 0.25 x + 150, with a little deterministic noise; x = 400 + 0.25 i.
double value(int r, int i)
{
    const double x = 400 + 0.25 * i, c = 500 + 0.01 * r, fwhm = 8;
    const double noise = ((static_cast<long long>(r) * 7919 + i * 104729) % 1000 - 500) * 0.004;
    return 20000 * 2 / (M_PI * fwhm) / (1 + 4 * (x - c) * (x - c) / (fwhm * fwhm)) + 0.25 * x + 150 + noise;
}

class Folder {
public:
    static Folder& get()
    {
        static Folder f;
        return f;
    }
    const fs::path& spectra() const { return spectra_; }

private:
    fs::path root_, spectra_;

    Folder()
    {
        root_ = fs::temp_directory_path() / ("varelix_bench_map1d_" + std::to_string(::getpid()));
        spectra_ = root_ / "series";
        fs::create_directories(spectra_);
        ::setenv("APPDATA", root_.c_str(), 1);
        ensure_user_config();
        Loading::set_config_paths();
        char line[64];
        for (int r = 0; r < kSpectra; ++r) {
            std::string text;
            for (int i = 0; i < kPoints; ++i) {
                std::snprintf(line, sizeof line, "%.2f\t%.4f\n", 400 + 0.25 * i, value(r, i));
                text += line;
            }
            std::ofstream(spectra_ / ("s_" + std::to_string(r) + "mV.txt"), std::ios::binary)
                .write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
};

SeriesTable series()
{
    SeriesTable t;
    t.key_name = "Potential";
    for (int i = 0; i < kPoints; ++i) t.shifts.push_back(400 + 0.25 * i);
    for (int r = 0; r < kSpectra; ++r) {
        t.keys.push_back(r);
        for (int i = 0; i < kPoints; ++i) t.values.push_back(value(r, i));
    }
    return t;
}

std::vector<Component> model()
{
    const double inf = std::numeric_limits<double>::infinity();
    Component peak;
    peak.model_name = "Lorentzian";
    peak.label = "Peak";
    peak.set_param("intensity", 15000);
    peak.set_param("center", 505);
    peak.set_param("fwhm", 10);
    peak.set_bounds("intensity", {0.0, inf});
    peak.set_bounds("center", {450.0, 550.0});
    peak.set_bounds("fwhm", {1.0, 50.0});
    Component line;
    line.model_name = "Linear";
    line.label = "Base";
    line.set_param("slope", 0);
    line.set_param("intercept", 200);
    line.set_bounds("slope", {std::nullopt, std::nullopt});
    line.set_bounds("intercept", {std::nullopt, std::nullopt});
    return {peak, line};
}

void BM_Load1D(benchmark::State& state)
{
    const fs::path folder = Folder::get().spectra();
    SeriesLoadOptions quiet;
    quiet.note = [](const std::string&) {};
    quiet.run.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        auto t = Loading::load_1D(folder, "Generic_TXT", "Potential", quiet);
        if (!t || t->rows() != static_cast<std::size_t>(kSpectra)) state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(t->values.data());
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSpectra,
                                                     benchmark::Counter::kIsRate);
}

void BM_Fit1D(benchmark::State& state)
{
    static const SeriesTable t = series();
    static const std::vector<Component> m = model();
    ParallelOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        auto result = Processing::compute_1d_fit(t, m, std::nullopt, std::nullopt, options);
        if (!result || result->row_count() != static_cast<std::size_t>(kSpectra)) state.SkipWithError("a row failed");
        benchmark::DoNotOptimize(result);
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSpectra,
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

// 1: one worker; 0: one per core.
BENCHMARK(BM_Load1D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fit1D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
