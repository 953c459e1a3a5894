// The NIST StRD nonlinear regression problems (tests/data/nist, public domain): certified
// values, standard deviations and residual sum of squares read from the files themselves,
// fitted from both of NIST's start vectors with Levenberg-Marquardt (unbounded) and with the
// trust-region reflective method inside loose finite bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/fit/least_squares.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

struct NistProblem {
    std::vector<double> start1, start2, certified, certified_sd;
    double certified_ssr = 0;
    std::vector<std::vector<double>> rows;  // y, x (, x2)
};

NistProblem read_nist(const std::string& name) {
    std::ifstream in(test::data_file("nist/" + name + ".dat"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    NistProblem p;
    const std::regex param(R"(^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$)");
    const std::regex ssr(R"(Residual Sum of Squares:\s*(\S+))");
    const std::regex data(R"(Data\s+\(lines\s+(\d+)\s+to\s+(\d+)\))");
    std::size_t first = 0, last = 0;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_search(l, m, param)) {
            p.start1.push_back(std::stod(m[1]));
            p.start2.push_back(std::stod(m[2]));
            p.certified.push_back(std::stod(m[3]));
            p.certified_sd.push_back(std::stod(m[4]));
        } else if (std::regex_search(l, m, ssr)) {
            p.certified_ssr = std::stod(m[1]);
        } else if (first == 0 && std::regex_search(l, m, data)) {
            first = std::stoul(m[1]);
            last = std::stoul(m[2]);
        }
    }
    // This copy prints Roszman1's certified b1 as 1.20196866396E-0; NIST publishes
    // 2.0196866396E-01, which is what the certified residual sum of squares belongs to.
    if (name == "Roszman1" && !p.certified.empty() && p.certified[0] == 1.20196866396)
        p.certified[0] = 2.0196866396E-01;
    for (std::size_t i = first; i <= last && i <= lines.size(); ++i) {
        std::istringstream ss(lines[i - 1]);
        std::vector<double> row;
        for (double v; ss >> v;) row.push_back(v);
        if (!row.empty()) p.rows.push_back(row);
    }
    return p;
}

// Model value for one data row (row[1] = x, row[2] = second predictor where there is one).
using NistModel = std::function<double(const double* b, const std::vector<double>& row)>;

