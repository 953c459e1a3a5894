// The worker pool: the cost of one run over small bodies (hand-out and wake-up overhead), and
// the gain on per-spectrum work (Savitzky-Golay of 2,000 spectra of 1,600 points) on one
// thread against all cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "core/processing/filtering.h"

using varelix::Filtering;
using varelix::parallel_for;

namespace {

void BM_parallel_for_overhead(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> out(n);
    for (auto _ : state) {
        parallel_for(n, [&](std::size_t i, std::size_t) { out[i] = std::sqrt(static_cast<double>(i)); }, {.threads = 0});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_parallel_for_overhead)->Arg(16)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_filter_spectra(benchmark::State& state) {
    constexpr std::size_t kSpectra = 2000, kPoints = 1600;
    std::vector<double> x(kPoints);
    std::vector<std::vector<double>> ys(kSpectra, std::vector<double>(kPoints));
    for (std::size_t i = 0; i < kPoints; ++i) x[i] = 100.0 + static_cast<double>(i);
    for (std::size_t s = 0; s < kSpectra; ++s)
        for (std::size_t i = 0; i < kPoints; ++i) ys[s][i] = std::sin(0.01 * static_cast<double>(i * (s + 1)));
    std::vector<std::vector<double>> out(kSpectra);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        parallel_for(kSpectra, [&](std::size_t s, std::size_t) { out[s] = Filtering::savitzky_golay(x, ys[s], 11, 3); },
                     {.threads = threads});
        benchmark::DoNotOptimize(out.data());
    }
}
// 1: one thread; 0: all cores.
BENCHMARK(BM_filter_spectra)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
