// Clustering times at the sizes users meet in large sheets: k-means on 100,000 points, DBSCAN on
// 20,000, agglomerative (ward) on 5,000, a Gaussian mixture on 50,000, each with the window's
// template parameters on standardised points. The points are four Gaussian blobs drawn from a
// 64-bit LCG with Box-Muller, so that tools/reference/cluster_timing.py times scikit-learn on
// exactly the same points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/analysis/clustering.h"

namespace {

using namespace varelix;

PointMatrix blobs(Eigen::Index n) {
    std::uint64_t state = 20240611;
    const auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    const double centres[4][2] = {{0, 0}, {6, 1}, {2, 7}, {8, 8}};
    PointMatrix p(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double u1 = 1.0 - uniform(), u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        p(i, 0) = centres[i % 4][0] + 1.2 * r * std::cos(2.0 * std::numbers::pi * u2);
        p(i, 1) = centres[i % 4][1] + 1.2 * r * std::sin(2.0 * std::numbers::pi * u2);
    }
    standardize_columns(p);
    return p;
}

void run(benchmark::State& state, Eigen::Index n, const char* algo, const char* params) {
    const PointMatrix p = blobs(n);
    const ParamMap map = parse_cluster_params(params);
    for (auto _ : state) benchmark::DoNotOptimize(fit_predict_clusters(p, algo, map));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_kmeans_100000(benchmark::State& s) { run(s, 100000, "KMeans", "n_clusters=3"); }
void BM_dbscan_20000(benchmark::State& s) { run(s, 20000, "DBSCAN", "eps=0.25; min_samples=8"); }
void BM_agglomerative_ward_5000(benchmark::State& s) { run(s, 5000, "Agglomerative", "n_clusters=4; linkage=ward"); }
void BM_gmm_full_50000(benchmark::State& s) { run(s, 50000, "GMM", "n_components=3; covariance_type=full"); }

BENCHMARK(BM_kmeans_100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dbscan_20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_agglomerative_ward_5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gmm_full_50000)->Unit(benchmark::kMillisecond);

}  // namespace
