// PCA of 2,000 spectra x 2,048 points: the decomposition (standardisation off and on) and the
// writing of the model archive, plots apart. numpy's linalg.svd on the same matrix (Debian's
// python3-numpy on OpenBLAS): bench/pca_numpy_timing.py.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "core/analysis/pca.h"

namespace {

using namespace varelix;

constexpr int kSpectra = 2000;
constexpr int kPoints = 2048;

// The same matrix as the Python script builds: smooth structure plus a deterministic ripple.
const Eigen::MatrixXd& matrix() {
    static const Eigen::MatrixXd m = [] {
        Eigen::MatrixXd a(kSpectra, kPoints);
        for (int i = 0; i < kSpectra; ++i)
            for (int j = 0; j < kPoints; ++j)
                a(i, j) = std::sin(0.001 * (i + 1) * (j + 1)) +
                          static_cast<double>((static_cast<long long>(i) * 7919 + static_cast<long long>(j) * 104729) % 1000) / 1000.0;
        return a;
    }();
    return m;
}

void BM_PcaDecomposition(benchmark::State& state) {
    const bool scaled = state.range(0) != 0;
    for (auto _ : state) {
        PcaModel m = compute_pca(matrix(), 10, scaled);
        benchmark::DoNotOptimize(m.scores.data());
    }
}
BENCHMARK(BM_PcaDecomposition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PcaArchive(benchmark::State& state) {
    PcaModel m = compute_pca(matrix(), 10, false);
    m.x_common.values.resize(kPoints);
    for (int j = 0; j < kPoints; ++j) m.x_common.values[static_cast<std::size_t>(j)] = 100.0 + 0.5 * j;
    for (int i = 0; i < kSpectra; ++i) m.col_names.push_back("spectrum_" + std::to_string(i));
    const auto path = std::filesystem::temp_directory_path() / "varelix_bench_pca_model.npz";
    for (auto _ : state) save_pca_model_npz(m, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_PcaArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
