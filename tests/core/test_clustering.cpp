// Parameter text, typed values, standardisation and the refusals of the clustering algorithms.
// The partitions themselves are checked against scikit-learn in test_clustering_reference.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

#include "core/analysis/clustering.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

// Twelve points in three tight groups of four.
PointMatrix twelve_points() {
    PointMatrix p(12, 2);
    const double centres[3][2] = {{0, 0}, {5, 5}, {0, 6}};
    for (int i = 0; i < 12; ++i) {
        // i / 4 picks the group, while i % 2 and (i / 2) % 2 walk the corners of a square of side
        // 0.1. For i = 6 that is group 1 with offsets 0 and 0.1, the point (5, 5.1).
        p(i, 0) = centres[i / 4][0] + 0.1 * (i % 2);
        p(i, 1) = centres[i / 4][1] + 0.1 * ((i / 2) % 2);
    }
    // Distances in the tests are in standardised units. The squares shrink to a side of about 0.04
    // and the groups stay more than 2 apart, so an eps of 0.5 joins each group and never bridges
    // two.
    standardize_columns(p);
    return p;
}

// Noise, labelled -1, would count as one more label.
std::size_t distinct(const std::vector<int>& labels) { return std::set<int>(labels.begin(), labels.end()).size(); }

TEST(ClusterParams, AutoCastTypesEachValue) {
    EXPECT_EQ(auto_cast("3"), ParamValue(std::int64_t{3}));
    EXPECT_EQ(auto_cast(" -7 "), ParamValue(std::int64_t{-7}));
    // The way a number is written decides its type, not its value: "3" is an integer, while "3.0"
    // and "1e3" are doubles although both are whole.
    EXPECT_EQ(auto_cast("3.0"), ParamValue(3.0));
    EXPECT_EQ(auto_cast("1e3"), ParamValue(1000.0));
    EXPECT_EQ(auto_cast("inf"), ParamValue(INFINITY));
    // Blanks around the text are dropped and the case of the keyword does not matter.
    EXPECT_EQ(auto_cast(" TRUE"), ParamValue(true));
    EXPECT_EQ(auto_cast("false"), ParamValue(false));
    EXPECT_EQ(auto_cast("None"), ParamValue(std::monostate{}));
    EXPECT_EQ(auto_cast("null"), ParamValue(std::monostate{}));
    // What is neither a number nor a keyword stays text, so a wrong value is refused later by the
    // algorithm that reads it.
    EXPECT_EQ(auto_cast("euclidean"), ParamValue(std::string("euclidean")));
    EXPECT_EQ(auto_cast(" auto "), ParamValue(std::string("auto")));
    EXPECT_EQ(auto_cast(""), ParamValue(std::string()));
    // Beyond 64 bits an integer reads as a double.
    EXPECT_EQ(auto_cast("123456789012345678901234"), ParamValue(1.23456789012345678901234e23));
}

TEST(ClusterParams, ParseSplitsPairsAndPositionals) {
    EXPECT_TRUE(parse_cluster_params("").empty());
    // Pieces that are empty after trimming are dropped and use up no positional number.
    EXPECT_TRUE(parse_cluster_params(" ; , ").empty());

    // Commas and semicolons separate alike, and a pair is split at its first equals sign, so name
    // receives "a=b". Positional values have a counter of their own: the final 4 becomes _p2,
    // although four pairs and values come before it in the text.
    const ParamMap m = parse_cluster_params("0.5, 3; eps = 0.7 ;; name=a=b; eps=0.9; 4");
    ASSERT_EQ(m.entries().size(), 5u);
    EXPECT_EQ(m.entries()[0], (std::pair<std::string, ParamValue>{"_p0", 0.5}));
    EXPECT_EQ(m.entries()[1], (std::pair<std::string, ParamValue>{"_p1", std::int64_t{3}}));
    // A repeated key keeps its first place and takes the later value.
    EXPECT_EQ(m.entries()[2], (std::pair<std::string, ParamValue>{"eps", 0.9}));
    EXPECT_EQ(m.entries()[3], (std::pair<std::string, ParamValue>{"name", std::string("a=b")}));
    EXPECT_EQ(m.entries()[4], (std::pair<std::string, ParamValue>{"_p2", std::int64_t{4}}));
    // The key wins over the positional value.
    EXPECT_EQ(*m.find("eps", "_p0"), ParamValue(0.9));
    // No min_samples was given, so the lookup falls back to the second positional value.
    EXPECT_EQ(*m.find("min_samples", "_p1"), ParamValue(std::int64_t{3}));
    // With neither a key nor a positional name to fall back on, the result is null and callers
    // have to check it.
    EXPECT_EQ(m.find("metric"), nullptr);
}

