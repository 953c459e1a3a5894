#pragma once
// The MapTable of a 2D map: one spectral axis (the column "X-Axis") and one intensity column per
// pixel, held as one dense matrix so that maps of 100,000 pixels and more stay at about 8 bytes
// a cell.
//
// Layout: pixel-major. Pixel column p occupies values()[p * rows() .. (p + 1) * rows()), its
// cell r being the intensity at axis()[r]; pixel(p) is that contiguous span. A missing cell is
// NaN. Rows keep the order they were read in (WITec: the file's; Horiba folders: ascending).
//
// Column names are kept as read. A column's pixel coordinates are the two numbers of the first
// "(" digits "/" digits ")" group of its name (pixel_coordinates); a column without such a group
// is not a pixel for the metric and fit operations, but it is a column of the table.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varelix {

struct PixelCoordinates {
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const PixelCoordinates&, const PixelCoordinates&) = default;
};

// The first "(" ASCII digits "/" ASCII digits ")" group of `name`, or nullopt when there is none.
// A group whose numbers do not fit in 64 bits counts as no group (no map has such pixels).
std::optional<PixelCoordinates> pixel_coordinates(std::string_view name);

class MapTable {
public:
    // The name of the first column, which holds the spectral axis.
    static constexpr std::string_view kAxisName = "X-Axis";

    MapTable() = default;
    // `values` holds names.size() * axis.size() cells in the layout above (moved in, not
    // copied). Throws std::invalid_argument when the sizes disagree.
    MapTable(std::vector<double> axis, std::vector<std::string> names, std::vector<double> values);

    std::size_t rows() const { return axis_.size(); }
    // Number of intensity columns (with or without coordinates).
    std::size_t pixels() const { return names_.size(); }

    std::span<const double> axis() const { return axis_; }
    std::span<const double> values() const { return values_; }
    std::span<const double> pixel(std::size_t p) const {
        return std::span<const double>(values_).subspan(p * axis_.size(), axis_.size());
    }
    const std::vector<std::string>& names() const { return names_; }
    const std::string& name(std::size_t p) const { return names_[p]; }
    // Parsed once from the names at construction.
    const std::optional<PixelCoordinates>& coordinates(std::size_t p) const { return coordinates_[p]; }
    // Number of columns with coordinates.
    std::size_t coordinate_pixels() const;

    // The first column whose name holds the text "({x}/{y})", or nullopt. "(1/2)" is found in
    // "Spectrum(1/2)" and not in "Spectrum(11/2)".
    std::optional<std::size_t> find_pixel(std::int64_t x, std::int64_t y) const;

private:
    std::vector<double> axis_;
    std::vector<std::string> names_;
    std::vector<std::optional<PixelCoordinates>> coordinates_;
    std::vector<double> values_;
};

// The WITec header record: the keys "SizeX", "SizeY", "ScanWidth", "ScanHeight", each present
// only when the header has its line.
struct MapHeader {
    std::optional<double> size_x;
    std::optional<double> size_y;
    std::optional<double> scan_width;
    std::optional<double> scan_height;

    friend bool operator==(const MapHeader&, const MapHeader&) = default;
};

// The head of a table of `columns` columns and `rows` rows for the diagnostic output: the names
// of the first columns (`shown`, each cut to 60 bytes) and their first `max_rows` rows,
// tab-separated, "..." where columns or rows were left out, then "[{rows} rows x {columns}
// columns]". `cell(r, c)` gives a shown cell's text.
std::string describe_head(const std::vector<std::string>& shown, std::size_t columns, std::size_t rows,
                          const std::function<std::string(std::size_t row, std::size_t column)>& cell,
                          std::size_t max_rows = 5);

// A short view of the table for the diagnostic output (describe_head): "[{rows} rows x {columns} columns]" (the
// axis counted) and the names and the first `max_rows` rows of at most `max_columns` columns,
// tab-separated, "..." where columns or rows were left out. Never larger than a few kilobytes.
std::string describe_map(const MapTable& map, std::size_t max_rows = 5, std::size_t max_columns = 6);

}  // namespace varelix
