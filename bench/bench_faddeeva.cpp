// Re w along one Voigt line (the Voigt profile's inner loop): 10,000 points over 3,000 cm-1,
// sigma 8 and gamma 6 (bench_model's Voigt), through each kernel this machine runs; "scalar"
// is libcerf point by point, what the Voigt shape used before. The "Core" cases put all
// 10,000 points within 6 sigma of the centre (|t| < 4.3), where the sums replace the
// continued fraction. The same lines in scipy: bench/faddeeva_scipy.py.
#include <benchmark/benchmark.h>

#include <numbers>
#include <string>
#include <vector>

#include "core/model/faddeeva.h"

namespace {

using namespace varelix;

void run_line(benchmark::State& state, const char* kernel, double from, double to) {
    constexpr int kPoints = 10000;
    std::vector<double> x(kPoints), out(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = from + (to - from) * i / (kPoints - 1);
    const double sigma = 8.0, gamma = 6.0, center = 1600.0;
    const double scale = sigma * std::numbers::sqrt2;
    if (!re_faddeeva_line_using(kernel, x.data(), x.size(), center, scale, gamma / scale,
                                out.data())) {
        state.SkipWithError((std::string(kernel) + " cannot run here").c_str());
        return;
    }
    for (auto _ : state) {
        re_faddeeva_line_using(kernel, x.data(), x.size(), center, scale, gamma / scale,
                               out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_FaddeevaLine10kPoints(benchmark::State& state, const char* kernel) {
    run_line(state, kernel, 100.0, 3100.0);
}

void BM_FaddeevaCore10kPoints(benchmark::State& state, const char* kernel) {
    run_line(state, kernel, 1600.0 - 48.0, 1600.0 + 48.0);
}
BENCHMARK_CAPTURE(BM_FaddeevaLine10kPoints, scalar, "scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaLine10kPoints, sse2, "sse2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaLine10kPoints, avx2, "avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaLine10kPoints, avx512, "avx512")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaCore10kPoints, scalar, "scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaCore10kPoints, sse2, "sse2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaCore10kPoints, avx2, "avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaddeevaCore10kPoints, avx512, "avx512")->Unit(benchmark::kMicrosecond);

}  // namespace
