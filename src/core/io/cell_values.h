#pragma once
// Turning one cell's text into a number the way spectrum files are read: blanks around the
// text are ignored, the decimal mark is the profile's, there is no thousands separator, and
// the usual spreadsheet and instrument spellings of "no value" count as missing.
#include <string>
#include <string_view>

namespace varelix {

enum class CellKind { Missing, Number, NotNumber };

struct CellValue {
    CellKind kind = CellKind::Missing;
    double value = 0.0;
    // The text was a whole number written as an integer ("100", "-3"); "100.0" is not.
    bool integer = false;
};

// `decimal` is one character (possibly several UTF-8 bytes); "." is the fast path. With any
// other mark a "." in the text makes it not a number. A NaN value counts as missing.
CellValue parse_cell(std::string_view text, std::string_view decimal);

// "", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
// "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null" (compared exactly, after
// the blanks around the text are removed).
bool is_missing_word(std::string_view trimmed);

// A short, readable excerpt of a cell for messages (cells may be megabytes long): at most 60
// bytes, cut at a character boundary, "..." when cut, control characters shown as \xNN.
std::string cell_excerpt(std::string_view s);

}  // namespace varelix
