// Speed and memory of the 2D maps: reading a 10,000-pixel WITec export (about 140 MB) in MB/s,
// the per-pixel fit of bench/map2d_model.json (a Lorentzian on a straight line) to its 100 x 100
// pixels of 1,024 points on one thread and on every core in spectra per second, and the metric
// table of a map of 1,000,000 pixels x 512 shifts held in memory (set VARELIX_BENCH_PIXELS to
// run it smaller). bench/map2d_scipy.py measures pandas and scipy on the same data; when its
// DIR/fit_reference.csv is there, the fit benchmark reports the largest relative difference of
// the fitted values from scipy's (counter max_rel_diff).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/io/loading.h"
#include "core/model/model_file.h"
#include "core/processing/processing.h"
#include "map2d_data.h"

namespace fs = std::filesystem;
using varelix::Loading;
using varelix::MapTable;
using varelix::Processing;

namespace {

// The folder of the benchmark's files: VARELIX_BENCH_DIR when set (the scipy script reads the
// same files there), else a temporary folder removed at the end.
class Files {
public:
    static Files& get() {
        static Files f;
        return f;
    }
    const fs::path& witec_10k() {
        if (witec_.empty()) {
            witec_ = dir_ / "witec_100x100_1024.txt";
            if (!fs::exists(witec_)) map2d_bench::write_witec(witec_.string(), 100, 1024);
        }
        return witec_;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_, witec_;
    bool owned_ = false;
    Files() {
        if (const char* d = std::getenv("VARELIX_BENCH_DIR")) {
            dir_ = d;
        } else {
            dir_ = fs::temp_directory_path() / ("varelix_bench_map2d_" + std::to_string(::getpid()));
            owned_ = true;
        }
        fs::create_directories(dir_);
    }
    ~Files() {
        std::error_code ec;
        if (owned_) fs::remove_all(dir_, ec);
    }
};

void BM_ReadWitec10k(benchmark::State& state) {
    const fs::path& path = Files::get().witec_10k();
    const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
    std::ostringstream diag;
    for (auto _ : state) {
        diag.str("");
        auto m = Loading::load_witec_map(path, diag);
        benchmark::DoNotOptimize(m.table.values().data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadWitec10k)->Unit(benchmark::kMillisecond);

// The 10,000-pixel map as read, once.
const MapTable& map_10k() {
    static const MapTable m = [] {
        std::ostringstream diag;
        return Loading::load_witec_map(Files::get().witec_10k(), diag).table;
    }();
    return m;
}

// The largest |ours - scipy| / |scipy| over every fitted value, or -1 without the reference.
double max_rel_diff(const varelix::PixelFitTable& t) {
    std::ifstream in(Files::get().dir() / "fit_reference.csv");
    if (!in) return -1.0;
    std::string line;
    std::getline(in, line);
    std::map<std::pair<long, long>, std::vector<double>> ref;
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) v.push_back(std::stod(cell));
        ref[{static_cast<long>(v[0]), static_cast<long>(v[1])}] = std::vector<double>(v.begin() + 2, v.end());
    }
    double worst = 0.0;
    for (std::size_t r = 0; r < t.size(); ++r) {
        const auto it = ref.find({static_cast<long>(t.pixels[r].x), static_cast<long>(t.pixels[r].y)});
        if (it == ref.end()) return std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < t.columns.size(); ++k) {
            const double a = t.values[r * t.columns.size() + k], b = it->second[k];
            worst = std::max(worst, std::abs(a - b) / std::max(std::abs(b), 1e-300));
        }
    }
    return worst;
}

void BM_PixelFit10k(benchmark::State& state) {
    const MapTable& map = map_10k();
    const auto model = varelix::load_model_file(fs::path(VARELIX_BENCH_SOURCE_DIR) / "map2d_model.json");
    varelix::MapRunOptions o;
    o.threads = static_cast<unsigned>(state.range(0));
    const bool quality = state.range(1) != 0;
    std::optional<varelix::PixelFitTable> t;
    for (auto _ : state) {
        t = Processing::compute_2d_fit(map, model, std::nullopt, std::nullopt, o,
                                       quality ? varelix::MapFitContent::with_quality : varelix::MapFitContent::values);
        benchmark::DoNotOptimize(t->values.data());
    }
    state.counters["spectra_per_s"] =
        benchmark::Counter(static_cast<double>(map.pixels()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["fitted"] = static_cast<double>(t->fitted_count());
    // The reference holds the fitted values only.
    if (!quality) state.counters["max_rel_diff"] = max_rel_diff(*t);
}
// Threads (1: one thread; 0: every core) and quality columns (1: with the errors, R² and status).
BENCHMARK(BM_PixelFit10k)
    ->ArgNames({"threads", "quality"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A map built in memory: the MapTable's cells are its only large allocation.
MapTable big_map(std::size_t pixels, int rows) {
    std::vector<double> axis(rows), values(pixels * rows);
    for (int r = 0; r < rows; ++r) axis[r] = map2d_bench::axis_value(r, rows);
    std::vector<std::string> names;
    names.reserve(pixels);
    const std::size_t side = 1000;
    for (std::size_t p = 0; p < pixels; ++p) {
        names.push_back("(" + std::to_string(p % side) + "/" + std::to_string(p / side) + ")");
        map2d_bench::Noise noise{p + 1};
        for (int r = 0; r < rows; ++r) values[p * rows + r] = map2d_bench::intensity(static_cast<int>(p), axis[r], noise);
    }
    return MapTable(std::move(axis), std::move(names), std::move(values));
}

void BM_Metric1M(benchmark::State& state) {
    std::size_t pixels = 1'000'000;
    if (const char* n = std::getenv("VARELIX_BENCH_PIXELS")) pixels = std::strtoull(n, nullptr, 10);
    const int rows = 512;
    const MapTable map = big_map(pixels, rows);
    for (auto _ : state) {
        auto t = Processing::compute_2d_metric(map, 400.0, 700.0);
        benchmark::DoNotOptimize(t.rows.data());
    }
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["cell_MB"] = static_cast<double>(map.values().size_bytes()) / 1e6;
    state.counters["pixels_per_s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Metric1M)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
