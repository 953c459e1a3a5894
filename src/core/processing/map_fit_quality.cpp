/*
 * Lays out the numeric cells of one map-fit row and writes and reads the status text that goes
 * with them. The column list and the row writer must agree: with n value columns, values fill
 * cells 0 to n-1, errors n to 2n-1, and R² cell 2n. The status writer and the row count share one
 * prefix, so both must change together.
 */
#include "core/processing/map_fit_quality.h"

#include <algorithm>

#include "core/fit/model_fit.h"

namespace varelix {

namespace {

constexpr std::string_view kConverged = "converged: ";
constexpr std::string_view kFailed = "failed: ";

}  // namespace

std::vector<std::string> map_fit_number_columns(const FitColumns& columns, MapFitContent content) {
    std::vector<std::string> out = columns.names;
    if (content == MapFitContent::values) return out;
    for (const std::string& name : columns.names) out.push_back(name + "_err");
    out.emplace_back(kFitR2Column);
    return out;
}

void put_map_fit_numbers(const ModelFitOutcome& fit, const FitColumns& columns, MapFitContent content,
                         std::span<double> row) {
    const std::size_t width = columns.names.size();
    // Flat order decides shared columns: the later parameter overwrites both value and error, so
    // the two stay a pair.
    for (std::size_t k = 0; k < columns.column_of_param.size(); ++k) {
        row[columns.column_of_param[k]] = fit.popt[k];
        // With 3 value columns, a parameter in column 1 has its error in cell 4.
        if (content == MapFitContent::with_quality) row[width + columns.column_of_param[k]] = fit.errors[k];
    }
    if (content == MapFitContent::with_quality) row[2 * width] = fit.statistic.r2;
}

std::string converged_fit_status(const LeastSquaresSummary& summary) {
    // Stands for every termination without its own case, so the summary must come from a
    // successful run.
    const char* rule = "ftol";
    switch (summary.termination) {
        case LeastSquaresTermination::gtol: rule = "gtol"; break;
        case LeastSquaresTermination::xtol: rule = "xtol"; break;
        case LeastSquaresTermination::ftol_and_xtol: rule = "ftol and xtol"; break;
        default: break;
    }
    return std::string(kConverged) + rule;
}

std::string failed_fit_status(std::string_view message) { return std::string(kFailed) + std::string(message); }

bool is_converged_fit_status(std::string_view status) { return status.starts_with(kConverged); }

bool is_map_fit_quality_column(std::string_view name) {
    return name == kFitR2Column || name == kFitStatusColumn || name.ends_with("_err");
}

std::size_t converged_rows(const Table& table) {
    const TableColumn* status = table.find(kFitStatusColumn);
    // A status column of another kind is treated like an absent one.
    if (!status || status->kind != ColumnKind::Text) return table.row_count();
    // A missing status cell counts as not converged.
    return static_cast<std::size_t>(std::count_if(status->texts.begin(), status->texts.end(), [](const auto& s) {
        return s && is_converged_fit_status(*s);
    }));
}

}  // namespace varelix
