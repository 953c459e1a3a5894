#pragma once
// Writing a Table (core/data/table.h) as a one-sheet workbook or as a CSV file. Every
// workbook and table file of the application goes through these two writers.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/data/table.h"

namespace varelix {

// The largest number of rows (header included) and columns a worksheet holds.
inline constexpr std::size_t kMaxWorksheetRows = 1048576;
inline constexpr std::size_t kMaxWorksheetColumns = 16384;

// The workbook: one sheet named `sheet_name`; row 1 holds the column names in the header
// style (bold, centred, thin borders on all sides), then each column's cells from row 2 down;
// no row-number column. Numbers are stored as numbers, each in a form that reads back to the
// same double; infinities, which a worksheet cannot hold as numbers, as the texts "inf" and
// "-inf". Missing cells (and empty texts) stay empty.
// The file is written beside `path` and renamed over it, so a failure leaves any previous file
// intact. Throws varelix::Error ("Cannot write {path}: {reason}") when the table does not fit
// in a worksheet, a text is longer than a cell holds, the sheet name is not valid or the file
// cannot be written.
void write_table_xlsx(const std::filesystem::path& path, const Table& table,
                      std::string_view sheet_name = "Sheet1");

// The CSV text: one header line of the column names, then one line per row; fields separated
// by commas, each line ended by `line_end`. Numbers in shortest form (0.1, 100.0, 1e-05, inf,
// -inf), whole numbers of an integer column without a point (100); missing cells are empty
// fields; texts and names are quoted only when they hold a comma, a double quote, CR or LF.
// A table without columns gives the empty text; columns without rows give the header line.
std::string format_table_csv(const Table& table, std::string_view line_end);

// format_table_csv with the platform's text line end, written atomically. Throws
// varelix::Error ("Cannot write {path}: {reason}").
void write_table_csv(const std::filesystem::path& path, const Table& table);

// One CSV field: `text` as it is, or in double quotes (inner quotes doubled) when it holds a
// comma, a double quote, CR or LF.
std::string csv_field(std::string_view text);

}  // namespace varelix
