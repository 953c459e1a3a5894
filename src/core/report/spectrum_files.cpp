#include "core/report/spectrum_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "core/base/files.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

// A cell as text: integer columns without a point, everything else in shortest form.
std::string cell_text(const Column& column, std::size_t i) {
    const double v = column[i];
    if (column.is_integer && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18)
        return num::integer(static_cast<std::int64_t>(v));
    return num::shortest(v);
}

// Both columns have the spectrum's length; guard anyway so a malformed Spectrum writes its
// common rows instead of reading past a column's end.
std::size_t row_count(const Spectrum& s) { return std::min(s.x.size(), s.y.size()); }

}  // namespace

SpectrumFileForm spectrum_file_form_for(const std::filesystem::path& path) {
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

std::string format_spectrum_csv(const Spectrum& spectrum, const std::string& line_end) {
    auto field = [](const Column& c, std::size_t i) {
        return std::isnan(c[i]) ? std::string() : cell_text(c, i);
    };
    std::string out = "X,Y" + line_end;
    for (std::size_t i = 0, n = row_count(spectrum); i < n; ++i)
        out += field(spectrum.x, i) + "," + field(spectrum.y, i) + line_end;
    return out;
}

}  // namespace varelix
