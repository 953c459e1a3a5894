/*
 * Picks the form of a spectrum file from its extension and builds the content for it. The text
 * form is put together straight from the two columns, while the CSV form goes through
 * spectrum_table and the shared table writer, so missing values and quoting follow that writer's
 * rules. Both routes limit themselves to the rows that x and y have in common.
 */
#include "core/report/spectrum_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/report/table_writers.h"

namespace varelix {
namespace {

std::string cell_text(const Column& column, std::size_t i) { return num::column_cell(column[i], column.is_integer); }

// Both columns have the spectrum's length; guard anyway so a malformed Spectrum writes its
// common rows instead of reading past a column's end.
std::size_t row_count(const Spectrum& s) { return std::min(s.x.size(), s.y.size()); }

}  // namespace

SpectrumFileForm spectrum_file_form_for(const std::filesystem::path& path) {
    // A name that is only a dot and letters, such as ".txt", has no extension by the rules of
    // std::filesystem and so gives CSV.
    std::string ext = path_to_utf8(path.extension());
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".txt") return SpectrumFileForm::Text;
    if (ext == ".xlsx") return SpectrumFileForm::Xlsx;
    if (ext == ".xls") return SpectrumFileForm::Xls;
    return SpectrumFileForm::Csv;
}

std::string format_spectrum_text(const Spectrum& spectrum, const std::string& line_end) {
    std::string out;
    for (std::size_t i = 0, n = row_count(spectrum); i < n; ++i)
        out += cell_text(spectrum.x, i) + "\t" + cell_text(spectrum.y, i) + line_end;
    return out;
}

Table spectrum_table(const Spectrum& spectrum) {
    const auto rows = static_cast<std::ptrdiff_t>(row_count(spectrum));
    Table table;
    // The pairs hold pointers so that the columns are not copied just to loop over them. Each is
    // cut to the common rows: 5 values in x and 3 in y give two columns of 3 cells.
    for (const auto& [name, column] : {std::pair{"X", &spectrum.x}, std::pair{"Y", &spectrum.y}})
        table.add_number_column(name, {column->values.begin(), column->values.begin() + rows}, column->is_integer);
    return table;
}

std::string format_spectrum_csv(const Spectrum& spectrum, const std::string& line_end) {
    return format_table_csv(spectrum_table(spectrum), line_end);
}

}  // namespace varelix
