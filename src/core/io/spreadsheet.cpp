/*
 * Turns the first sheet of a workbook into a typed Table and gives its columns back as doubles for
 * plotting. The first row with content names the columns, later rows with content become the data,
 * and each column is stored as numbers or as text depending on its cells. Reading a column as
 * numbers sends stored text through the same conversion as a text cell, with NaN standing for
 * whatever has no number. The plotting path then separates real gaps from unreadable text and
 * throws for the latter.
 */
#include "core/io/spreadsheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/io/cell_values.h"

namespace varelix {

// The result has one name per header entry, in the same order. Missing names get a placeholder
// with their position from 0, and these take part in the duplicate check too.
std::vector<std::string> unique_column_names(const std::vector<std::optional<std::string>>& header) {
    std::vector<std::string> names;
    names.reserve(header.size());
    for (std::size_t i = 0; i < header.size(); ++i)
        names.push_back(header[i] ? *header[i] : "Unnamed: " + std::to_string(i));
    // Counting as the common spreadsheet readers do: a repeat of "Time" becomes "Time.1", or
    // "Time.2" when "Time.1" is itself a header name.
    std::map<std::string, std::size_t> counts;
    for (auto& slot : names) {
        std::string name = slot;
        std::size_t count = counts[name];
        if (count > 0) {
            const std::string base = name;
            while (count > 0) {
                // Remembers the next suffix to try for this base, so a third "Time" starts at
                // "Time.2" rather than at 1.
                counts[base] = count + 1;
                name = base + "." + std::to_string(count);
                // names holds both the slots already renamed and the headers still to come, so a
                // generated name cannot take one that a later column has. A free name has count 0,
                // which ends the loop.
                if (std::find(names.begin(), names.end(), name) != names.end()) ++count;
                else count = counts[name];
            }
        }
        slot = name;
        counts[name] = count + 1;
    }
    return names;
}

// Also gives the text of data cells in text columns, so a change here affects more than headers.
std::optional<std::string> header_text(const SheetCell& cell) {
    switch (cell.kind) {
    case SheetCell::Kind::Empty: return std::nullopt;
    case SheetCell::Kind::Text: return cell.text;
    case SheetCell::Kind::Bool: return std::string(cell.number != 0.0 ? "True" : "False");
    case SheetCell::Kind::Number:
        // Whole numbers print through int64; the limit keeps the cast within its range, and larger
        // values take the shortest double form.
        if (cell.integer && std::fabs(cell.number) < 9.2e18) return num::integer(static_cast<std::int64_t>(cell.number));
        return num::shortest(cell.number);
    }
    return std::nullopt;
}

// nullopt covers both a missing value and text that does not parse; a caller that must tell them
// apart has to look at the cell itself.
std::optional<double> cell_number(const SheetCell& cell) {
    switch (cell.kind) {
    case SheetCell::Kind::Empty: return std::nullopt;
    case SheetCell::Kind::Number:
    case SheetCell::Kind::Bool: return cell.number;
    case SheetCell::Kind::Text: {
        std::string_view t = cell.text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        if (is_missing_word(t)) return std::nullopt;
        return num::parse_double(t);
    }
    }
    return std::nullopt;
}

Table read_spreadsheet(const std::filesystem::path& path) {
    const SheetTable sheet = read_workbook_sheet(path, SheetSelector::at(0));
    Table table;
    const auto has_cell = [](const SheetRow& r) {
        return std::any_of(r.cells.begin(), r.cells.end(), [](const auto& c) {
            return c.second.kind != SheetCell::Kind::Empty && !(c.second.kind == SheetCell::Kind::Text && c.second.text.empty());
        });
    };
    auto first = std::find_if(sheet.rows.begin(), sheet.rows.end(), has_cell);
    // A sheet without content gives a table with no columns, not an error.
    if (first == sheet.rows.end()) return table;

    const std::uint32_t width = sheet.column_count;
    // Sized to the whole sheet, so columns without a header cell still get a name. Indexing by col
    // relies on column numbers staying below column_count.
    std::vector<std::optional<std::string>> header(width);
    for (const auto& [col, cell] : first->cells) {
        auto t = header_text(cell);
        header[col] = t && !t->empty() ? t : std::nullopt;
    }
    const std::vector<std::string> names = unique_column_names(header);

    // The pointers refer into sheet.rows, so sheet must stay alive and unchanged while they are
    // used. Rows without content are dropped, so an index here is not a sheet row number.
    std::vector<const SheetRow*> rows;
    for (auto it = std::next(first); it != sheet.rows.end(); ++it)
        if (has_cell(*it)) rows.push_back(&*it);

    const auto missing_text = [](const SheetCell& c) {
        return c.kind == SheetCell::Kind::Text && (c.text.empty() || is_missing_word(c.text));
    };
    for (std::uint32_t col = 0; col < width; ++col) {
        // Missing cells leave both flags alone: 1, "", 2.5 is a numeric column that is not whole,
        // and a column with no values at all ends up numeric, filled with NaN. A Bool cell makes
        // the column text.
        bool numeric = true, whole = true;
        for (const SheetRow* r : rows) {
            const SheetCell* c = r->find(col);
            if (!c || c->kind == SheetCell::Kind::Empty || missing_text(*c)) continue;
            if (c->kind != SheetCell::Kind::Number) numeric = false;
            else if (!c->integer) whole = false;
        }
        if (numeric) {
            std::vector<double> values(rows.size(), std::nan(""));
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (const SheetCell* c = rows[i]->find(col); c && c->kind == SheetCell::Kind::Number) values[i] = c->number;
            table.add_number_column(names[col], std::move(values), whole);
        } else {
            std::vector<std::optional<std::string>> texts(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const SheetCell* c = rows[i]->find(col);
                if (!c || c->kind == SheetCell::Kind::Empty || missing_text(*c)) continue;
                // One text cell turns the whole column to text, so its numbers are written out: 3
                // beside "high" becomes "3".
                texts[i] = header_text(*c);
            }
            table.add_text_column(names[col], std::move(texts));
        }
    }
    return table;
}

std::vector<double> column_numbers(const TableColumn& column, std::size_t rows) {
    // The result has exactly the requested number of rows; a shorter column leaves NaN at the end.
    std::vector<double> out(rows, std::nan(""));
    for (std::size_t i = 0; i < rows && i < column.size(); ++i) {
        if (column.kind == ColumnKind::Number) {
            out[i] = column.values[i];
        } else if (column.texts[i]) {
            SheetCell c;
            c.kind = SheetCell::Kind::Text;
            c.text = *column.texts[i];
            if (auto v = cell_number(c)) out[i] = *v;
        }
    }
    return out;
}

std::vector<double> plot_column(const Table& table, std::string_view name) {
    const TableColumn* column = table.find(name);
    if (!column) throw Error("Column not found: " + std::string(name));
    const std::size_t rows = table.row_count();
    std::vector<double> out = column_numbers(*column, rows);
    // NaN alone does not say why a value is absent. A text that is present but gave NaN is an
    // error, while an absent text or a NaN in a number column stays as a gap. The reported row
    // counts table rows from 1.
    if (column->kind == ColumnKind::Text)
        for (std::size_t i = 0; i < rows && i < column->texts.size(); ++i)
            if (column->texts[i] && std::isnan(out[i]))
                throw Error("Column '" + std::string(name) + "' holds text that is not a number: '" + *column->texts[i] +
                            "' (row " + std::to_string(i + 1) + ")");
    return out;
}

}  // namespace varelix
