#pragma once
// The quality columns the map fits (compute_2d_fit, compute_1d_fit) add on request, so that
// the error of a parameter, the R² or the failures can be drawn as a map of their own.
//
// With MapFitContent::with_quality the table holds, after the fitted values:
//   - "{column}_err" for every value column, in the same order: the standard error sqrt(C_ii)
//     of the parameter written there (ModelFitOutcome::errors: +inf when the covariance
//     cannot be estimated, NaN for a negative variance, 0 for a parameter held fixed);
//     Components that share a value column share its error column, the later one's standing;
//   - "R²" = 1 - SSR / SST on the fitted region (FitStatistic::r2);
//   - the text column "fit_status": "converged: " followed by the stopping rule that ended the
//     solver ("ftol", "xtol", "gtol" or "ftol and xtol"), or "failed: " followed by the
//     reason (the solver's message).
// A pixel or row whose fit failed stays in the table, in its place, with every number missing
// (NaN) and only its status, so the missing cells of any quality map show the failures.
// Without quality the tables are as before: fitted pixels and rows only, no further column.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/table.h"
#include "core/processing/map_2d.h"

namespace varelix {

struct ModelFitOutcome;
struct LeastSquaresSummary;

enum class MapFitContent { values, with_quality };

inline constexpr std::string_view kFitR2Column = "R²";
inline constexpr std::string_view kFitStatusColumn = "fit_status";

// The numeric columns of a map fit after its key columns: the value columns, then with
// quality their "_err" columns and "R²".
std::vector<std::string> map_fit_number_columns(const FitColumns& columns, MapFitContent content);

// One successful fit in those columns: `row` has map_fit_number_columns(columns, content).size()
// cells; each flat parameter writes its value (and error) into its column, in flat order.
void put_map_fit_numbers(const ModelFitOutcome& fit, const FitColumns& columns, MapFitContent content,
                         std::span<double> row);

// "converged: ftol" (the stopping rule of a successful run) and "failed: {message}".
std::string converged_fit_status(const LeastSquaresSummary& summary);
std::string failed_fit_status(std::string_view message);
bool is_converged_fit_status(std::string_view status);

// Whether a column name is one that only a fit with quality writes: "R²", "fit_status" or an
// "_err" column (no line shape has a parameter whose name ends so, so no value column does).
bool is_map_fit_quality_column(std::string_view name);

// How many rows of a map fit's table were fitted: the rows whose "fit_status" says converged,
// or every row when the table has no such column (a table without quality).
std::size_t converged_rows(const Table& table);

}  // namespace varelix
