/*
 * Turns two table columns into a table with cluster labels, and holds the list that ties each
 * algorithm name to its function. Control runs from run_clustering through cluster_rows, which
 * drops rows with non-finite values, to fit_predict_clusters, which looks up the name and calls
 * the function. The compact labels then travel back to their original rows. The registry is the
 * sole shared state and stays constant once built.
 */
#include "core/analysis/clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/error.h"
#include "core/io/spreadsheet.h"

namespace varelix {
namespace {

// Strips outer whitespace and lowers the case, so " DBScan " and "dbscan" compare equal. The casts
// to unsigned char matter because the character functions are undefined for negative char values.
std::string folded(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

const std::vector<ClusterAlgorithm>& cluster_algorithms() {
    // Built on the first call and kept until the program ends, so pointers into it stay valid. The
    // template texts are starting values and may differ from the defaults: DBSCAN is prefilled
    // with eps=0.25, yet falls back to 0.3 when eps is absent.
    static const std::vector<ClusterAlgorithm> registry{
        {"KMeans", "n_clusters=3",
         {{"n_clusters", "_p0", "number of clusters, integer, default 3"},
          {"random_state", "", "seed of the k-means++ seeding, integer, default 0"}},
         kmeans_clusters},
        {"DBSCAN", "eps=0.25; min_samples=8",
         {{"eps", "_p0", "neighbourhood radius, number > 0, default 0.3"},
          {"min_samples", "_p1", "points within eps (the point included) that make a core point, integer, default 5"},
          {"metric", "", "euclidean (default), manhattan (l1, cityblock) or chebyshev"}},
         dbscan_clusters},
        {"Agglomerative", "n_clusters=4; linkage=ward",
         {{"n_clusters", "_p0", "number of clusters, integer, default 3"},
          {"linkage", "", "ward (default), complete, average or single"},
          {"metric", "", "euclidean (default), manhattan (l1, cityblock), chebyshev or cosine; ward needs euclidean"}},
         agglomerative_clusters},
        {"Meanshift", "bandwidth=0.6",
         {{"bandwidth", "_p0", "kernel radius, number > 0; absent, none or auto: estimated from the points"}},
         mean_shift_clusters},
        {"GMM", "n_components=3; covariance_type=full",
         {{"n_components", "_p0", "number of components (also read as n_clusters), integer, default 3"},
          {"covariance_type", "", "full (default), tied, diag or spherical"},
          {"random_state", "", "seed of the k-means initialisation, integer, default 0"}},
         gaussian_mixture_clusters},
        {"Spectral", "n_clusters=4; affinity=nearest_neighbors; n_neighbors=12",
         {{"n_clusters", "_p0", "number of clusters, integer, default 3"},
          {"affinity", "", "nearest_neighbors (default) or rbf"},
          {"n_neighbors", "_p1", "neighbours of each point in the graph (itself included), integer, default 10"},
          {"gamma", "", "rbf kernel width, number >= 0, default 1.0"},
          {"random_state", "", "seed, integer, default 0"}},
         spectral_clusters},
    };
    return registry;
}

const ClusterAlgorithm* find_cluster_algorithm(std::string_view name) {
    const std::string key = folded(name);
    for (const auto& a : cluster_algorithms())
        if (folded(a.name) == key) return &a;
    return nullptr;
}

std::string cluster_template_for_algo(std::string_view name) {
    const ClusterAlgorithm* a = find_cluster_algorithm(name);
    return a ? a->template_text : std::string();
}

std::vector<int> fit_predict_clusters(const PointMatrix& points, std::string_view algo_name, const ParamMap& params,
                                      const ClusterRun& run) {
    const ClusterAlgorithm* a = find_cluster_algorithm(algo_name);
    if (!a) throw Error("Unknown clustering algorithm: " + std::string(algo_name));
    return a->function(points, params, run);
}

std::vector<std::optional<int>> cluster_rows(std::span<const double> x, std::span<const double> y,
                                             std::string_view algo_name, std::string_view param_text,
                                             bool scale, const ClusterRun& run) {
    // Rows beyond the shorter column cannot have both values. With 5 x values and 3 y values, rows
    // 3 and 4 are skipped, but the result still has 5 entries.
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i])) valid.push_back(i);
    if (valid.size() < 2) throw Error("Not enough valid numeric points to cluster.");
    // Row r of the matrix is table row valid[r]. If only row 1 of three is missing, valid is {0,
    // 2}, and labels {0, 1} come back as 0, no label, 1.
    PointMatrix points(static_cast<Eigen::Index>(valid.size()), 2);
    for (std::size_t r = 0; r < valid.size(); ++r) {
        points(static_cast<Eigen::Index>(r), 0) = x[valid[r]];
        points(static_cast<Eigen::Index>(r), 1) = y[valid[r]];
    }
    // Must follow the filtering, as one NaN would spoil the mean of its column. Once scaled, eps
    // and bandwidth count in standard deviations, not in column units.
    if (scale) standardize_columns(points);
    const std::vector<int> labels = fit_predict_clusters(points, algo_name, parse_cluster_params(param_text), run);
    std::vector<std::optional<int>> out(std::max(x.size(), y.size()));
    for (std::size_t r = 0; r < valid.size(); ++r) out[valid[r]] = labels[r];
    return out;
}

Table run_clustering(const Table& df, std::string_view x_col, std::string_view y_col,
                     std::string_view algo_name, std::string_view param_text, bool scale,
                     const ClusterRun& run) {
    const TableColumn* xc = df.find(x_col);
    if (!xc) throw Error("Column not found: " + std::string(x_col));
    const TableColumn* yc = df.find(y_col);
    if (!yc) throw Error("Column not found: " + std::string(y_col));
    const std::size_t rows = df.row_count();
    const auto labels = cluster_rows(column_numbers(*xc, rows), column_numbers(*yc, rows), algo_name, param_text, scale, run);
    // NaN stands for no label here, which keeps it apart from -1, the label for noise.
    std::vector<double> ids(rows, std::nan(""));
    for (std::size_t i = 0; i < rows; ++i)
        if (labels[i]) ids[i] = *labels[i];
    Table out = df;
    // The labels were computed from df, so cluster_id may itself be one of the two input columns.
    // A replaced column needs its kind and texts reset too, otherwise a former text column would
    // keep them.
    if (TableColumn* existing = out.find("cluster_id")) {
        existing->kind = ColumnKind::Number;
        existing->texts.clear();
        existing->values = std::move(ids);
        existing->is_integer = true;
    } else {
        out.add_number_column("cluster_id", std::move(ids), true);
    }
    return out;
}

void standardize_columns(PointMatrix& points) {
    const Eigen::Index n = points.rows();
    if (n == 0) return;
    for (Eigen::Index c = 0; c < points.cols(); ++c) {
        auto col = points.col(c);
        const double mean = col.mean();
        // The column is a view, so this edits points itself. For 1, 2, 3 the centred values are
        // -1, 0, 1, the deviation is sqrt(2/3) = 0.816, and the result is about -1.22, 0, 1.22.
        col.array() -= mean;
        const double sd = std::sqrt(col.squaredNorm() / static_cast<double>(n));
        // A column that does not vary (up to rounding) keeps its centred values.
        if (sd > 10.0 * std::numeric_limits<double>::epsilon()) col /= sd;
    }
}

}  // namespace varelix
