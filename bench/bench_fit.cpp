// Time per model fit on the peak problems of tests/data/lsq (three Lorentzians and a line on
// 1,340 points, with bounds (trust-region reflective) and without (Levenberg-Marquardt); five
// Voigt lines on 2,000 points with bounds), with the evaluations each fit used. The same
// problems in scipy: tools/reference/lsq_timing.py. reused_fitter runs them through one
// ModelFitter; map_pixel fits pixels of bench_map2d's map as the map fit does; voigt10 is the
// big Voigt problem of bench/fit_voigt_scipy.py. Results of one run: bench/RESULTS.md.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/fit/model_fit.h"
#include "core/model/component.h"
#include "core/model/composite.h"
#include "core/model/model_file.h"
#include "map2d_data.h"

namespace {

using namespace varelix;

const std::filesystem::path kData =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "lsq";

struct Problem {
    std::vector<double> x, y, p0;
    FlatBounds bounds;
    std::vector<Component> model;
};

Problem load(const std::string& name) {
    Problem p;
    const Json ref = read_json_file(kData / "reference.json");
    for (const Json& prob : ref.find("problems")->as_array()) {
        if (prob.find("name")->as_string() != name) continue;
        auto doubles = [](const Json& a) {
            std::vector<double> v;
            for (const Json& e : a.as_array()) v.push_back(e.as_double());
            return v;
        };
        p.p0 = doubles(*prob.find("p0"));
        p.bounds = {doubles(*prob.find("lower")), doubles(*prob.find("upper"))};
        for (const Json& c : prob.find("components")->as_array()) {
            Component comp;
            comp.model_name = c.as_string();
            p.model.push_back(comp);
        }
        std::ifstream in(kData / prob.find("data")->as_string());
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ss(line);
            double a, b;
            ss >> a >> b;
            p.x.push_back(a);
            p.y.push_back(b);
        }
    }
    return p;
}

void run_fit(benchmark::State& state, const std::string& name) {
    const Problem p = load(name);
    if (p.x.empty()) {
        state.SkipWithError(("no problem " + name + " in " + kData.string()).c_str());
        return;
    }
    ModelFitResult r;
    for (auto _ : state) {
        r = fit_model(p.x, p.y, p.model, p.p0, p.bounds);
        benchmark::DoNotOptimize(r.popt.data());
    }
    state.counters["nfev"] = r.summary.function_evaluations;
    state.counters["njev"] = r.summary.jacobian_evaluations;
    state.counters["evals_total"] = r.summary.total_evaluations();
    state.counters["points"] = static_cast<double>(p.x.size());
    state.counters["params"] = static_cast<double>(p.p0.size());
}

// The same fits through one ModelFitter built once, as a batch or map fit runs them; the
// difference to run_fit is what building the model, names and work arrays per fit costs.
void reused_fitter(benchmark::State& state, const std::string& name) {
    const Problem p = load(name);
    if (p.x.empty()) {
        state.SkipWithError(("no problem " + name + " in " + kData.string()).c_str());
        return;
    }
    ModelFitter fitter(p.model, p.bounds);
    for (auto _ : state) {
        ModelFitOutcome r = fitter.fit(p.x, p.y, p.p0);
        benchmark::DoNotOptimize(r.popt.data());
    }
}

