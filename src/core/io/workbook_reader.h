#pragma once
// Reading one sheet of a workbook: .xlsx (Office Open XML, read with libzip and pugixml) or
// the older .xls (BIFF, read with FreeXL). The format is told by the file's first bytes, not
// by its name. Cells are kept sparse, so a sheet with one far-away cell stays small.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varelix {

struct SheetCell {
    enum class Kind : std::uint8_t { Empty, Number, Text, Bool };
    Kind kind = Kind::Empty;
    // Number: the value was stored as a whole number (xlsx "100", xls integer or integral
    // double); a Bool is 1 or 0 and counts as whole.
    bool integer = false;
    double number = 0.0;  // Number and Bool
    std::string text;     // Text (shared, inline and formula strings, error codes, dates)
};

struct SheetRow {
    std::uint32_t index = 0;  // from 0 (row 1 of the sheet is 0)
    std::vector<std::pair<std::uint32_t, SheetCell>> cells;  // ascending column (A = 0)

    // The cell in column `col`, or nullptr when the row has none there.
    const SheetCell* find(std::uint32_t col) const;
};

struct SheetTable {
    std::string name;
    std::vector<SheetRow> rows;     // ascending index; rows without cells are left out
    std::uint32_t row_count = 0;    // last row index with a cell, plus one
    std::uint32_t column_count = 0; // last column index with a cell, plus one
};

// A sheet by position (from 0) or by exact name.
struct SheetSelector {
    std::optional<std::int64_t> index;
    std::optional<std::string> name;
    static SheetSelector at(std::int64_t i) { return {i, std::nullopt}; }
    static SheetSelector named(std::string n) { return {std::nullopt, std::move(n)}; }
};

// Entries of an xlsx archive larger than this when unpacked are refused (zip bombs).
inline constexpr std::uint64_t kMaxWorkbookEntryBytes = 1ull << 30;

// The sheet names in workbook order. Throws varelix::Error with a readable reason.
std::vector<std::string> workbook_sheet_names(const std::filesystem::path& path);

// Reads the selected sheet. Throws varelix::Error: "Worksheet index {i} is invalid, {n}
// worksheets found", "Worksheet named '{name}' not found", or a message saying why the file
// is not a readable workbook.
SheetTable read_workbook_sheet(const std::filesystem::path& path, const SheetSelector& sheet);

}  // namespace varelix
