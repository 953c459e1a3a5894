// Agglomerative clustering. The merge tree is built as scipy builds it (nearest-neighbour
// chain for ward, complete and average linkage, Prim's spanning tree for single linkage),
// merges ordered by height with their new cluster numbers n, n+1, ..., and cut at n_clusters
// the way scikit-learn cuts it, so that ties and label numbers come out as there.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/analysis/cluster_support.h"
#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

enum class Linkage { Ward, Complete, Average, Single };
enum class Metric { Euclidean, Manhattan, Chebyshev, Cosine };

// Condensed matrices grow as n^2 / 2; past this many points they would need gigabytes.
constexpr Eigen::Index kMaxMatrixPoints = 20000;

// a and b are slots, each an original point index standing for whatever cluster that slot holds at
// the time; relabel later turns them into cluster numbers. height is the linkage distance, which
// ward_tree keeps squared until its chain is done.
struct Merge {
    std::int64_t a, b;
    double height;
};

// Cosine divides by both norms, so a zero row gives 0/0, a NaN. The callers test the result with
// isfinite because a NaN compares false with everything and would quietly never be picked as
// nearest.
double distance(const PointMatrix& p, Eigen::Index i, Eigen::Index j, Metric m) {
    switch (m) {
    case Metric::Euclidean: return (p.row(i) - p.row(j)).norm();
    case Metric::Manhattan: return (p.row(i) - p.row(j)).cwiseAbs().sum();
    case Metric::Chebyshev: return (p.row(i) - p.row(j)).cwiseAbs().maxCoeff();
    case Metric::Cosine: return 1.0 - p.row(i).dot(p.row(j)) / (p.row(i).norm() * p.row(j).norm());
    }
    return 0.0;
}

// The nearest-neighbour chain over n clusters; `dist(x, i)` is the current linkage distance,
// `merge(x, y)` folds cluster x into y (x < y). Preferring the previous chain element on a tie
// keeps the chain from cycling.
template <class Dist, class MergeFn>
std::vector<Merge> nn_chain(Eigen::Index n, std::vector<std::int64_t>& size, Dist dist, MergeFn merge) {
    // n is at least 2 here, as a single point returns before any tree is built. size[i] is the
    // number of points in slot i and 0 marks a slot already absorbed; it is the caller's vector,
    // updated by merge, and this loop only reads it.
    std::vector<Merge> out;
    out.reserve(n - 1);
    std::vector<Eigen::Index> chain;
    chain.reserve(n);
    for (Eigen::Index k = 0; k + 1 < n; ++k) {
        // The chain survives from one merge to the next and is restarted, from the first live
        // slot, only when the last merge used it up.
        if (chain.empty())
            for (Eigen::Index i = 0; i < n; ++i)
                if (size[i] > 0) {
                    chain.push_back(i);
                    break;
                }
        Eigen::Index x = 0, y = 0;
        double best = 0.0;
        while (true) {
            x = chain.back();
            if (chain.size() > 1) {
                y = chain[chain.size() - 2];
                // Starting from the previous element's distance, together with the strict
                // comparison below, means that another slot wins only by being strictly closer.
                best = dist(x, y);
            } else {
                best = std::numeric_limits<double>::infinity();
            }
            for (Eigen::Index i = 0; i < n; ++i) {
                if (size[i] == 0 || i == x) continue;
                const double d = dist(x, i);
                if (d < best) {
                    best = d;
                    y = i;
                }
            }
            // The nearest neighbour of x is the element that led to x, so the two are each other's
            // nearest and can merge now, even if a closer pair exists elsewhere.
            if (chain.size() > 1 && y == chain[chain.size() - 2]) break;
            chain.push_back(y);
        }
        // Only the merged pair leaves. With ward, complete and average linkage a merged cluster is
        // never nearer to a third one than the closer of its parts was, so the rest of the chain
        // still holds.
        chain.resize(chain.size() - 2);
        if (x > y) std::swap(x, y);
        // Merges are recorded in chain order, not by height; relabel sorts them.
        out.push_back({x, y, best});
        merge(x, y, best);
    }
    return out;
}

