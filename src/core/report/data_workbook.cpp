#include "core/report/data_workbook.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/base/error.h"

namespace varelix {
namespace {

constexpr std::string_view kFixedColumns[] = {"X", "Y", "Filtered", "Residual", "X_dense", "Composite"};

bool is_fixed_column(std::string_view name) {
    return std::find(std::begin(kFixedColumns), std::end(kFixedColumns), name) != std::end(kFixedColumns);
}

// `count` values from `start` to `stop`, both ends included: start + i*step, the last one
// exactly `stop`.
std::vector<double> even_grid(double start, double stop, std::size_t count) {
    std::vector<double> out(count);
    if (count == 0) return out;
    const double step = count > 1 ? (stop - start) / static_cast<double>(count - 1) : 0.0;
    for (std::size_t i = 0; i < count; ++i) out[i] = start + static_cast<double>(i) * step;
    if (count > 1) out.back() = stop;
    return out;
}

}  // namespace

std::vector<WorkbookColumn> data_workbook_columns(const Spectrum& display, const Spectrum* filtered,
                                                  const std::vector<Component>& components) {
    if (display.empty()) throw Error("No data to save. Load/zoom some data first.");
    if (components.empty()) throw Error("No composite model defined. Build a model first.");
    const std::size_t n = std::min(display.x.size(), display.y.size());
    const std::span<const double> x(display.x.values.data(), n);

    std::vector<WorkbookColumn> cols;
    cols.push_back({"X", {x.begin(), x.end()}});
    cols.push_back({"Y", {display.y.values.begin(), display.y.values.begin() + static_cast<std::ptrdiff_t>(n)}});
    cols.push_back({"Filtered", filtered ? filtered->y.values : std::vector<double>{}});

    std::vector<double> residual = evaluate_model(components, x);
    for (std::size_t i = 0; i < n; ++i) residual[i] = display.y[i] - residual[i];
    cols.push_back({"Residual", std::move(residual)});

    // Missing values never reach a displayed spectrum; skip them anyway so one stray NaN does
    // not turn the whole grid into NaN.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x)
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (lo > hi) lo = hi = std::nan("");
    std::vector<double> dense = even_grid(lo, hi, 10 * n);
    std::vector<double> composite = evaluate_model(components, dense);
    cols.push_back({"X_dense", dense});
    cols.push_back({"Composite", std::move(composite)});

    // One column per label in model order; a later Component with the same label replaces the
    // curve in place. A label that is also a fixed column's name gets a column of its own,
    // named with a suffix, so the fixed columns always hold what their header says.
    std::vector<std::string> labels;
    for (const Component& c : components) labels.push_back(c.display_label());
    auto is_taken = [&](const std::string& name) {
        return is_fixed_column(name) || std::find(labels.begin(), labels.end(), name) != labels.end();
    };
    std::vector<std::pair<std::string, std::size_t>> label_columns;  // label -> index in cols
    for (std::size_t k = 0; k < components.size(); ++k) {
        const std::string& label = labels[k];
        std::vector<double> curve = evaluate_component(components[k], dense);
        auto it = std::find_if(label_columns.begin(), label_columns.end(),
                               [&](const auto& e) { return e.first == label; });
        if (it != label_columns.end()) {
            cols[it->second].values = std::move(curve);
            continue;
        }
        std::string column_name = label;
        if (is_fixed_column(label)) {
            column_name += kComponentColumnSuffix;
            while (is_taken(column_name)) column_name += kComponentColumnSuffix;
        }
        label_columns.emplace_back(label, cols.size());
        cols.push_back({std::move(column_name), std::move(curve)});
    }
    return cols;
}

}  // namespace varelix
