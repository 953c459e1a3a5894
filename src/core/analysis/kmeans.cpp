// k-means as scikit-learn runs it: the data centred, k-means++ seeding with greedy local
// trials, Lloyd iterations, empty clusters re-seeded at the points farthest from their centres.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/analysis/cluster_support.h"

namespace varelix {
namespace cluster_detail {
namespace {

double sq_dist(const PointMatrix& a, Eigen::Index i, const PointMatrix& b, Eigen::Index j) {
    return (a.row(i) - b.row(j)).squaredNorm();
}

// Draws each further centre with a probability proportional to the squared distance from the
// centres chosen so far, and keeps the best of several candidates. The order of the draws is part
// of the result: one randint, then trials uniforms per centre. Changing it changes the partition a
// seed gives.
PointMatrix plusplus_seeds(const PointMatrix& x, int k, NumpyRandom& rng) {
    const Eigen::Index n = x.rows();
    // Grows slowly with k: k = 3 gives 2 + 1 = 3 trials, and k = 8 gives 2 + 2 = 4.
    const int trials = 2 + static_cast<int>(std::log(static_cast<double>(k)));
    PointMatrix centers(k, x.cols());
    const auto first = static_cast<Eigen::Index>(rng.randint(static_cast<std::uint32_t>(n)));
    centers.row(0) = x.row(first);
    std::vector<double> closest(n), cumsum(n);
    for (Eigen::Index i = 0; i < n; ++i) closest[i] = sq_dist(x, i, centers, 0);
    double pot = std::accumulate(closest.begin(), closest.end(), 0.0);
    std::vector<double> cand_d(static_cast<std::size_t>(trials) * n);
    std::vector<Eigen::Index> cand(trials);
    for (int c = 1; c < k; ++c) {
        std::partial_sum(closest.begin(), closest.end(), cumsum.begin());
        for (int t = 0; t < trials; ++t) {
            // Picks a point by its share of the running sum. With closest {0, 1, 9} the sums are
            // {0, 1, 10}, and a uniform of 0.5 gives r = 5, hence index 2.
            const double r = rng.uniform() * pot;
            const auto it = std::lower_bound(cumsum.begin(), cumsum.end(), r);
            // Rounding can put r above the last sum, where lower_bound returns the end; the clamp
            // then takes the last point.
            cand[t] = std::min<Eigen::Index>(it - cumsum.begin(), n - 1);
        }
        int best = 0;
        double best_pot = std::numeric_limits<double>::infinity();
        for (int t = 0; t < trials; ++t) {
            double* d = cand_d.data() + static_cast<std::size_t>(t) * n;
            double s = 0.0;
            for (Eigen::Index i = 0; i < n; ++i) {
                // Distance of each point to its nearest centre if this candidate were added; the
                // candidate with the smallest total wins, the earlier one on a tie.
                d[i] = std::min(closest[i], sq_dist(x, cand[t], x, i));
                s += d[i];
            }
            if (s < best_pot) {
                best_pot = s;
                best = t;
            }
        }
        pot = best_pot;
        // The winner's distances are already computed, so they become the state for the next
        // centre.
        std::copy_n(cand_d.data() + static_cast<std::size_t>(best) * n, n, closest.begin());
        centers.row(c) = x.row(cand[best]);
    }
    return centers;
}

// Nearest centre of every point (ties to the lower index); returns the inertia.
double assign(const PointMatrix& x, const PointMatrix& centers, std::vector<int>& labels,
              std::vector<double>* dist = nullptr) {
    const Eigen::Index n = x.rows(), k = centers.rows();
    double inertia = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        int best = 0;
        double bd = std::numeric_limits<double>::infinity();
        for (Eigen::Index c = 0; c < k; ++c) {
            const double d = sq_dist(x, i, centers, c);
            if (d < bd) {
                bd = d;
                best = static_cast<int>(c);
            }
        }
        labels[i] = best;
        if (dist) (*dist)[i] = bd;
        inertia += bd;
    }
    return inertia;
}

// Writes the mean of each cluster to centers. The dist values must come from the assign call that
// produced labels, since they choose the points for empty clusters. The labels themselves are left
// alone, so a moved point shows its new cluster only after the next assign. Only the row count of
// old is used.
void update_centers(const PointMatrix& x, const PointMatrix& old, const std::vector<int>& labels,
                    PointMatrix& centers, std::vector<double>& dist) {
    const Eigen::Index n = x.rows(), k = old.rows();
    centers.setZero(k, x.cols());
    std::vector<double> weight(k, 0.0);
    for (Eigen::Index i = 0; i < n; ++i) {
        centers.row(labels[i]) += x.row(i);
        weight[labels[i]] += 1.0;
    }
    std::vector<Eigen::Index> empty;
    for (Eigen::Index c = 0; c < k; ++c)
        if (weight[c] == 0.0) empty.push_back(c);
    if (!empty.empty()) {
        // Each empty cluster takes one of the points farthest from their own centre.
        std::vector<Eigen::Index> order(n);
        std::iota(order.begin(), order.end(), 0);
        const auto m = static_cast<std::ptrdiff_t>(std::min<std::size_t>(empty.size(), order.size()));
        std::partial_sort(order.begin(), order.begin() + m, order.end(),
                          [&](Eigen::Index a, Eigen::Index b) { return dist[a] > dist[b]; });
        for (std::ptrdiff_t e = 0; e < m; ++e) {
            const Eigen::Index far = order[e];
            const int from = labels[far];
            // The rows still hold sums here, so a point can be moved by plain subtraction before
            // the division below. With points 0, 1, 10 all in cluster 0 and 10 the farthest, its
            // sum drops from 11 to 1 and its weight to 2, giving centre 0.5, while the empty
            // cluster gets centre 10.
            centers.row(from) -= x.row(far);
            weight[from] -= 1.0;
            centers.row(empty[e]) = x.row(far);
            weight[empty[e]] = 1.0;
        }
    }
    for (Eigen::Index c = 0; c < k; ++c)
        if (weight[c] > 0.0) centers.row(c) /= weight[c];
}

// Compares partitions regardless of numbering, by requiring that each label of b always meets the
// same label of a. For a = {0, 0, 1} and b = {1, 1, 0} the result is true. Labels in b must lie in
// 0 to k - 1.
bool same_clustering(const std::vector<int>& a, const std::vector<int>& b, int k) {
    std::vector<int> map(k, -1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (map[b[i]] == -1) map[b[i]] = a[i];
        else if (map[b[i]] != a[i]) return false;
    }
    return true;
}

}  // namespace

KMeansResult kmeans_fit(const PointMatrix& points, int k, int n_init, NumpyRandom& rng, const ClusterRun& run,
                        int max_iter, double tol) {
    const Eigen::Index n = points.rows();
    const Eigen::RowVectorXd mean = points.colwise().mean();
    const PointMatrix x = points.rowwise() - mean;
    const double variance = x.colwise().squaredNorm().sum() / static_cast<double>(n * x.cols());
    // Scaling by the mean column variance makes tol relative to the spread of the data: variance 4
    // and tol 0.0001 stop at a total squared shift of 0.0004.
    const double shift_tol = variance * tol;

    // The seedings take the random stream in turn; the refinements are independent.
    std::vector<PointMatrix> seeds;
    for (int r = 0; r < n_init; ++r) seeds.push_back(plusplus_seeds(x, k, rng));
    std::vector<KMeansResult> runs(static_cast<std::size_t>(n_init));
    run_parallel(
        runs.size(),
        [&](std::size_t r, std::size_t) {
            PointMatrix centers = std::move(seeds[r]);
            PointMatrix next(k, x.cols());
            // No real label is -1, so the first iteration cannot be taken for a repeated
            // assignment. Each task touches only its own seeds[r] and runs[r], so no locking is
            // needed.
            std::vector<int> labels(n), old_labels(n, -1);
            std::vector<double> dist(n);
            bool strict = false;
            for (int it = 0; it < max_iter; ++it) {
                assign(x, centers, labels, &dist);
                update_centers(x, centers, labels, next, dist);
                const double shift = (next - centers).rowwise().squaredNorm().sum();
                // Swapping before the two stop tests leaves the newest centres in centers on
                // either exit; next is then just scratch space.
                std::swap(centers, next);
                if (labels == old_labels) {
                    strict = true;
                    break;
                }
                if (shift <= shift_tol) break;
                old_labels = labels;
            }
            // Labels that match the final centres.
            double inertia = 0.0;
            // Repeated labels already fit the centres, so only the inertia is summed again. After
            // a stop by shift or by max_iter the centres have moved since the last assign, and the
            // points must be assigned anew.
            if (strict) {
                for (Eigen::Index i = 0; i < n; ++i) inertia += sq_dist(x, i, centers, labels[i]);
            } else {
                inertia = assign(x, centers, labels);
            }
            // The work was done on centred data, so the mean is added back to give centres in the
            // caller's coordinates.
            runs[r] = {std::move(labels), centers.rowwise() + mean, inertia};
        },
        run);

    // The first run of lowest inertia, as a serial loop keeps it.
    std::size_t best = 0;
    // A later run must have lower inertia and a different partition, so a renumbered copy that is
    // lower only by rounding does not replace the earlier one.
    for (std::size_t r = 1; r < runs.size(); ++r)
        if (runs[r].inertia < runs[best].inertia && !same_clustering(runs[r].labels, runs[best].labels, k)) best = r;
    return std::move(runs[best]);
}

}  // namespace cluster_detail

std::vector<int> kmeans_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const auto k = static_cast<int>(count_param(params, "n_clusters", "_p0", 3, 1, points.rows(), true));
    NumpyRandom rng(seed_param(params));
    // One seeding and one refinement, with no restarts, so the result depends on the points, k and
    // the seed.
    return kmeans_fit(points, k, 1, rng, run).labels;
}

}  // namespace varelix