// Ward needs only centroids and sizes, recomputing each distance on demand, so it stores no pair
// matrix and is not bound by kMaxMatrixPoints.
std::vector<Merge> ward_tree(const PointMatrix& p) {
    const Eigen::Index n = p.rows();
    std::vector<std::int64_t> size(n, 1);
    PointMatrix centre = p;
    // Squared Ward distance 2 nx ny / (nx + ny) |cx - cy|^2: ordered as the distance itself.
    auto dist = [&](Eigen::Index a, Eigen::Index b) {
        const double na = static_cast<double>(size[a]), nb = static_cast<double>(size[b]);
        // Two single points 3 apart give 2*1*1/2 * 9 = 9, which the final square root turns back
        // into a height of 3.
        return 2.0 * na * nb / (na + nb) * (centre.row(a) - centre.row(b)).squaredNorm();
    };
    auto merge = [&](Eigen::Index x, Eigen::Index y, double) {
        const double nx = static_cast<double>(size[x]), ny = static_cast<double>(size[y]);
        // The weighted mean needs the sizes from before the merge, hence the copies nx and ny.
        // Slot y now holds the union, and size 0 retires slot x.
        centre.row(y) = (nx * centre.row(x) + ny * centre.row(y)) / (nx + ny);
        size[y] += size[x];
        size[x] = 0;
    };
    auto out = nn_chain(n, size, dist, merge);
    for (auto& m : out) m.height = std::sqrt(m.height);
    return out;
}

std::vector<Merge> matrix_tree(const PointMatrix& p, Linkage linkage, Metric metric) {
    const Eigen::Index n = p.rows();
    if (n > kMaxMatrixPoints)
        throw Error("Agglomerative clustering with this linkage handles at most " + num::integer(kMaxMatrixPoints) +
                    " points (got " + num::integer(n) + ")");
    // Position of a pair in the row-by-row upper triangle. For n = 4 the order is 01, 02, 03, 12,
    // 13, 23, and (1, 3) gives 4 - 1 + 3 - 1 - 1 = 4. The two indices must differ, since the
    // diagonal has no entry.
    auto at = [n](Eigen::Index i, Eigen::Index j) {
        if (i > j) std::swap(i, j);
        return static_cast<std::size_t>(n * i - i * (i + 1) / 2 + j - i - 1);
    };
    // At the limit of 20000 points this is 199,990,000 doubles, about 1.6 GB.
    std::vector<double> d(static_cast<std::size_t>(n) * (n - 1) / 2);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = i + 1; j < n; ++j) {
            const double v = distance(p, i, j, metric);
            if (!std::isfinite(v)) throw Error("metric 'cosine' is not defined for a point at the centre of the data");
            d[at(i, j)] = v;
        }
    std::vector<std::int64_t> size(n, 1);
    auto dist = [&](Eigen::Index a, Eigen::Index b) { return d[at(a, b)]; };
    auto merge = [&](Eigen::Index x, Eigen::Index y, double) {
        const double nx = static_cast<double>(size[x]), ny = static_cast<double>(size[y]);
        for (Eigen::Index i = 0; i < n; ++i) {
            // size[x] is still non-zero during this loop, so x has to be skipped by name. Its own
            // entries go stale, which is harmless once its size is 0.
            if (size[i] == 0 || i == y || i == x) continue;
            double& dy = d[at(i, y)];
            const double dx = d[at(i, x)];
            // The distance to the union follows from the two old ones. With nx = 2, dx = 3, ny =
            // 1, dy = 6, average linkage gives (6 + 6) / 3 = 4 and complete linkage gives 6.
            dy = linkage == Linkage::Complete ? std::max(dx, dy) : (nx * dx + ny * dy) / (nx + ny);
        }
        size[y] += size[x];
        size[x] = 0;
    };
    return nn_chain(n, size, dist, merge);
}

