#pragma once
// Writing a one-sheet workbook in the .xlsx format: a header row of column names in the
// header style (bold, centred, thin borders), then each column's values from row 2 down.
// Columns may have different lengths; the cells below a column's last value stay empty.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varelix {

struct WorkbookColumn {
    std::string name;            // header text, UTF-8
    std::vector<double> values;  // one cell per value; not-a-number leaves the cell empty
};

// The largest number of rows (header included) and columns a worksheet holds.
inline constexpr std::size_t kMaxWorksheetRows = 1048576;
inline constexpr std::size_t kMaxWorksheetColumns = 16384;

// Writes the workbook to a temporary file beside `path` and renames it over `path`, so a
// failure leaves any previous file intact. Infinite values, which a worksheet cannot hold as
// numbers, are written as the texts "inf" and "-inf". Throws varelix::Error ("Cannot write
// {path}: {reason}") when the data does not fit in a worksheet or the file cannot be written.
void write_xlsx_table(const std::filesystem::path& path, std::string_view sheet_name,
                      const std::vector<WorkbookColumn>& columns);

}  // namespace varelix
