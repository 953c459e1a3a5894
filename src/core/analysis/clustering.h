#pragma once
// Clustering of points (rows of a spreadsheet, two standardised columns): the six algorithms,
// each one registry entry (name, parameter template, the parameters it reads, its function),
// and the standardisation the spreadsheet window applies first.
//
// Points are an n x d row-major matrix, one point per row. Labels are one integer per point,
// numbered from 0 as each algorithm numbers its clusters; -1 marks noise (DBSCAN only). The
// methods follow scikit-learn's definitions and defaults, so that its users get the same
// partitions (k-means++ seeding and the random stream of a seeded run included). Every refusal
// throws varelix::Error with a message naming the parameter and what it may be.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "core/analysis/param_text.h"
#include "core/base/error.h"
#include "core/data/table.h"

namespace varelix {

using PointMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// How a clustering runs: the independent pieces (k-means restarts, mean-shift seeds, the
// neighbour searches) go to the worker pool (core/base/parallel.h) with `threads` (0: all
// cores). The labels are the same for every thread count. `progress(done, total)` is called on
// the calling thread during each such piece (the count starts again with each piece); false
// from it, or a raised `cancel`, stops the run with ClusterCancelled.
struct ClusterRun {
    unsigned threads = 0;
    std::function<bool(std::size_t done, std::size_t total)> progress{};
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::milliseconds progress_interval{50};
};

// Thrown when a run is cancelled through ClusterRun.
class ClusterCancelled : public Error {
public:
    ClusterCancelled() : Error("Clustering cancelled.") {}
};

using ClusterFunction = std::vector<int> (*)(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);

struct ClusterParamInfo {
    std::string name;
    std::string positional;  // "_p0", ... or empty
    std::string meaning;     // default and conversion, in words (help and --help)
};

struct ClusterAlgorithm {
    std::string name;           // the drop-down entry: "KMeans", "DBSCAN", ...
    std::string template_text;  // what the parameters field is prefilled with
    std::vector<ClusterParamInfo> params;
    ClusterFunction function;
};

// In drop-down order: KMeans, DBSCAN, Agglomerative, Meanshift, GMM, Spectral.
const std::vector<ClusterAlgorithm>& cluster_algorithms();

// The entry whose name equals `name` trimmed and without regard to case, else nullptr.
const ClusterAlgorithm* find_cluster_algorithm(std::string_view name);

// The template of `name` (compared as above); empty for an unknown name.
std::string cluster_template_for_algo(std::string_view name);

// Labels of the points by the named algorithm. Throws "Unknown clustering algorithm: {name}",
// and each algorithm's parameter refusals.
std::vector<int> fit_predict_clusters(const PointMatrix& points, std::string_view algo_name,
                                      const ParamMap& params, const ClusterRun& run = {});

// The clustering of table rows by two columns: the rows whose two values are both finite (NaN
// marks a missing value) are clustered, standardised first when `scale`, by the named algorithm
// with the parameters of `param_text`; the other rows get no label. Throws "Not enough valid
// numeric points to cluster." with fewer than two such rows, and the algorithm's refusals.
std::vector<std::optional<int>> cluster_rows(std::span<const double> x, std::span<const double> y,
                                             std::string_view algo_name, std::string_view param_text,
                                             bool scale, const ClusterRun& run = {});

// The result table of clustering `df`'s rows by the columns named `x_col` and `y_col` (their
// cells converted by column_numbers): every row and column of `df`, plus the integer column
// "cluster_id" appended last (or, when `df` has one, replaced in its place) holding each row's
// label, missing for rows that were not clustered. Throws "Column not found: {name}" and what
// cluster_rows throws.
Table run_clustering(const Table& df, std::string_view x_col, std::string_view y_col,
                     std::string_view algo_name, std::string_view param_text, bool scale,
                     const ClusterRun& run = {});

// Each column minus its mean, divided by its population standard deviation (by 1 where the
// column does not vary), in place.
void standardize_columns(PointMatrix& points);

// ---- The algorithms (parameters as their registry entries list them) ------------------------
// Complete and average linkage keep a condensed distance matrix and refuse more than 20,000
// points; the RBF affinity of spectral clustering keeps a dense kernel and refuses more than
// 10,000.
std::vector<int> kmeans_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);
std::vector<int> dbscan_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);
std::vector<int> agglomerative_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);
std::vector<int> mean_shift_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);
std::vector<int> gaussian_mixture_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);
std::vector<int> spectral_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run);

// scikit-learn's estimate_bandwidth(quantile=0.3): for each point the distance to its k-th
// nearest point counting itself, k = max(1, trunc(0.3 n)), averaged over the points.
double estimate_bandwidth(const PointMatrix& points, double quantile = 0.3, const ClusterRun& run = {});

}  // namespace varelix