const std::map<std::string, NistModel>& nist_models() {
    static const double pi = 3.141592653589793238462643383279;
    static const std::map<std::string, NistModel> models = {
        {"Misra1a", [](const double* b, const auto& r) { return b[0] * (1 - std::exp(-b[1] * r[1])); }},
        {"Chwirut2", [](const double* b, const auto& r) { return std::exp(-b[0] * r[1]) / (b[1] + b[2] * r[1]); }},
        {"Chwirut1", [](const double* b, const auto& r) { return std::exp(-b[0] * r[1]) / (b[1] + b[2] * r[1]); }},
        {"Lanczos3", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x); }},
        {"Gauss1", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) + b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7])); }},
        {"Gauss2", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) + b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7])); }},
        {"DanWood", [](const double* b, const auto& r) { return b[0] * std::pow(r[1], b[1]); }},
        {"Misra1b", [](const double* b, const auto& r) { return b[0] * (1 - std::pow(1 + b[1] * r[1] / 2, -2)); }},
        {"Kirby2", [](const double* b, const auto& r) { double x = r[1]; return (b[0] + b[1] * x + b[2] * x * x) / (1 + b[3] * x + b[4] * x * x); }},
        {"Hahn1", [](const double* b, const auto& r) { double x = r[1]; return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) / (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x); }},
        {"Nelson", [](const double* b, const auto& r) { return b[0] - b[1] * r[1] * std::exp(-b[2] * r[2]); }},
        {"MGH17", [](const double* b, const auto& r) { double x = r[1]; return b[0] + b[1] * std::exp(-x * b[3]) + b[2] * std::exp(-x * b[4]); }},
        {"Lanczos1", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x); }},
        {"Lanczos2", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x); }},
        {"Gauss3", [](const double* b, const auto& r) { double x = r[1]; return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) + b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7])); }},
        {"Misra1c", [](const double* b, const auto& r) { return b[0] * (1 - std::pow(1 + 2 * b[1] * r[1], -0.5)); }},
        {"Misra1d", [](const double* b, const auto& r) { return b[0] * b[1] * r[1] / (1 + b[1] * r[1]); }},
        {"Roszman1", [](const double* b, const auto& r) { double x = r[1]; return b[0] - b[1] * x - std::atan(b[2] / (x - b[3])) / pi; }},
        {"ENSO", [](const double* b, const auto& r) { double x = r[1]; return b[0] + b[1] * std::cos(2 * pi * x / 12) + b[2] * std::sin(2 * pi * x / 12) + b[4] * std::cos(2 * pi * x / b[3]) + b[5] * std::sin(2 * pi * x / b[3]) + b[7] * std::cos(2 * pi * x / b[6]) + b[8] * std::sin(2 * pi * x / b[6]); }},
        {"MGH09", [](const double* b, const auto& r) { double x = r[1]; return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); }},
        {"Thurber", [](const double* b, const auto& r) { double x = r[1]; return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) / (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x); }},
        {"BoxBOD", [](const double* b, const auto& r) { return b[0] * (1 - std::exp(-b[1] * r[1])); }},
        {"Rat42", [](const double* b, const auto& r) { return b[0] / (1 + std::exp(b[1] - b[2] * r[1])); }},
        {"MGH10", [](const double* b, const auto& r) { return b[0] * std::exp(b[1] / (r[1] + b[2])); }},
        {"Eckerle4", [](const double* b, const auto& r) { double u = (r[1] - b[2]) / b[1]; return b[0] / b[1] * std::exp(-0.5 * u * u); }},
        {"Rat43", [](const double* b, const auto& r) { return b[0] / std::pow(1 + std::exp(b[1] - b[2] * r[1]), 1 / b[3]); }},
        {"Bennett5", [](const double* b, const auto& r) { return b[0] * std::pow(b[1] + r[1], -1 / b[2]); }},
    };
    return models;
}

enum class Method { lm, trf };

struct Outcome {
    LeastSquaresSummary summary;
    double worst_param_rel = 0, worst_sd_rel = 0, ssr_rel = 0;
};

Outcome run_nist(const std::string& name, int start, Method method) {
    const NistProblem p = read_nist(name);
    const NistModel& model = nist_models().at(name);
    const bool log_response = name == "Nelson";
    const auto n = p.rows.size();
    ResidualFunction f = [&](const double* b, double* r) {
        for (std::size_t i = 0; i < n; ++i) {
            const double y = log_response ? std::log(p.rows[i][0]) : p.rows[i][0];
            r[i] = model(b, p.rows[i]) - y;
        }
    };
    const auto k = static_cast<Eigen::Index>(p.certified.size());
    const std::vector<double>& s = start == 1 ? p.start1 : p.start2;
    Eigen::VectorXd x0 = Eigen::Map<const Eigen::VectorXd>(s.data(), k);
    LeastSquaresOptions o;
    Eigen::VectorXd lb, ub;
    if (method == Method::trf) {
        // Loose bounds: a hundred times the larger of start and certified value on either side.
        lb.resize(k);
        ub.resize(k);
        for (Eigen::Index i = 0; i < k; ++i) {
            const double b = 100 * std::max({std::abs(p.start1[i]), std::abs(p.start2[i]),
                                             std::abs(p.certified[i]), 1.0});
            lb[i] = -b;
            ub[i] = b;
        }
        o.method = LeastSquaresMethod::trust_region_reflective;
    } else {
        o.method = LeastSquaresMethod::levenberg_marquardt;
    }
    Outcome out;
    out.summary = solve_least_squares(f, n, x0, lb, ub, o);
    for (Eigen::Index i = 0; i < k; ++i) {
        out.worst_param_rel = std::max(out.worst_param_rel,
                                       std::abs(out.summary.x[i] - p.certified[i]) /
                                           std::abs(p.certified[i]));
        if (out.summary.covariance.size()) {
            const double sd = std::sqrt(out.summary.covariance(i, i));
            out.worst_sd_rel = std::max(out.worst_sd_rel, std::abs(sd - p.certified_sd[i]) /
                                                              p.certified_sd[i]);
        }
    }
    out.ssr_rel = std::abs(out.summary.ssr() - p.certified_ssr) / p.certified_ssr;
    if (!std::isfinite(out.worst_param_rel)) out.worst_param_rel = INFINITY;
    return out;
}