// One evaluation of the model alone, for scale.
void model_eval(benchmark::State& state, const std::string& name) {
    const Problem p = load(name);
    const CompositeModel model(p.model);
    std::vector<double> out(p.x.size());
    for (auto _ : state) {
        model.evaluate(p.x, p.p0, out);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK_CAPTURE(run_fit, lorentz3_trf, std::string("lorentz3_trf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_fit, lorentz3_lm, std::string("lorentz3_lm"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_fit, voigt5_trf, std::string("voigt5_trf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reused_fitter, lorentz3_trf, std::string("lorentz3_trf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reused_fitter, voigt5_trf, std::string("voigt5_trf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(model_eval, lorentz3, std::string("lorentz3_trf"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(model_eval, voigt5, std::string("voigt5_trf"))->Unit(benchmark::kMicrosecond);

// One pixel of bench_map2d's map (a Lorentzian on a line, 1,024 points, bench/map2d_model.json)
// through one reused ModelFitter without covariance, as the map fit runs it; the pixel index
// varies so the fits differ as they do across the map.
void map_pixel(benchmark::State& state) {
    const auto model = load_model_file(kData.parent_path().parent_path().parent_path() / "bench" /
                                       "map2d_model.json");
    const int rows = 1024, pixels = 64;
    std::vector<double> x(rows);
    for (int r = 0; r < rows; ++r) x[r] = map2d_bench::axis_value(r, rows);
    std::vector<std::vector<double>> ys(pixels, std::vector<double>(rows));
    for (int p = 0; p < pixels; ++p) {
        map2d_bench::Noise noise{static_cast<std::uint64_t>(p) + 1};
        for (int r = 0; r < rows; ++r) ys[p][r] = map2d_bench::intensity(p, x[r], noise);
    }
    LeastSquaresOptions o;
    o.compute_covariance = false;
    ModelFitter fitter(model, flat_param_bounds(model), o);
    const std::vector<double> p0 = flat_param_values(model);
    double nfev = 0, njev = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        ModelFitOutcome r = fitter.fit(x, ys[k++ % pixels], p0);
        nfev += r.summary.function_evaluations;
        njev += r.summary.jacobian_evaluations;
        benchmark::DoNotOptimize(r.popt.data());
    }
    state.counters["nfev"] = nfev / static_cast<double>(state.iterations());
    state.counters["njev"] = njev / static_cast<double>(state.iterations());
}
BENCHMARK(map_pixel)->Unit(benchmark::kMicrosecond);

// The big Voigt problem of bench/fit_voigt_scipy.py (ten Voigt bands and a line, 8,000 points,
// 42 parameters), read from VARELIX_BENCH_DIR where `fit_voigt_scipy.py --write DIR` wrote it;
// skipped otherwise.
// max_rel_diff: the largest relative difference of the fitted values from scipy's.
void voigt10(benchmark::State& state) {
    const char* dir = std::getenv("VARELIX_BENCH_DIR");
    const std::filesystem::path d = dir ? dir : "";
    if (!dir || !std::filesystem::exists(d / "voigt10.txt")) {
        state.SkipWithError("run bench/fit_voigt_scipy.py --write DIR and set VARELIX_BENCH_DIR=DIR");
        return;
    }
    const auto model = load_model_file(d / "voigt10_model.json");
    std::vector<double> x, y, ref;
    std::ifstream in(d / "voigt10.txt");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        x.push_back(std::stod(line.substr(0, comma)));
        y.push_back(std::stod(line.substr(comma + 1)));
    }
    std::ifstream pin(d / "voigt10_popt.txt");
    for (double v; pin >> v;) ref.push_back(v);
    ModelFitOutcome r;
    for (auto _ : state) {
        r = fit_components(x, y, model);
        benchmark::DoNotOptimize(r.popt.data());
    }
    double worst = ref.size() == r.popt.size() ? 0.0 : -1.0;
    for (std::size_t i = 0; worst >= 0 && i < ref.size(); ++i)
        worst = std::max(worst, std::abs(r.popt[i] - ref[i]) / std::abs(ref[i]));
    state.counters["nfev"] = r.summary.function_evaluations;
    state.counters["njev"] = r.summary.jacobian_evaluations;
    state.counters["max_rel_diff"] = worst;
}
BENCHMARK(voigt10)->Unit(benchmark::kMillisecond);

}  // namespace

// The covariance estimate alone (QR, then the small SVD of R) of an n x p Jacobian with graded
// columns, at the sizes of the models: p = 5 (a line and a peak) to 50.
void covariance(benchmark::State& state) {
    const auto p = static_cast<Eigen::Index>(state.range(0));
    const Eigen::Index n = 1000;
    Eigen::MatrixXd j(n, p);
    for (Eigen::Index c = 0; c < p; ++c)
        for (Eigen::Index r = 0; r < n; ++r)
            j(r, c) = std::pow(10.0, static_cast<double>(c % 5) - 2.0) *
                      (std::sin(0.37 * static_cast<double>(r * (c + 1))) + 0.001 * static_cast<double>(r));
    for (auto _ : state) {
        Eigen::MatrixXd c = covariance_from_jacobian(j);
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(covariance)->Arg(5)->Arg(11)->Arg(20)->Arg(42)->Arg(50)->Unit(benchmark::kMicrosecond);