// Prim's spanning tree from point 0; the merges are its edges.
std::vector<Merge> single_tree(const PointMatrix& p, Metric metric) {
    const Eigen::Index n = p.rows();
    std::vector<char> in_tree(n, 0);
    // current[j] is the shortest distance from point j to any point already in the tree. Distances
    // are computed as needed, so memory grows with n and not with its square.
    std::vector<double> current(n, std::numeric_limits<double>::infinity());
    std::vector<Merge> out;
    out.reserve(n - 1);
    Eigen::Index node = 0;
    for (Eigen::Index step = 0; step + 1 < n; ++step) {
        in_tree[node] = 1;
        Eigen::Index next = 0;
        double best = std::numeric_limits<double>::infinity();
        for (Eigen::Index j = 0; j < n; ++j) {
            if (in_tree[j]) continue;
            const double v = distance(p, node, j, metric);
            if (!std::isfinite(v)) throw Error("metric 'cosine' is not defined for a point at the centre of the data");
            if (v < current[j]) current[j] = v;
            if (current[j] < best) {
                best = current[j];
                next = j;
            }
        }
        // node is the point added just before, even when best was measured from an earlier tree
        // point. Cutting the insertion order wherever a height exceeds a threshold still yields
        // the single-linkage clusters.
        out.push_back({node, next, best});
        node = next;
    }
    return out;
}

// Merges sorted by height (stable) and renamed to their clusters' numbers: the points are
// 0 .. n-1 and merge k makes cluster n + k. `ordered` puts the smaller number first.
std::vector<std::array<std::int64_t, 2>> relabel(std::vector<Merge> merges, Eigen::Index n, bool ordered) {
    // Stability matters: merges of equal height keep the order they were found in, and that order
    // decides their cluster numbers.
    std::stable_sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) { return a.height < b.height; });
    // Union-find over n points and n - 1 merged clusters; a root is the current cluster of
    // everything below it.
    std::vector<std::int64_t> parent(2 * n - 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::int64_t x) {
        std::int64_t r = x;
        while (parent[r] != r) r = parent[r];
        // Points every node on the path straight at the root, so later lookups stay short.
        while (parent[x] != r) {
            const std::int64_t up = parent[x];
            parent[x] = r;
            x = up;
        }
        return r;
    };
    std::vector<std::array<std::int64_t, 2>> children;
    children.reserve(merges.size());
    for (std::size_t k = 0; k < merges.size(); ++k) {
        // With n = 4 and sorted merges (0,1), (2,3), (1,3), the first two make clusters 4 and 5;
        // the third finds 4 for point 1 and 5 for point 3, and makes 6.
        std::int64_t a = find(merges[k].a), b = find(merges[k].b);
        if (ordered && a > b) std::swap(a, b);
        children.push_back({a, b});
        const std::int64_t made = n + static_cast<std::int64_t>(k);
        parent[a] = made;
        parent[b] = made;
    }
    return children;
}

// Python's heapq on negated cluster numbers: the largest cluster is split first.
void sift_down(std::vector<std::int64_t>& h, std::size_t start, std::size_t pos) {
    const std::int64_t item = h[pos];
    while (pos > start) {
        const std::size_t parent = (pos - 1) >> 1;
        if (item < h[parent]) {
            h[pos] = h[parent];
            pos = parent;
            continue;
        }
        break;
    }
    h[pos] = item;
}

// Pulls the smaller child up until the hole reaches a leaf, then lets sift_down raise the item to
// its place. The exact final layout matters, because cut_tree uses heap positions as labels.
void sift_up(std::vector<std::int64_t>& h, std::size_t pos) {
    const std::size_t end = h.size(), start = pos;
    const std::int64_t item = h[pos];
    std::size_t child = 2 * pos + 1;
    while (child < end) {
        const std::size_t right = child + 1;
        if (right < end && !(h[child] < h[right])) child = right;
        h[pos] = h[child];
        pos = child;
        child = 2 * pos + 1;
    }
    h[pos] = item;
    sift_down(h, start, pos);
}

