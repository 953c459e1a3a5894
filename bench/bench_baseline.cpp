// Speed of the fitted baselines and spike removal on 10,000 and 100,000 points (goal: ALS and
// arPLS in milliseconds; bench/baseline_scipy.py compares the whole varelix-cli baseline
// process with scipy's spsolve loop on the same data).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/processing/baseline.h"
#include "core/processing/despike.h"

using varelix::Baseline;
using varelix::Despike;

namespace {

struct Data {
    std::vector<double> x, y;
};

// Three peaks on a broad fluorescence hump with noise, as bench/baseline_scipy.py builds it.
const Data& data(std::size_t n) {
    static Data d;
    if (d.x.size() != n) {
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 3.0);
        d.x.resize(n);
        d.y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n - 1);
            d.x[i] = 100.0 + 3400.0 * t;
            double y = 2000.0 * std::exp(-std::pow((t - 0.4) / 0.35, 2)) + 300.0 * t;
            for (double c : {0.2, 0.5, 0.8}) y += 800.0 * std::exp(-std::pow((t - c) / 0.002, 2));
            d.y[i] = y + noise(gen);
        }
    }
    return d;
}

void BM_als(benchmark::State& state) {
    const Data& d = data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Baseline::als(d.y, 1e7, 0.01, 10));
}
BENCHMARK(BM_als)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_arpls(benchmark::State& state) {
    const Data& d = data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Baseline::arpls(d.y, 1e7, 1e-6, 100));
}
BENCHMARK(BM_arpls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_polynomial(benchmark::State& state) {
    const Data& d = data(100000);
    for (auto _ : state) benchmark::DoNotOptimize(Baseline::polynomial(d.x, d.y, 5, 100));
}
BENCHMARK(BM_polynomial)->Unit(benchmark::kMillisecond);

void BM_rubberband(benchmark::State& state) {
    const Data& d = data(100000);
    for (auto _ : state) benchmark::DoNotOptimize(Baseline::rubberband(d.x, d.y, 500.0));
}
BENCHMARK(BM_rubberband)->Unit(benchmark::kMillisecond);

void BM_despike(benchmark::State& state) {
    const Data& d = data(100000);
    for (auto _ : state) benchmark::DoNotOptimize(Despike::remove_spikes(d.y, 7.0, 3));
}
BENCHMARK(BM_despike)->Unit(benchmark::kMillisecond);

}  // namespace
