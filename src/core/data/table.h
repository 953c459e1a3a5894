#pragma once
// A table of named columns in order, as the workbooks and CSV files of the application hold
// them: the data workbook, the batch summary, fit results per pixel or per scan value, PCA
// scores, clustering results.
//
// Layout: `columns` left to right. Each column is numeric (`values`) or text (`texts`); the
// other vector stays empty. A column may be shorter than the table: row_count() is the length
// of the longest column, and the cells past a column's end are missing. Missing cells:
//   - numeric: NaN, or past the column's end;
//   - text:    nullopt, or past the column's end.
// A numeric column with `is_integer` holds whole numbers (the integer flag of Column): text
// forms write them without a point (100, not 100.0). A missing cell does not clear the flag.
//
// Optional row key: one of the columns may be named as the key of the rows (the scan value of
// a 1D map, the file of a batch run). It stays at its place among the columns; the writers
// treat it like any other column. Nothing here checks that its values are unique.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varelix {

enum class ColumnKind { Number, Text };

struct TableColumn {
    std::string name;  // header text, UTF-8
    ColumnKind kind = ColumnKind::Number;
    std::vector<double> values;                     // Number: one per row from the top
    bool is_integer = false;                        // Number: whole numbers, written without a point
    std::vector<std::optional<std::string>> texts;  // Text: one per row from the top

    std::size_t size() const { return kind == ColumnKind::Number ? values.size() : texts.size(); }
    // True when the cell in `row` is missing (see above), including rows past the end.
    bool is_missing(std::size_t row) const;
};

// One cell handed to Table::add_row: nothing (missing), a number or a text.
using TableCell = std::variant<std::monostate, double, std::string>;

class Table {
public:
    // Appends a column and returns it. A name may repeat; lookups by name find the first.
    TableColumn& add_number_column(std::string name, std::vector<double> values = {}, bool is_integer = false);
    TableColumn& add_text_column(std::string name, std::vector<std::optional<std::string>> texts = {});

    // Appends one row below the longest column: cell i goes to column i, columns beyond
    // `cells` get a missing cell, and shorter columns are first filled up with missing cells.
    // Throws varelix::Error (and changes nothing) when there are more cells than columns, or a
    // number is given for a text column or a text for a numeric one.
    void add_row(const std::vector<TableCell>& cells);

    // Names the column `name` as the row key; an empty name clears it. Throws varelix::Error
    // when no column has that name.
    void set_row_key(std::string_view name);
    // The key column, or nullptr when none is named.
    const TableColumn* row_key() const;

    std::size_t column_count() const { return columns_.size(); }
    std::size_t row_count() const;  // the longest column's length
    bool empty() const { return columns_.empty(); }

    // The first column named `name`, or nullptr.
    const TableColumn* find(std::string_view name) const;
    TableColumn* find(std::string_view name);

    const std::vector<TableColumn>& columns() const { return columns_; }
    std::vector<TableColumn>& columns() { return columns_; }
    const TableColumn& operator[](std::size_t i) const { return columns_[i]; }
    TableColumn& operator[](std::size_t i) { return columns_[i]; }
    auto begin() const { return columns_.begin(); }
    auto end() const { return columns_.end(); }

private:
    std::vector<TableColumn> columns_;
    std::optional<std::string> key_;
};

}  // namespace varelix