// Starts from the root and splits the highest-numbered cluster, the latest merge, k - 1 times. For
// the tree {0,1}, {2,3}, {4,5} and k = 2 the heap goes from {-6} to {-5, -4}, so points 2 and 3
// get label 0 and points 0 and 1 get label 1.
std::vector<int> cut_tree(const std::vector<std::array<std::int64_t, 2>>& children, Eigen::Index n, int k) {
    std::vector<int> labels(n, 0);
    if (n == 1) return labels;
    std::vector<std::int64_t> heap{-(std::max(children.back()[0], children.back()[1]) + 1)};
    for (int s = 0; s + 1 < k; ++s) {
        // Since k is at most n, fewer than n clusters are in the heap here, so the largest is a
        // merged one and the index is not negative.
        const auto& two = children[static_cast<std::size_t>(-heap[0] - n)];
        heap.push_back(-two[0]);
        sift_down(heap, 0, heap.size() - 1);
        // The split cluster is still at the top, as its number exceeds both children's; the second
        // child takes its place.
        if (heap[0] < -two[1]) {
            heap[0] = -two[1];
            sift_up(heap, 0);
        }
    }
    // An explicit stack, because a tree of chained merges can be almost n levels deep.
    std::vector<std::int64_t> todo;
    for (std::size_t c = 0; c < heap.size(); ++c) {
        todo.assign(1, -heap[c]);
        while (!todo.empty()) {
            const std::int64_t node = todo.back();
            todo.pop_back();
            if (node < n) {
                labels[node] = static_cast<int>(c);
            } else {
                const auto& two = children[static_cast<std::size_t>(node - n)];
                todo.push_back(two[0]);
                todo.push_back(two[1]);
            }
        }
    }
    return labels;
}

}  // namespace

// Parameters are checked before the single-point shortcut, so a bad value is refused whatever the
// number of points.
std::vector<int> agglomerative_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const Eigen::Index n = points.rows();
    // The default of 3 passes through the same range check, so two points without n_clusters are
    // refused.
    const auto k = static_cast<int>(count_param(params, "n_clusters", "_p0", 3, 1, n, true));
    Linkage linkage = Linkage::Ward;
    if (const ParamValue* v = params.find("linkage")) {
        const std::string l = param_choice("linkage", *v, {"ward", "complete", "average", "single"});
        linkage = l == "ward" ? Linkage::Ward : l == "complete" ? Linkage::Complete : l == "average" ? Linkage::Average : Linkage::Single;
    }
    Metric metric = Metric::Euclidean;
    const ParamValue* mv = params.find("metric");
    // A parameter that is present but holds no value counts as not given.
    if (mv && !std::holds_alternative<std::monostate>(*mv)) {
        const std::string m = param_choice("metric", *mv, {"euclidean", "l2", "l1", "manhattan", "cityblock", "chebyshev", "cosine"});
        // The test is on the spelling: ward refuses 'l2' too, although it selects the same metric
        // elsewhere.
        if (linkage == Linkage::Ward && m != "euclidean")
            throw Error("linkage 'ward' needs metric 'euclidean' (got '" + m + "')");
        metric = m == "l1" || m == "manhattan" || m == "cityblock" ? Metric::Manhattan
                 : m == "chebyshev"                            ? Metric::Chebyshev
                 : m == "cosine"                               ? Metric::Cosine
                                                               : Metric::Euclidean;
    }
    if (n == 1) return std::vector<int>(1, 0);
    std::vector<Merge> merges = linkage == Linkage::Ward     ? ward_tree(points)
                                : linkage == Linkage::Single ? single_tree(points, metric)
                                                             : matrix_tree(points, linkage, metric);
    return cut_tree(relabel(std::move(merges), n, linkage != Linkage::Single), n, k);
}

}  // namespace varelix
