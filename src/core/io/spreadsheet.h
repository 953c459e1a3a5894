#pragma once
// A spreadsheet read as a table of named columns, the way the spreadsheet plot window and
// `varelix-cli cluster` read it: the first row with any cell gives the column names, every
// later row with a cell is a data row (rows with no cell at all are skipped).
#include <optional>
#include <string>
#include <vector>

#include "core/data/table.h"
#include "core/io/workbook_reader.h"

namespace varelix {

// Names from header cells in sheet order (nullopt for an empty cell): an empty cell is named
// "Unnamed: {n}" (n its 0-based position), and a name met again gets ".1", ".2", ... appended,
// skipping names the header already holds: Time, -, Time gives Time, Unnamed: 1, Time.1.
std::vector<std::string> unique_column_names(const std::vector<std::optional<std::string>>& header);

// The header cell's text: text as it stands; a whole number without a point ("2020"), another
// number in shortest form ("1.5"); a boolean "True"/"False"; an empty cell nullopt.
std::optional<std::string> header_text(const SheetCell& cell);

// The cell as a number where it is one: a number, a boolean (1, 0), or a text that reads as a
// number (blanks around it allowed); nullopt for empty cells, other text and the spreadsheet
// spellings of "no value" ("", "NA", "#N/A", "nan", ... as is_missing_word lists).
std::optional<double> cell_number(const SheetCell& cell);

// The first sheet of the workbook at `path` as a Table. A column whose cells are all numbers
// (or missing) is numeric, integer when every number is whole; any other column is text, its
// numbers written as header_text writes them and booleans as "True"/"False". Text cells that
// spell "no value" (is_missing_word) and empty texts are missing. A sheet without any cell
// gives a table without columns. Throws what read_workbook_sheet throws.
Table read_spreadsheet(const std::filesystem::path& path);

// The cells of a column as numbers, NaN where a cell is missing or a text that is not a
// number (cell_number's rule for texts), for `rows` rows.
std::vector<double> column_numbers(const TableColumn& column, std::size_t rows);

// The column `name` of `table` as numbers to draw, NaN for missing cells, row_count() long.
// Throws varelix::Error "Column not found: {name}", or "Column '{name}' holds text that is not
// a number: '{text}' (row {n})" (n from 1, the header not counted), since text cannot be drawn.
std::vector<double> plot_column(const Table& table, std::string_view name);

}  // namespace varelix
