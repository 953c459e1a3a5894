// DBSCAN: a point is a core point when at least min_samples points (itself included) lie
// within eps of it, distance eps included; clusters grow from the core points in index order,
// and a border point joins the first cluster that reaches it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/analysis/cluster_support.h"
#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {

namespace {

enum class Metric { Euclidean, Manhattan, Chebyshev };

Metric read_metric(const ParamMap& params) {
    const ParamValue* v = params.find("metric");
    if (!v) return Metric::Euclidean;
    const std::string m = param_choice("metric", *v, {"euclidean", "l2", "manhattan", "l1", "cityblock", "chebyshev"});
    if (m == "manhattan" || m == "l1" || m == "cityblock") return Metric::Manhattan;
    if (m == "chebyshev") return Metric::Chebyshev;
    return Metric::Euclidean;
}

}  // namespace

std::vector<int> dbscan_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const ParamValue* ev = params.find("eps", "_p0");
    const double eps = ev ? param_double("eps", *ev) : 0.3;
    if (!(eps > 0.0) || !std::isfinite(eps))
        throw Error("eps must be a finite number greater than 0 (got " + describe_param(*ev) + ")");
    const auto min_samples = count_param(params, "min_samples", "_p1", 5, 1, std::numeric_limits<int>::max(), false);
    const Metric metric = read_metric(params);

    const Eigen::Index n = points.rows(), d = points.cols();
    // The other metrics' balls lie inside the Euclidean ball of radius eps (Manhattan) or
    // eps * sqrt(d) (Chebyshev); the tree finds those candidates and the metric decides.
    const double search = metric == Metric::Chebyshev ? eps * std::sqrt(static_cast<double>(d)) : eps;
    const KdTree tree(points);
    std::vector<std::vector<std::uint32_t>> hood(static_cast<std::size_t>(n));
    run_parallel(
        hood.size(),
        [&](std::size_t i, std::size_t) {
            std::vector<std::uint32_t>& found = hood[i];
            const auto row = points.row(static_cast<Eigen::Index>(i));
            tree.radius(row.data(), search * search, found, false);
            if (metric != Metric::Euclidean) {
                std::erase_if(found, [&](std::uint32_t j) {
                    const auto diff = (row - points.row(j)).cwiseAbs();
                    return (metric == Metric::Manhattan ? diff.sum() : diff.maxCoeff()) > eps;
                });
            }
        },
        run);
    const auto is_core = [&](std::uint32_t i) { return static_cast<std::int64_t>(hood[i].size()) >= min_samples; };

    // A border point takes the first cluster that reaches it, whatever the order of expansion.
    std::vector<int> labels(n, -1);
    std::vector<std::uint32_t> stack;
    int next_label = 0;
    for (Eigen::Index s = 0; s < n; ++s) {
        const auto first = static_cast<std::uint32_t>(s);
        if (labels[first] != -1 || !is_core(first)) continue;
        stack.assign(1, first);
        labels[first] = next_label;
        while (!stack.empty()) {
            const std::uint32_t i = stack.back();
            stack.pop_back();
            if (!is_core(i)) continue;
            for (const std::uint32_t j : hood[i]) {
                if (labels[j] != -1) continue;
                labels[j] = next_label;
                stack.push_back(j);
            }
        }
        ++next_label;
    }
    return labels;
}

}  // namespace varelix