TEST(ClusterParams, TemplatesFollowTheDropDownNames) {
    // Names are matched without regard to case or surrounding blanks.
    EXPECT_EQ(cluster_template_for_algo(" kmeans "), "n_clusters=3");
    EXPECT_EQ(cluster_template_for_algo("DBSCAN"), "eps=0.25; min_samples=8");
    EXPECT_EQ(cluster_template_for_algo("agglomerative"), "n_clusters=4; linkage=ward");
    EXPECT_EQ(cluster_template_for_algo("Meanshift"), "bandwidth=0.6");
    EXPECT_EQ(cluster_template_for_algo("GMM"), "n_components=3; covariance_type=full");
    EXPECT_EQ(cluster_template_for_algo("Spectral"), "n_clusters=4; affinity=nearest_neighbors; n_neighbors=12");
    // A name without a template gives an empty text here, whereas fitting with the same name is an
    // error.
    EXPECT_EQ(cluster_template_for_algo("Birch"), "");
}

TEST(Clustering, StandardisesToZeroMeanUnitPopulationDeviation) {
    PointMatrix p(4, 2);
    // The values fill the matrix row by row, so column 0 is 1, 2, 3, 6 and column 1 is 7
    // throughout.
    p << 1, 7, 2, 7, 3, 7, 6, 7;
    standardize_columns(p);
    EXPECT_NEAR(p.col(0).mean(), 0.0, 1e-15);
    // Divides by n = 4 and not by n - 1, which is what makes this the population deviation.
    EXPECT_NEAR(p.col(0).squaredNorm() / 4.0, 1.0, 1e-15);
    // The mean is 3 and the squared deviations are 4 + 1 + 0 + 9 = 14. Over 4 points that is a
    // variance of 3.5, so the value 6 becomes 3 / sqrt(3.5).
    EXPECT_NEAR(p(3, 0), 3.0 / std::sqrt(3.5), 1e-15);
    // A constant column is centred and not divided.
    EXPECT_EQ(p.col(1), Eigen::VectorXd::Zero(4));
}

// Texts that name the same parameters in different ways give the same labels.
TEST(Clustering, EquivalentParameterTexts) {
    const PointMatrix p = twelve_points();
    const auto labels = [&](const char* algo, const char* text) { return fit_predict_clusters(p, algo, parse_cluster_params(text)); };
    EXPECT_EQ(distinct(labels("KMeans", "4")), 4u);
    EXPECT_EQ(labels("KMeans", "4"), labels("KMeans", "n_clusters=4"));
    // A fractional count is cut off, not rounded: 3.7 gives 3 clusters, where rounding would give
    // 4.
    EXPECT_EQ(distinct(labels("KMeans", "n_clusters=3.7")), 3u);
    // What a positional value means depends on the algorithm: the second one is min_samples here
    // and n_neighbors for Spectral below.
    EXPECT_EQ(labels("DBSCAN", "0.5, 3"), labels("DBSCAN", "eps=0.5; min_samples=3"));
    // A value of none counts as not given, so the default metric applies.
    EXPECT_EQ(labels("Agglomerative", "n_clusters=2; metric=none"), labels("Agglomerative", "n_clusters=2"));
    EXPECT_EQ(labels("Meanshift", "bandwidth=auto"), labels("Meanshift", ""));
    // GMM takes n_clusters as another name for its own n_components.
    EXPECT_EQ(labels("GMM", "n_clusters=2"), labels("GMM", "n_components=2"));
    EXPECT_EQ(labels("Spectral", "3, 5"), labels("Spectral", "n_clusters=3; n_neighbors=5"));
    // Same data, algorithm and parameters: the same labels every time.
    EXPECT_EQ(labels("Spectral", "n_clusters=3; affinity=rbf"), labels("Spectral", "n_clusters=3; affinity=rbf"));
}

TEST(Clustering, NoiseOnlyFromDbscan) {
    PointMatrix p = twelve_points();
    // conservativeResize keeps the twelve rows, where a plain resize may discard them. The new row
    // is uninitialised until the next line fills it.
    p.conservativeResize(13, 2);
    // Added after standardising, so these are already scaled units and the point is far beyond the
    // eps of 0.5 from all the others.
    p.row(12) << 40.0, -40.0;
    const std::vector<int> labels = fit_predict_clusters(p, "DBSCAN", parse_cluster_params("eps=0.5; min_samples=3"));
    EXPECT_EQ(labels.back(), -1);
    // Exactly one noise point also shows that each group of four is dense enough for
    // min_samples=3.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), -1), 1);
    // Every point joins a mode in mean shift, the far one too.
    const auto ms = fit_predict_clusters(p, "Meanshift", parse_cluster_params("bandwidth=0.5"));
    EXPECT_EQ(std::count(ms.begin(), ms.end(), -1), 0);
}

