#include "core/processing/map_1d.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varelix {

RowCorrection row_correction(const std::string& name)
{
    if (name == "Zero") return RowCorrection::Zero;
    if (name == "Linear") return RowCorrection::Linear;
    return RowCorrection::None;
}

std::vector<double> lin_bcg(std::span<const double> x, std::span<const double> y)
{
    std::vector<double> out(y.size());
    if (y.empty()) return out;
    const double dx = x.back() - x.front();
    const double slope = dx != 0.0 ? (y.back() - y.front()) / dx : 0.0;
    const double intercept = y.front() - slope * x.front();
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = slope * x[i] + intercept;
    return out;
}

void correct_rows(SeriesTable& table, RowCorrection correction)
{
    if (correction == RowCorrection::None || table.cols() == 0) return;
    const std::size_t cols = table.cols();
    for (std::size_t r = 0; r < table.rows(); ++r) {
        std::span<double> row(table.values.data() + r * cols, cols);
        if (correction == RowCorrection::Linear) {
            const std::vector<double> bg = lin_bcg(table.shifts, row);
            for (std::size_t c = 0; c < cols; ++c) row[c] -= bg[c];
        }
        double lo = std::numeric_limits<double>::infinity();
        for (double v : row)
            if (v < lo) lo = v;
        if (std::isinf(lo) && lo > 0) lo = std::numeric_limits<double>::quiet_NaN();  // every value NaN
        for (double& v : row) v -= lo;
    }
}

SeriesTable cut_series(const SeriesTable& table, const CutRange& shifts, const CutRange& keys)
{
    SeriesTable out;
    out.key_name = table.key_name;
    std::vector<std::size_t> cols;
    for (std::size_t c = 0; c < table.cols(); ++c) {
        if (shifts.contains(table.shifts[c])) {
            cols.push_back(c);
            out.shifts.push_back(table.shifts[c]);
        }
    }
    for (std::size_t r = 0; r < table.rows(); ++r) {
        if (!keys.contains(table.keys[r])) continue;
        out.keys.push_back(table.keys[r]);
        const double* row = table.row(r);
        for (std::size_t c : cols) out.values.push_back(row[c]);
    }
    return out;
}

CutRange clamped_range(std::span<const double> values, std::optional<double> lower, std::optional<double> upper)
{
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    return CutRange{lower ? std::max(*lower, *mn) : *mn, upper ? std::min(*upper, *mx) : *mx};
}

}  // namespace varelix
