/*
 * Holds columns of independent lengths side by side and treats what lies past a column's end as
 * missing, so the row count is worked out from the longest column on each call. add_row evens the
 * lengths out: it checks all cells first, then pads and appends. The row key is stored as a name
 * and looked up again each time, so it means the first column that has that name at that moment.
 */
#include "core/data/table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/error.h"

namespace varelix {

bool TableColumn::is_missing(std::size_t row) const {
    if (kind == ColumnKind::Number) return row >= values.size() || std::isnan(values[row]);
    return row >= texts.size() || !texts[row].has_value();
}

TableColumn& Table::add_number_column(std::string name, std::vector<double> values, bool is_integer) {
    TableColumn c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.is_integer = is_integer;
    // The reference points into columns_, so adding another column may invalidate it.
    return columns_.emplace_back(std::move(c));
}

TableColumn& Table::add_text_column(std::string name, std::vector<std::optional<std::string>> texts) {
    TableColumn c;
    c.name = std::move(name);
    c.kind = ColumnKind::Text;
    c.texts = std::move(texts);
    return columns_.emplace_back(std::move(c));
}

void Table::add_row(const std::vector<TableCell>& cells) {
    if (cells.size() > columns_.size())
        throw Error("A row of " + std::to_string(cells.size()) + " cells does not fit a table of " +
                    std::to_string(columns_.size()) + " columns");
    // A full pass before the first change, so that a refused row leaves the table as it was. An
    // empty cell (monostate) suits both kinds.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool numeric = columns_[i].kind == ColumnKind::Number;
        if ((numeric && std::holds_alternative<std::string>(cells[i])) ||
            (!numeric && std::holds_alternative<double>(cells[i])))
            throw Error("Column \"" + columns_[i].name + "\" holds " + (numeric ? "numbers" : "texts") +
                        ", not " + (numeric ? "a text" : "a number"));
    }
    // Taken once, before any column grows. With columns of 3 and 1 cells, row is 3: the second
    // gets two missing cells, then both get their new cell and end at 4.
    const std::size_t row = row_count();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        TableColumn& c = columns_[i];
        const TableCell* cell = i < cells.size() ? &cells[i] : nullptr;
        if (c.kind == ColumnKind::Number) {
            c.values.resize(row, std::numeric_limits<double>::quiet_NaN());
            const double* v = cell ? std::get_if<double>(cell) : nullptr;
            c.values.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
        } else {
            c.texts.resize(row);
            const std::string* t = cell ? std::get_if<std::string>(cell) : nullptr;
            c.texts.push_back(t ? std::optional<std::string>(*t) : std::nullopt);
        }
    }
}

void Table::set_row_key(std::string_view name) {
    if (name.empty()) {
        key_.reset();
        return;
    }
    if (!find(name)) throw Error("The table has no column \"" + std::string(name) + "\"");
    key_ = std::string(name);
}

const TableColumn* Table::row_key() const { return key_ ? find(*key_) : nullptr; }

std::size_t Table::row_count() const {
    std::size_t rows = 0;
    for (const TableColumn& c : columns_) rows = std::max(rows, c.size());
    return rows;
}

const TableColumn* Table::find(std::string_view name) const {
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const TableColumn& c) { return c.name == name; });
    return it == columns_.end() ? nullptr : &*it;
}

TableColumn* Table::find(std::string_view name) {
    // The cast takes off only the const that as_const put on; the table itself is not const here.
    return const_cast<TableColumn*>(std::as_const(*this).find(name));
}

}  // namespace varelix
