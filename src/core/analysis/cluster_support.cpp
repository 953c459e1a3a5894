/*
 * Supplies the clustering algorithms with random draws, neighbour searches, parameter checks and a
 * cancellable parallel loop. The searches go through a nanoflann index that reads coordinates
 * straight from the caller's matrix, so that matrix must stay alive and unchanged while the tree
 * is used. Radius searches use a result collector of their own to include the boundary. Bad input
 * is reported by throwing Error, and a cancelled loop by throwing ClusterCancelled.
 */
#include "core/analysis/cluster_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nanoflann.hpp>

#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/base/numbers.h"

namespace varelix::cluster_detail {

// The mask is range with all lower bits set, and draws above range are thrown away, which keeps
// the result uniform. For n = 6, range is 5 and the mask 7, so 6 and 7 are redrawn. Each try uses
// up one generator output, and n = 0 would wrap round to the full 32-bit range.
std::uint32_t NumpyRandom::randint(std::uint32_t n) {
    const std::uint32_t range = n - 1;
    std::uint32_t mask = range;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    std::uint32_t v = 0;
    while ((v = (static_cast<std::uint32_t>(mt_()) & mask)) > range) {}
    return v;
}

double NumpyRandom::uniform() {
    // The top 27 bits of one draw and the top 26 of the next form a 53-bit integer, divided by
    // 2^53, so 1 is never reached. Separate statements fix which draw comes first.
    const std::uint32_t a = static_cast<std::uint32_t>(mt_()) >> 5;
    const std::uint32_t b = static_cast<std::uint32_t>(mt_()) >> 6;
    return (a * 67108864.0 + b) / 9007199254740992.0;
}

namespace {

struct MatrixSource {
    const PointMatrix& m;
    std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(m.rows()); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const {
        return m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(d));
    }
    // Returning false makes nanoflann work out the bounding box itself.
    template <class Box>
    bool kdtree_get_bbox(Box&) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, MatrixSource>,
                                                 MatrixSource, -1, std::uint32_t>;

// nanoflann keeps points strictly inside the radius; neighbourhoods here include the points
// at exactly the radius, as the neighbour searches users compare with do.
class InclusiveRadius {
public:
    // worst_ is the next double above r2, so a point at exactly r2 passes nanoflann's strict test;
    // addPoint then applies the exact limit.
    InclusiveRadius(double r2, std::vector<std::uint32_t>& out)
        : r2_(r2), worst_(std::nextafter(r2, std::numeric_limits<double>::infinity())), out_(out) {}
    void init() {}
    void clear() { out_.clear(); }
    std::size_t size() const { return out_.size(); }
    bool full() const { return true; }
    bool addPoint(double d2, std::uint32_t i) {
        if (d2 <= r2_) out_.push_back(i);
        return true;
    }
    double worstDist() const { return worst_; }

private:
    double r2_, worst_;
    std::vector<std::uint32_t>& out_;
};

}  // namespace

// source must be declared before tree: members are built in that order, and the tree keeps a
// reference to source.
struct KdTree::Impl {
    MatrixSource source;
    Tree tree;
    explicit Impl(const PointMatrix& p)
        : source{p}, tree(static_cast<int>(p.cols()), source, nanoflann::KDTreeSingleIndexAdaptorParams(16)) {
        tree.buildIndex();
    }
};

KdTree::KdTree(const PointMatrix& points) : impl_(std::make_unique<Impl>(points)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
KdTree::~KdTree() = default;

void KdTree::radius(const double* query, double r2, std::vector<std::uint32_t>& out, bool sorted) const {
    out.clear();
    InclusiveRadius result(r2, out);
    // An epsilon of 0 keeps the search exact; nanoflann's own sorting is off, as the order wanted
    // below is by index, not by distance.
    impl_->tree.radiusSearchCustomCallback(query, result, nanoflann::SearchParams(32, 0.0f, false));
    if (sorted) std::sort(out.begin(), out.end());
}

void KdTree::nearest(const double* query, std::size_t k, std::vector<std::uint32_t>& idx,
                     std::vector<double>& d2) const {
    // Asking for more neighbours than there are points returns all of them, so callers must go by
    // the size of idx and not by k.
    k = std::min<std::size_t>(k, impl_->source.kdtree_get_point_count());
    idx.resize(k);
    d2.resize(k);
    const std::size_t found = impl_->tree.knnSearch(query, k, idx.data(), d2.data());
    idx.resize(found);
    d2.resize(found);
}

std::int64_t count_param(const ParamMap& params, std::string_view name, std::string_view positional,
                         std::int64_t fallback, std::int64_t lo, std::int64_t hi, bool hi_is_points) {
    const ParamValue* v = params.find(name, positional);
    // The fallback is held to the same limits as a given value.
    const std::int64_t value = v ? param_integer(name, *v) : fallback;
    const std::string n(name);
    if (value < lo) throw Error(n + " must be at least " + num::integer(lo) + " (got " + num::integer(value) + ")");
    if (value > hi) {
        if (hi_is_points) throw Error(n + " must be at most the number of points (" + num::integer(hi) + ")");
        throw Error(n + " must be at most " + num::integer(hi) + " (got " + num::integer(value) + ")");
    }
    return value;
}

std::uint32_t seed_param(const ParamMap& params) {
    // The limits passed here make the narrowing cast lossless.
    return static_cast<std::uint32_t>(
        count_param(params, "random_state", {}, 0, 0, std::numeric_limits<std::uint32_t>::max(), false));
}

void run_parallel(std::size_t n, const std::function<void(std::size_t index, std::size_t worker)>& body,
                  const ClusterRun& run) {
    ParallelOptions options;
    options.threads = run.threads;
    options.progress = run.progress;
    options.cancel = run.cancel;
    options.progress_interval = run.progress_interval;
    if (!parallel_for(n, body, options)) throw ClusterCancelled();
}

void check_points(const PointMatrix& points) {
    if (points.rows() == 0 || points.cols() == 0) throw Error("There are no points to cluster.");
    if (!points.allFinite()) throw Error("Every point to cluster needs finite coordinates.");
    // Besides fitting int labels, this bound keeps the 2n - 1 cluster numbers of a merge tree
    // within int.
    if (points.rows() > std::numeric_limits<int>::max() / 2) throw Error("Too many points to cluster.");
}

}  // namespace varelix::cluster_detail
