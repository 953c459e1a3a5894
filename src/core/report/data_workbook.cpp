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

Table data_workbook_columns(const Spectrum& display, const Spectrum* filtered,
                            const std::vector<Component>& components) {
    if (display.empty()) throw Error("No data to save. Load/zoom some data first.");
    if (components.empty()) throw Error("No composite model defined. Build a model first.");
    const std::size_t n = std::min(display.x.size(), display.y.size());
    const std::span<const double> x(display.x.values.data(), n);
    const auto first_n = [n](const Column& c) {
        return std::vector<double>(c.values.begin(), c.values.begin() + static_cast<std::ptrdiff_t>(n));
    };

    Table table;
    table.add_number_column("X", first_n(display.x), display.x.is_integer);
    table.add_number_column("Y", first_n(display.y), display.y.is_integer);
    table.add_number_column("Filtered", filtered ? filtered->y.values : std::vector<double>{});

    std::vector<double> residual = evaluate_model(components, x);
    for (std::size_t i = 0; i < n; ++i) residual[i] = display.y[i] - residual[i];
    table.add_number_column("Residual", std::move(residual));

    // Missing values never reach a displayed spectrum; skip them anyway so one stray NaN does
    // not turn the whole grid into NaN.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x)
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (lo > hi) lo = hi = std::nan("");
    std::vector<double> dense = even_grid(lo, hi, 10 * n);
    std::vector<double> composite = evaluate_model(components, dense);
    table.add_number_column("X_dense", dense);
    table.add_number_column("Composite", std::move(composite));

    // A label that is also a fixed column's name gets a column of its own, named with a
    // suffix, so the fixed columns always hold what their header says.
    const std::vector<LabelSlot> slots = label_slots(components);
    auto is_taken = [&](const std::string& name) {
        return is_fixed_column(name) ||
               std::any_of(slots.begin(), slots.end(), [&](const LabelSlot& s) { return s.label == name; });
    };
    for (const LabelSlot& slot : slots) {
        std::string column_name = slot.label;
        if (is_fixed_column(slot.label)) {
            column_name += kComponentColumnSuffix;
            while (is_taken(column_name)) column_name += kComponentColumnSuffix;
        }
        table.add_number_column(std::move(column_name), evaluate_component(components[slot.component], dense));
    }
    return table;
}

}  // namespace varelix
