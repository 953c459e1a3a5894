#pragma once
// Spectrum files as Save Spectrum writes them: the rows of a Spectrum in their order.
//
// Numbers are in shortest form, except that a column read as integers (Column::is_integer)
// is written without a point (100 rather than 100.0).
#include <filesystem>
#include <string>

#include "core/data/spectrum.h"
#include "core/data/table.h"

namespace varelix {

enum class SpectrumFileForm { Text, Csv, Xlsx, Xls };

// By the file name's extension (from its last point on, in lower case): ".txt" text, ".xlsx"
// workbook, ".xls" the older workbook format (which cannot be written), anything else or
// no extension CSV.
SpectrumFileForm spectrum_file_form_for(const std::filesystem::path& path);

// The spectrum as the table of the columns "X" and "Y" (their common rows, integer flags kept),
// as the CSV and workbook forms write it.
Table spectrum_table(const Spectrum& spectrum);

// No header; each line "X<TAB>Y" ended by `line_end`. A not-a-number value is written "nan".
std::string format_spectrum_text(const Spectrum& spectrum, const std::string& line_end);

// Header "X,Y", then one "X,Y" line per point, lines ended by `line_end`. A not-a-number value
// (a missing value) is an empty field.
std::string format_spectrum_csv(const Spectrum& spectrum, const std::string& line_end);

}  // namespace varelix
