#pragma once
// The generated colormap tables (src/plot/colormap_data.cpp, written by
// tools/colormaps/gen_colormaps.py). Use plot/colormaps.h instead of this header.
#include <cstddef>

namespace varelix::colormaps::detail {

struct TableEntry {
    const char* name;
    int levels;
    const char* hex;  // levels x "rrggbb", low end first; nullptr: the previous entry reversed
};

extern const TableEntry kTables[];
extern const std::size_t kTableCount;

}  // namespace varelix::colormaps::detail