TEST(Clustering, RefusalsNameTheParameter) {
    const PointMatrix p = twelve_points();
    // Each row pairs a parameter text with the whole message expected. Values without a key land
    // on the first parameter, n_clusters for KMeans and eps for DBSCAN, and the message uses that
    // name. Limits that depend on the data use the 12 points.
    const struct {
        const char* algo;
        const char* text;
        const char* message;
    } cases[] = {
        {"KMeans", "n_clusters=13", "n_clusters must be at most the number of points (12)"},
        {"KMeans", "0", "n_clusters must be at least 1 (got 0)"},
        {"KMeans", "n_clusters=abc", "n_clusters must be an integer (got 'abc')"},
        {"KMeans", "n_clusters=none", "n_clusters must be an integer (got None)"},
        {"KMeans", "n_clusters=inf", "n_clusters must be an integer (got inf)"},
        {"KMeans", "random_state=-1", "random_state must be at least 0 (got -1)"},
        {"DBSCAN", "eps=0", "eps must be a finite number greater than 0 (got 0)"},
        {"DBSCAN", "-0.5", "eps must be a finite number greater than 0 (got -0.5)"},
        {"DBSCAN", "eps=0.3; min_samples=0", "min_samples must be at least 1 (got 0)"},
        {"DBSCAN", "metric=cosine", "metric must be one of 'euclidean', 'l2', 'manhattan', 'l1', 'cityblock', 'chebyshev' (got 'cosine')"},
        {"Agglomerative", "linkage=centroid", "linkage must be one of 'ward', 'complete', 'average', 'single' (got 'centroid')"},
        {"Agglomerative", "linkage=ward; metric=manhattan", "linkage 'ward' needs metric 'euclidean' (got 'manhattan')"},
        {"Agglomerative", "n_clusters=20; linkage=single", "n_clusters must be at most the number of points (12)"},
        {"Meanshift", "bandwidth=0", "bandwidth must be a finite number greater than 0 (got 0)"},
        {"Meanshift", "bandwidth=wide", "bandwidth must be a number (got 'wide')"},
        {"GMM", "covariance_type=round", "covariance_type must be one of 'full', 'tied', 'diag', 'spherical' (got 'round')"},
        {"GMM", "n_clusters=13", "n_clusters must be at most the number of points (12)"},
        {"Spectral", "affinity=poly", "affinity must be one of 'nearest_neighbors', 'rbf' (got 'poly')"},
        {"Spectral", "n_clusters=2; n_neighbors=13", "n_neighbors must be at most the number of points (12)"},
        {"Spectral", "affinity=rbf; gamma=-1", "gamma must be a finite number of at least 0 (got -1)"},
        {"Birch", "", "Unknown clustering algorithm: Birch"},
    };
    for (const auto& c : cases) {
        // Names the failing row, since all cases share one assertion.
        SCOPED_TRACE(std::string(c.algo) + " " + c.text);
        EXPECT_EQ(test::error_of([&] { fit_predict_clusters(p, c.algo, parse_cluster_params(c.text)); }), c.message);
    }
}

TEST(Clustering, CancelStopsTheRun) {
    // Set before the run starts, so the algorithms must notice it on their own. It can be const
    // because a run only reads the flag.
    const std::atomic<bool> stop{true};
    ClusterRun run;
    run.cancel = &stop;
    // "2, 3" is valid for each algorithm listed, for example two clusters for KMeans, or eps 2 and
    // min_samples 3 for DBSCAN. A parameter refusal therefore cannot come before the cancellation.
    for (const char* algo : {"KMeans", "DBSCAN", "Meanshift", "Spectral"})
        EXPECT_THROW(fit_predict_clusters(twelve_points(), algo, parse_cluster_params("2, 3"), run), ClusterCancelled) << algo;
}

TEST(Clustering, DegeneratePointSets) {
    // One point: every method puts it in cluster 0 (DBSCAN: noise unless min_samples is 1).
    PointMatrix one(1, 2);
    one << 0.0, 0.0;
    // The second 1 is for Spectral, where it sets n_neighbors, which may not exceed the number of
    // points.
    for (const char* algo : {"KMeans", "Agglomerative", "GMM", "Spectral"})
        EXPECT_EQ(fit_predict_clusters(one, algo, parse_cluster_params("1, 1")), std::vector<int>{0}) << algo;
    EXPECT_EQ(fit_predict_clusters(one, "DBSCAN", parse_cluster_params("")), std::vector<int>{-1});
    // Identical points: the bandwidth estimate is 0 and is refused rather than dividing by it.
    const PointMatrix same = PointMatrix::Zero(5, 2);
    // No parameters are passed, so the bandwidth has to be estimated; a bandwidth given as 0 is
    // refused with a different message.
    EXPECT_EQ(test::error_of([&] { fit_predict_clusters(same, "Meanshift", {}); }),
              "bandwidth must be greater than 0; the estimate from these points is 0 (all points coincide)");
    // Two clusters are asked for but only one distinct position exists. The test asks just for one
    // label per point, not for how the points are divided.
    EXPECT_EQ(fit_predict_clusters(same, "KMeans", parse_cluster_params("2")).size(), 5u);
}

}  // namespace
}  // namespace varelix
