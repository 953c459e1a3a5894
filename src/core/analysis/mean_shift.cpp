// Mean shift seeded at every point with a flat kernel: each seed moves to the mean of the points
// within the bandwidth until it moves less than 1e-3 bandwidths (at most 300 steps); the modes,
// strongest first, absorb every weaker mode closer than the bandwidth; every point joins its
// nearest remaining mode.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/analysis/cluster_support.h"
#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/base/numbers.h"

namespace varelix {

double estimate_bandwidth(const PointMatrix& points, double quantile, const ClusterRun& run) {
    using namespace cluster_detail;
    const Eigen::Index n = points.rows();
    if (n == 0) return 0.0;
    const auto k = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * quantile));
    const KdTree tree(points);
    const std::size_t workers = worker_count(run.threads);
    std::vector<std::vector<std::uint32_t>> idx(workers);
    std::vector<std::vector<double>> d2(workers);
    std::vector<double> reach(static_cast<std::size_t>(n));
    run_parallel(
        reach.size(),
        [&](std::size_t i, std::size_t w) {
            tree.nearest(points.row(static_cast<Eigen::Index>(i)).data(), k, idx[w], d2[w]);
            reach[i] = std::sqrt(d2[w].back());
        },
        run);
    double sum = 0.0;
    for (double r : reach) sum += r;
    return sum / static_cast<double>(n);
}

std::vector<int> mean_shift_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const Eigen::Index n = points.rows(), dim = points.cols();
    double bandwidth = 0.0;
    const ParamValue* bv = params.find("bandwidth", "_p0");
    const auto* text = bv ? std::get_if<std::string>(bv) : nullptr;
    if (!bv || std::holds_alternative<std::monostate>(*bv) || (text && (text->empty() || *text == "auto"))) {
        bandwidth = estimate_bandwidth(points, 0.3, run);
        if (!(bandwidth > 0.0))
            throw Error("bandwidth must be greater than 0; the estimate from these points is 0 (all points coincide)");
    } else {
        bandwidth = param_double("bandwidth", *bv);
        if (!(bandwidth > 0.0) || !std::isfinite(bandwidth))
            throw Error("bandwidth must be a finite number greater than 0 (got " + describe_param(*bv) + ")");
    }

    const KdTree tree(points);
    const double r2 = bandwidth * bandwidth;
    const double stop = 1e-3 * bandwidth;
    // Each seed climbs on its own; its mode and the points around it go to the seed's slot.
    struct Climb {
        std::vector<double> mode;
        std::size_t count = 0;
    };
    std::vector<Climb> climbs(static_cast<std::size_t>(n));
    const std::size_t workers = worker_count(run.threads);
    std::vector<std::vector<std::uint32_t>> scratch(workers);
    run_parallel(
        climbs.size(),
        [&](std::size_t s, std::size_t w) {
            std::vector<std::uint32_t>& within = scratch[w];
            Eigen::RowVectorXd mean = points.row(static_cast<Eigen::Index>(s)), old(dim);
            std::size_t count = 0;
            for (int it = 0;; ++it) {
                tree.radius(mean.data(), r2, within, false);
                count = within.size();
                if (count == 0) break;
                old = mean;
                mean.setZero();
                for (std::uint32_t j : within) mean += points.row(j);
                mean /= static_cast<double>(count);
                if ((mean - old).norm() < stop || it == 300) break;
            }
            climbs[s] = {std::vector<double>(mean.data(), mean.data() + dim), count};
        },
        run);
    // Modes keyed by their exact coordinates, as seeds that end on the same mean are one mode
    // (the later seed's count stands).
    std::map<std::vector<double>, std::size_t> modes;
    for (const Climb& c : climbs)
        if (c.count > 0) modes[c.mode] = c.count;
    std::vector<std::uint32_t> within;

    // Strongest first; equal counts by descending coordinates.
    std::vector<std::pair<std::vector<double>, std::size_t>> sorted(modes.begin(), modes.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first > b.first;
    });
    PointMatrix centres(static_cast<Eigen::Index>(sorted.size()), dim);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        centres.row(static_cast<Eigen::Index>(i)) = Eigen::Map<const Eigen::RowVectorXd>(sorted[i].first.data(), dim);
    std::vector<char> unique(sorted.size(), 1);
    {
        const KdTree centre_tree(centres);
        for (Eigen::Index i = 0; i < centres.rows(); ++i) {
            if (!unique[i]) continue;
            centre_tree.radius(centres.row(i).data(), r2, within);
            for (std::uint32_t j : within) unique[j] = 0;
            unique[i] = 1;
        }
    }
    PointMatrix kept(std::count(unique.begin(), unique.end(), 1), dim);
    for (Eigen::Index i = 0, r = 0; i < centres.rows(); ++i)
        if (unique[i]) kept.row(r++) = centres.row(i);

    const KdTree kept_tree(kept);
    std::vector<int> labels(n);
    std::vector<std::uint32_t> idx;
    std::vector<double> d2;
    for (Eigen::Index i = 0; i < n; ++i) {
        kept_tree.nearest(points.row(i).data(), 1, idx, d2);
        labels[i] = static_cast<int>(idx[0]);
    }
    return labels;
}

}  // namespace varelix
