#pragma once
// A spectrum: the columns "X" and "Y" of equal length, rows in the file's order.
#include <cstddef>
#include <vector>

namespace varelix {

// One numeric column. `is_integer` is true when every cell was a whole number as read; it
// shows in text output (100 instead of 100.0) and is kept while the values stay whole.
struct Column {
    std::vector<double> values;
    bool is_integer = false;

    std::size_t size() const { return values.size(); }
    bool empty() const { return values.empty(); }
    double operator[](std::size_t i) const { return values[i]; }
};

struct Spectrum {
    Column x;
    Column y;

    std::size_t size() const { return x.size(); }
    bool empty() const { return x.empty(); }
};

// The rows of `s` with xmin <= X <= xmax (both ends included), in order.
Spectrum cut_to_range(const Spectrum& s, double xmin, double xmax);

}  // namespace varelix
