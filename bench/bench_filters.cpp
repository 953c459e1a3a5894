// Speed of the four smoothing filters on 100,000 points (goal: under 5 ms each for windows
// up to 101 on one core), plus wide-window cases that must stay far from quadratic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/processing/filtering.h"

using varelix::Filtering;

namespace {

struct Data {
    std::vector<double> x, y;
};

// Keeps one data set at a time: a call with another n overwrites it in place, so a reference from
// an earlier call then shows the new points. The fixed seed gives the same noise for the same n.
const Data& data(std::size_t n) {
    static Data d;
    if (d.x.size() != n) {
        std::mt19937 gen(42);
        std::normal_distribution<double> noise(0.0, 5.0);
        d.x.resize(n);
        d.y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            d.x[i] = 100.0 + 0.25 * static_cast<double>(i);
            // The peak sits at x = 9000, which is i = (9000 - 100) / 0.25 = 35,600, and falls to
            // 1/e within 160 points. A 10,007-point set ends at x = 2601.5, so it holds only the
            // flat 50 and noise.
            d.y[i] = 1000.0 * std::exp(-std::pow((d.x[i] - 9000.0) / 40.0, 2)) + 50.0 + noise(gen);
        }
    }
    return d;
}

void BM_savitzky_golay(benchmark::State& state) {
    const Data& d = data(100000);
    const double window = static_cast<double>(state.range(0));
    const double order = static_cast<double>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(Filtering::savitzky_golay(d.x, d.y, window, order));
}
// Each pair is window, then polynomial order.
BENCHMARK(BM_savitzky_golay)->Args({11, 3})->Args({51, 4})->Args({101, 3})->Args({101, 10})->Args({2001, 6})
    ->Unit(benchmark::kMillisecond);

void BM_moving_average(benchmark::State& state) {
    const Data& d = data(100000);
    const double window = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Filtering::moving_average(d.x, d.y, window));
}
// The last window, 100,001, is one point longer than the data.
BENCHMARK(BM_moving_average)->Arg(11)->Arg(101)->Arg(100001)->Unit(benchmark::kMillisecond);

void BM_median_filter(benchmark::State& state) {
    const Data& d = data(100000);
    const double window = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Filtering::median_filter(d.x, d.y, window));
}
// The last window is half as long again as the data.
BENCHMARK(BM_median_filter)->Arg(11)->Arg(51)->Arg(101)->Arg(5001)->Arg(150001)->Unit(benchmark::kMillisecond);

void BM_fft_lowpass(benchmark::State& state) {
    // Built before the timed loop, so regenerating for a new length is not measured.
    const Data& d = data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Filtering::fft_lowpass(d.x, d.y, 0.2));
}
// 100,000 = 2^5 5^5, and the prime 100,003.
BENCHMARK(BM_fft_lowpass)->Arg(100000)->Arg(100003)->Arg(10007)->Arg(99991)->Unit(benchmark::kMillisecond);

}  // namespace
