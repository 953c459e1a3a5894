#pragma once
// Pieces the clustering algorithms share: numpy's legacy random stream (so that a seeded run
// draws what scikit-learn draws), a k-d tree over the points, the k-means engine used by
// k-means itself, the Gaussian mixture's initialisation and the spectral embedding, and the
// parameter readers with their refusals.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/clustering.h"

namespace varelix::cluster_detail {

// numpy.random.RandomState(seed): MT19937 seeded by init_genrand (which std::mt19937's seeding
// is), randint by masked rejection, random_sample from 53 bits of two draws.
class NumpyRandom {
public:
    explicit NumpyRandom(std::uint32_t seed) : mt_(seed) {}
    // randint(n): uniform on 0 .. n-1, n >= 1.
    std::uint32_t randint(std::uint32_t n);
    // random_sample(): uniform on [0, 1).
    double uniform();

private:
    std::mt19937 mt_;
};

// Exact-radius and k-nearest searches over the rows of a point matrix (squared Euclidean
// distances). The matrix must outlive the tree.
class KdTree {
public:
    explicit KdTree(const PointMatrix& points);
    ~KdTree();
    KdTree(const KdTree&) = delete;
    KdTree& operator=(const KdTree&) = delete;

    // Indices of the points whose squared distance to `query` is <= r2, ascending when
    // `sorted` (else in the tree's order).
    void radius(const double* query, double r2, std::vector<std::uint32_t>& out, bool sorted = true) const;
    // The k nearest points to `query` (the point itself included when it is one), nearest
    // first: indices and squared distances.
    void nearest(const double* query, std::size_t k, std::vector<std::uint32_t>& idx,
                 std::vector<double>& d2) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct KMeansResult {
    std::vector<int> labels;
    PointMatrix centers;  // in the coordinates of the input
    double inertia = 0.0;
};

// scikit-learn's KMeans (Lloyd, k-means++ seeding with 2 + trunc(ln k) local trials): n_init
// seedings drawn in turn from `rng`, each refined until the labels stop changing, the squared
// centre shift falls to tol times the mean feature variance, or max_iter iterations; the run
// of lowest inertia is kept. 1 <= k <= number of points. The refinements run on the pool; the
// result does not depend on the thread count.
KMeansResult kmeans_fit(const PointMatrix& points, int k, int n_init, NumpyRandom& rng, const ClusterRun& run,
                        int max_iter = 300, double tol = 1e-4);

// ---- Parameter readers ----------------------------------------------------------------------

// An integer parameter (key, else positional, else `fallback`) refused outside [lo, hi] with
// "{name} must be at least {lo} (got {v})" / "{name} must be at most the number of points ({n})"
// when `hi_is_points`, else "... at most {hi} ...".
std::int64_t count_param(const ParamMap& params, std::string_view name, std::string_view positional,
                         std::int64_t fallback, std::int64_t lo, std::int64_t hi, bool hi_is_points);

// `random_state`: an integer seed 0 .. 2^32 - 1, default 0.
std::uint32_t seed_param(const ParamMap& params);

// parallel_for with the run's threads, progress and cancel flag; throws ClusterCancelled when
// the run was cancelled.
void run_parallel(std::size_t n, const std::function<void(std::size_t index, std::size_t worker)>& body,
                  const ClusterRun& run);

// Refuses clusterings of zero points and points with a non-finite coordinate.
void check_points(const PointMatrix& points);

}  // namespace varelix::cluster_detail
