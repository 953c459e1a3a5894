// Evaluation of the composite model, the inner loop of every fit: a 20-Component model of mixed
// shapes on 10,000 points, and each shape alone on the same points.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/model/component.h"
#include "core/model/composite.h"
#include "core/processing/processing.h"

namespace {

using namespace varelix;

constexpr int kPoints = 10000;

std::vector<double> axis() {
    std::vector<double> x(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = 100.0 + 3000.0 * i / (kPoints - 1);
    return x;
}

// Parameters for one term of each shape, centered at `c`.
std::vector<double> params_for(const std::string& shape, double c) {
    if (shape == "Gaussian" || shape == "Lorentzian") return {500.0, c, 25.0};
    if (shape == "Voigt") return {500.0, c, 8.0, 6.0};
    if (shape == "Asym_Lorentzian") return {500.0, c, 25.0, 0.01};
    if (shape == "Fano") return {5.0, c, 25.0, 3.0};
    if (shape == "Linear") return {0.001, 2.0};
    return {4.0, c, 30.0, 1.0};  // Sigmoid
}

// 20 Components: 5 Gaussian, 5 Lorentzian, 3 Voigt, 3 Asym_Lorentzian, 2 Fano, 1 Linear, 1 Sigmoid;
// with `voigt_as` set, the three Voigt terms take that shape instead (to show their share).
void mixed_model(std::vector<Component>& model, std::vector<double>& p,
                 const char* voigt_as = nullptr) {
    const char* shapes[] = {"Gaussian", "Lorentzian", "Gaussian",        "Voigt",     "Lorentzian",
                            "Asym_Lorentzian", "Gaussian", "Fano",       "Lorentzian", "Voigt",
                            "Gaussian", "Asym_Lorentzian", "Lorentzian", "Fano",       "Gaussian",
                            "Voigt",    "Lorentzian", "Asym_Lorentzian", "Linear",     "Sigmoid"};
    for (int k = 0; k < 20; ++k) {
        const std::string name = voigt_as && std::string(shapes[k]) == "Voigt" ? voigt_as : shapes[k];
        const std::vector<double> v = params_for(name, 200.0 + 140.0 * k);
        std::vector<BoundPair> b(v.size());
        model.push_back(Component::make(name, name, v, b));
        p.insert(p.end(), v.begin(), v.end());
    }
}

// The compiled model of mixed_model(voigt_as) evaluated on the axis.
void composite_evaluate(benchmark::State& state, const char* voigt_as) {
    const std::vector<double> x = axis();
    std::vector<Component> model;
    std::vector<double> p;
    mixed_model(model, p, voigt_as);
    const CompositeModel compiled(model);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        compiled.evaluate(x, p, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints * 20);
}

void BM_Composite20Components10kPoints(benchmark::State& state) { composite_evaluate(state, nullptr); }
BENCHMARK(BM_Composite20Components10kPoints)->Unit(benchmark::kMicrosecond);

void BM_Composite20ComponentsNoVoigt10kPoints(benchmark::State& state) { composite_evaluate(state, "Gaussian"); }
BENCHMARK(BM_Composite20ComponentsNoVoigt10kPoints)->Unit(benchmark::kMicrosecond);

// The same through Processing::composite_func, which looks the shapes up on every call.
void BM_CompositeFunc20Components10kPoints(benchmark::State& state) {
    const std::vector<double> x = axis();
    std::vector<Component> model;
    std::vector<double> p;
    mixed_model(model, p);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        Processing::composite_func(x, p, model, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints * 20);
}
BENCHMARK(BM_CompositeFunc20Components10kPoints)->Unit(benchmark::kMicrosecond);

void BM_Shape10kPoints(benchmark::State& state) {
    const LineShape& shape = model_dict()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(shape.name));
    const std::vector<double> x = axis();
    const std::vector<double> p = params_for(std::string(shape.name), 1600.0);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        shape.eval(x, p.data(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Shape10kPoints)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace
