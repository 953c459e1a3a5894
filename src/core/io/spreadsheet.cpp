#include "core/io/spreadsheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "core/base/numbers.h"
#include "core/io/cell_values.h"

namespace varelix {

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
                counts[base] = count + 1;
                name = base + "." + std::to_string(count);
                if (std::find(names.begin(), names.end(), name) != names.end()) ++count;
                else count = counts[name];
            }
        }
        slot = name;
        counts[name] = count + 1;
    }
    return names;
}

std::optional<std::string> header_text(const SheetCell& cell) {
    switch (cell.kind) {
    case SheetCell::Kind::Empty: return std::nullopt;
    case SheetCell::Kind::Text: return cell.text;
    case SheetCell::Kind::Bool: return std::string(cell.number != 0.0 ? "True" : "False");
    case SheetCell::Kind::Number:
        if (cell.integer && std::fabs(cell.number) < 9.2e18) return num::integer(static_cast<std::int64_t>(cell.number));
        return num::shortest(cell.number);
    }
    return std::nullopt;
}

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

}  // namespace varelix
