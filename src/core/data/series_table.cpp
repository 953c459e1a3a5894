/*
 * Turns a 1D map into a general table, gathering each spectral value's column out of the row-major
 * matrix.
 */
#include "core/data/series_table.h"

#include "core/base/numbers.h"

namespace varelix {

Table series_as_table(const SeriesTable& series)
{
    Table t;
    t.add_number_column(series.key_name, series.keys);
    for (std::size_t c = 0; c < series.cols(); ++c) {
        std::vector<double> column(series.rows());
        for (std::size_t r = 0; r < series.rows(); ++r) column[r] = series.at(r, c);
        t.add_number_column(num::shortest(series.shifts[c]), std::move(column));
    }
    // Resolves to the first column, even when a spectral value has the same name.
    if (!series.key_name.empty()) t.set_row_key(series.key_name);
    return t;
}

}  // namespace varelix
