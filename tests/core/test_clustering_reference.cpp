// The six clustering algorithms against scikit-learn 1.2 (tools/reference/cluster_reference.py
// wrote tests/data/cluster/reference.json): the points are standardised here as the window does,
// clustered with the case's parameter text, and compared by the adjusted Rand index. DBSCAN and
// agglomerative clustering are deterministic and must give the same partition (index 1); the
// seeded methods draw numpy's random stream and are held to 0.98, except spectral clustering of
// the real table, whose many identical rows make the neighbour graph depend on how each
// k-d tree orders ties (0.9).
#include <gtest/gtest.h>

#include <map>

#include "core/analysis/clustering.h"
#include "core/base/json.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

double comb2(double v) { return v * (v - 1.0) / 2.0; }

double adjusted_rand(const std::vector<int>& a, const std::vector<int>& b) {
    std::map<std::pair<int, int>, double> both;
    std::map<int, double> ca, cb;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both[{a[i], b[i]}] += 1;
        ca[a[i]] += 1;
        cb[b[i]] += 1;
    }
    double index = 0, sa = 0, sb = 0;
    for (const auto& [k, v] : both) index += comb2(v);
    for (const auto& [k, v] : ca) sa += comb2(v);
    for (const auto& [k, v] : cb) sb += comb2(v);
    const double expected = sa * sb / comb2(static_cast<double>(a.size()));
    const double top = (sa + sb) / 2.0;
    if (top == expected) return 1.0;  // both one cluster, or both all singletons
    return (index - expected) / (top - expected);
}

TEST(ClusteringReference, AgreesWithScikitLearn) {
    const Json ref = read_json_file(test::data_file("cluster/reference.json"));
    std::map<std::string, PointMatrix> sets;
    for (const auto& [name, rows] : ref.find("sets")->as_object()) {
        PointMatrix p(static_cast<Eigen::Index>(rows.as_array().size()), 2);
        Eigen::Index r = 0;
        for (const Json& row : rows.as_array()) {
            p(r, 0) = row.as_array()[0].as_double();
            p(r, 1) = row.as_array()[1].as_double();
            ++r;
        }
        standardize_columns(p);
        sets.emplace(name, std::move(p));
    }
    for (const Json& c : ref.find("cases")->as_array()) {
        const std::string set = c.find("set")->as_string();
        const std::string algo = c.find("algorithm")->as_string();
        const std::string text = c.find("params")->as_string();
        std::vector<int> expected;
        for (const Json& v : c.find("labels")->as_array()) expected.push_back(static_cast<int>(v.as_double()));
        SCOPED_TRACE(set + " " + algo + " '" + text + "'");
        const std::vector<int> labels = fit_predict_clusters(sets.at(set), algo, parse_cluster_params(text));
        ASSERT_EQ(labels.size(), expected.size());
        // Restarts, seeds and neighbour searches on the pool give what one thread gives.
        EXPECT_EQ(fit_predict_clusters(sets.at(set), algo, parse_cluster_params(text), ClusterRun{1}), labels);
        const double ari = adjusted_rand(labels, expected);
        const bool exact = algo == "DBSCAN" || algo == "Agglomerative";
        if (exact) {
            EXPECT_EQ(ari, 1.0);
            if (algo == "DBSCAN") {
                EXPECT_EQ(labels, expected) << "noise and cluster numbers";
            }
        } else {
            EXPECT_GE(ari, set == "real" && algo == "Spectral" ? 0.9 : 0.98);
        }
    }
}

}  // namespace
}  // namespace varelix