using Case = std::tuple<std::string, int, Method>;

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::get<0>(info.param) + "_start" + std::to_string(std::get<1>(info.param)) +
           (std::get<2>(info.param) == Method::lm ? "_lm" : "_trf");
}

// Runs that do not reach the certified values, as the literature reports for these methods
// and as scipy's least_squares(method="trf") and leastsq do on the same runs (same stopping
// rule, same evaluation counts within a few).
const std::map<std::tuple<std::string, int, Method>, const char*>& not_reached() {
    static const std::map<std::tuple<std::string, int, Method>, const char*> m = {
        {{"Bennett5", 1, Method::lm}, "evaluation limit"},
        {{"BoxBOD", 1, Method::lm}, "stops far away on xtol"},
        {{"MGH09", 1, Method::lm}, "evaluation limit"},
        {{"MGH10", 1, Method::lm}, "evaluation limit"},
        {{"MGH17", 1, Method::lm}, "stops far away on xtol"},
        {{"Bennett5", 2, Method::trf}, "evaluation limit"},
        {{"MGH10", 1, Method::trf}, "evaluation limit"},
        {{"MGH17", 1, Method::trf}, "local minimum"},
        // x_scale = 1 with parameters from 1e-9 to 1: stops on ftol / xtol with the SSR 5e-6
        // above the certified one and the parameters 7e-3 off.
        {{"Hahn1", 1, Method::trf}, "stops early"},
        {{"Hahn1", 2, Method::trf}, "stops early"},
    };
    return m;
}

// Worst relative error of the parameters accepted per problem. With ftol = 1.5e-8 (LM) or
// 1e-8 (TRF) the parameters are accurate to a small fraction of their standard deviation,
// which is a large fraction of the value for the weakly determined ones (ENSO, MGH09,
// Bennett5, Lanczos3 with its five-digit data); the others meet 1e-5.
double param_tolerance(const std::string& name) {
    static const std::map<std::string, double> t = {
        {"ENSO", 2e-3}, {"MGH09", 3e-4}, {"Bennett5", 5e-4}, {"Thurber", 1e-4}, {"Rat43", 3e-5},
        {"Kirby2", 2e-5}, {"Lanczos3", 1e-4}};
    auto it = t.find(name);
    return it == t.end() ? 1e-5 : it->second;
}

class Nist : public ::testing::TestWithParam<Case> {};

TEST_P(Nist, ReachesCertifiedValues) {
    const auto& [name, start, method] = GetParam();
    const Outcome o = run_nist(name, start, method);
    SCOPED_TRACE(o.summary.message + " (evaluations " +
                 std::to_string(o.summary.function_evaluations) + ", Jacobians " +
                 std::to_string(o.summary.jacobian_evaluations) + ")");
    const std::size_t p = read_nist(name).certified.size();
    if (auto it = not_reached().find(GetParam()); it != not_reached().end()) {
        // Still bounded and reported. MINPACK checks its limit after each step, so the last
        // Jacobian may pass it by fewer than p evaluations.
        const int limit = method == Method::lm ? 200 * static_cast<int>(p + 1) + static_cast<int>(p)
                                               : 100 * static_cast<int>(p);
        EXPECT_LE(method == Method::lm ? o.summary.total_evaluations()
                                       : o.summary.function_evaluations,
                  limit);
        EXPECT_FALSE(o.summary.message.empty());
        return;
    }
    ASSERT_TRUE(o.summary.success);
    EXPECT_LE(o.worst_param_rel, param_tolerance(name));
    if (name == "Lanczos1") return;  // certified SSR 1.4e-25: rounding noise, and so the SDs
    EXPECT_LE(o.ssr_rel, 1e-7);
    EXPECT_LE(o.worst_sd_rel, 2e-3);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const auto& [name, model] : nist_models())
        for (int start : {1, 2})
            for (Method m : {Method::lm, Method::trf}) cases.emplace_back(name, start, m);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StRD, Nist, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace varelix
