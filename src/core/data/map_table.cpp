/*
 * Parses the pixel coordinates out of the column names once, when a MapTable is built, and keeps
 * them in a list parallel to the names. Counting the columns with coordinates reads that list,
 * while the lookup by coordinates searches the text of the names. The constructor refuses a cell
 * count that does not match, and the spans returned by pixel(p) rely on that. For the diagnostic
 * text, describe_map picks the names and supplies a cell callback, and describe_head does the
 * layout.
 */
#include "core/data/map_table.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/base/numbers.h"

namespace varelix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at name[i...]; nullopt when there are none or they overflow.
std::optional<std::int64_t> digits_at(std::string_view name, std::size_t& i) {
    const std::size_t start = i;
    std::int64_t v = 0;
    bool overflow = false;
    while (i < name.size() && is_digit(name[i])) {
        const int d = name[i] - '0';
        // Tested before multiplying, because signed overflow is undefined: v * 10 + d fits exactly
        // when v <= (max - d) / 10. With v = 922337203685477580 a next digit 7 gives the largest
        // value and passes, while 8 sets the flag.
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
        else v = v * 10 + d;
        // Advances after an overflow too, so that the caller still finds the "/" or ")" behind the
        // digits and can tell a number that is too large from a malformed group.
        ++i;
    }
    if (i == start || overflow) return std::nullopt;
    return v;
}

}  // namespace

std::optional<PixelCoordinates> pixel_coordinates(std::string_view name) {
    // A malformed group only moves the search on to the next "(": in "Map (a) (3/4)" the first try
    // stops at "a" and the second gives {3, 4}.
    for (std::size_t open = name.find('('); open != std::string_view::npos; open = name.find('(', open + 1)) {
        std::size_t i = open + 1;
        const std::size_t x_start = i;
        auto x = digits_at(name, i);
        // Compares positions rather than testing x, since x is also empty when digits were there
        // but overflowed.
        if (i == x_start || i >= name.size() || name[i] != '/') continue;
        ++i;
        const std::size_t y_start = i;
        auto y = digits_at(name, i);
        if (i == y_start || i >= name.size() || name[i] != ')') continue;
        // The first well-formed group counts even when its numbers are too large.
        if (!x || !y) return std::nullopt;
        return PixelCoordinates{*x, *y};
    }
    return std::nullopt;
}

MapTable::MapTable(std::vector<double> axis, std::vector<std::string> names, std::vector<double> values)
    : axis_(std::move(axis)), names_(std::move(names)), values_(std::move(values)) {
    // Reads the members, as the parameters have already been moved from.
    if (values_.size() != axis_.size() * names_.size())
        throw std::invalid_argument("MapTable: the cell count is not rows x pixels");
    // One entry per name, nullopt included, so that index p means the same column in names_ and
    // coordinates_.
    coordinates_.reserve(names_.size());
    for (const std::string& n : names_) coordinates_.push_back(pixel_coordinates(n));
}

std::size_t MapTable::coordinate_pixels() const {
    return static_cast<std::size_t>(
        std::count_if(coordinates_.begin(), coordinates_.end(), [](const auto& c) { return c.has_value(); }));
}

std::optional<std::size_t> MapTable::find_pixel(std::int64_t x, std::int64_t y) const {
    // The parentheses keep "(1/2)" from matching inside "(11/2)". The text may stand anywhere in
    // the name, so "(5/6)(1/2)" is found for 1, 2 although its parsed coordinates are 5, 6.
    const std::string needle = "(" + num::integer(x) + "/" + num::integer(y) + ")";
    for (std::size_t p = 0; p < names_.size(); ++p)
        if (names_[p].find(needle) != std::string::npos) return p;
    return std::nullopt;
}

std::string describe_head(const std::vector<std::string>& names, std::size_t columns, std::size_t rows,
                          const std::function<std::string(std::size_t, std::size_t)>& cell, std::size_t max_rows) {
    // `names` may hold fewer entries than `columns`; the difference is what makes the "..." column
    // appear.
    const std::size_t shown_columns = std::min(columns, names.size());
    const std::size_t shown_rows = std::min(rows, max_rows);
    // Names are cut so that a hostile names line cannot blow the summary up.
    auto cut = [](std::string_view n) { return n.size() <= 60 ? std::string(n) : std::string(n.substr(0, 57)) + "..."; };
    std::string out;
    for (std::size_t c = 0; c < shown_columns; ++c) out += (c ? "\t" : "") + cut(names[c]);
    if (shown_columns < columns) out += "\t...";
    out += "\n";
    for (std::size_t r = 0; r < shown_rows; ++r) {
        for (std::size_t c = 0; c < shown_columns; ++c) out += (c ? "\t" : "") + cell(r, c);
        if (shown_columns < columns) out += "\t...";
        out += "\n";
    }
    if (shown_rows < rows) out += "...\n";
    out += "[" + std::to_string(rows) + " rows x " + std::to_string(columns) + " columns]";
    return out;
}

std::string describe_map(const MapTable& map, std::size_t max_rows, std::size_t max_columns) {
    // Only the names shown are copied.
    std::vector<std::string> names{std::string(MapTable::kAxisName)};
    // The axis already takes one place: max_columns = 6 adds pixels 0 to 4, and 0 or 1 leaves the
    // axis alone.
    for (std::size_t p = 0; p < map.pixels() && p + 1 < std::max<std::size_t>(max_columns, 1); ++p)
        names.push_back(map.name(p));
    // Passes the full column count, axis included, so the summary line stays true when few names
    // are shown. Table column c is pixel c - 1.
    return describe_head(
        names, map.pixels() + 1, map.rows(),
        [&](std::size_t r, std::size_t c) { return num::shortest(c == 0 ? map.axis()[r] : map.pixel(c - 1)[r]); },
        max_rows);
}

}  // namespace varelix
