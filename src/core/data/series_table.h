#pragma once
// The table of a 1D map: one row per spectrum, keyed by its scan value, one column per value
// of the spectral axis.
#include <cstddef>
#include <string>
#include <vector>

#include "core/data/table.h"

namespace varelix {

struct SeriesTable {
    // The row keys' name: the axis type name as chosen, trimmed ("Potential", "Index").
    std::string key_name;
    // Scan values, one per row: unique and ascending.
    std::vector<double> keys;
    // The spectral-axis values, one per column, in the first file's order (not sorted).
    std::vector<double> shifts;
    // Intensities, row-major: values[r * shifts.size() + c] is row r at shifts[c].
    std::vector<double> values;

    std::size_t rows() const { return keys.size(); }
    std::size_t cols() const { return shifts.size(); }
    bool empty() const { return keys.empty() || shifts.empty(); }
    const double* row(std::size_t r) const { return values.data() + r * shifts.size(); }
    double at(std::size_t r, std::size_t c) const { return values[r * shifts.size() + c]; }
};

// The series as a table: first the row key (named key_name, the scan values), then one
// column per spectral value, named by its shortest form ("100.0"), in column order.
Table series_as_table(const SeriesTable& series);

}  // namespace varelix
