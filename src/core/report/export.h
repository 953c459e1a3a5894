#pragma once
// Saving results: the fit report, spectrum files and the data workbook. What the main window's
// Save Report, Save Spectrum and Save data commands and `varelix-cli fit` call.
//
// Every file is written to a temporary file beside the target and renamed over it, so a
// failure leaves an existing file as it was. Every operation throws varelix::Error with a
// message fit to show the user; nothing is written then.
#include <filesystem>
#include <span>
#include <vector>

#include "core/data/spectrum.h"
#include "core/fit/fit_statistics.h"
#include "core/model/component.h"

namespace varelix {

// The report of the last fit in the form the path's ending names (".txt" text, ".json" JSON,
// anything else CSV; without regard to case). `uncertainties` are param_uncertainties in flat
// order; the model may not have more parameters than it holds.
void write_report(const std::filesystem::path& path, const std::vector<Component>& components,
                  std::span<const double> uncertainties, const FitStatistic& statistics);

// The spectrum as ".txt" (X TAB Y), ".xlsx" (sheet "Sheet1", header "X", "Y"), or CSV for
// ".csv" and every other or no extension. A ".xls" path is refused: that older format
// cannot be written.
void write_spectrum_file(const std::filesystem::path& path, const Spectrum& spectrum);

// The data workbook (sheet "All_data", columns as data_workbook_columns in data_workbook.h).
// `filtered` is the filtered copy of `display`, or nullptr. The path must end in ".xlsx"
// (any case): the workbook is always written in that format.
void write_data_workbook(const std::filesystem::path& path, const Spectrum& display,
                         const Spectrum* filtered, const std::vector<Component>& components);

}  // namespace varelix
