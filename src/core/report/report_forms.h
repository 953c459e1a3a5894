#pragma once
// The three forms of the fit report: text, JSON and CSV.
//
// Every form pairs the current Components' stored "params" (in registry order) with the
// standard errors of the last fit by position in the flat parameter vector (component.h).
// A model with more parameters than `uncertainties` holds cannot be paired and is refused;
// fewer parameters than standard errors is fine (the extra errors are not written).
//
// Every builder throws varelix::Error when a Component's shape is unknown, when a Component
// lacks a value for one of its shape's parameters, or when the model has more parameters than
// `uncertainties`.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/fit/fit_statistics.h"
#include "core/model/component.h"

namespace varelix {

enum class ReportForm { Text, Json, Csv };

// Chosen by the path's ending without regard to case: ".txt" text, ".json" JSON, anything
// else (".csv", ".dat", no extension) CSV.
ReportForm report_form_for(const std::filesystem::path& path);

// Text report: parameter values and errors in fixed-4, "R²" .. "BIC" in general-6, matrix
// entries in general-4; lines end with `line_end`, the last matrix row included.
std::string format_text_report(const std::vector<Component>& components,
                               std::span<const double> uncertainties, const FitStatistic& statistics,
                               const std::string& line_end);

// JSON report: {"components": [...], "statistics": {...}}, indent 2, non-ASCII escaped,
// lines joined by `line_end`, nothing after the closing brace.
std::string format_json_report(const std::vector<Component>& components,
                               std::span<const double> uncertainties, const FitStatistic& statistics,
                               const std::string& line_end);

// CSV report: always CR LF; numbers in shortest form; the matrices as one quoted text field
// each ("[[a, b], [c, d]]").
std::string format_csv_report(const std::vector<Component>& components,
                              std::span<const double> uncertainties, const FitStatistic& statistics);

// The form for `path` (report_form_for), built with the platform's line end where the form
// has one.
std::string format_report(const std::filesystem::path& path, const std::vector<Component>& components,
                          std::span<const double> uncertainties, const FitStatistic& statistics);

}  // namespace varelix
