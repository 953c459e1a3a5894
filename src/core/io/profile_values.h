#pragma once
// How the members of a LoaderProfile are read: the whole-number rule, the file kind, the
// optional header and the spreadsheet column selection. These helpers never throw for a
// value they cannot convert; they return nullopt and the caller words the message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace varelix::profile {

// A whole number: a JSON number with any fraction cut toward zero, a switch (true 1,
// false 0), or a text holding a whole number with an optional sign and blanks around it.
// Everything else (null, arrays, objects, "1.5", "") gives nullopt.
std::optional<std::int64_t> whole_number(const Json& value);

// The text form of a scalar member as the profile's readers compare it: a text as it is,
// null as "none", switches as "true"/"false", numbers in their shortest form.
std::string member_text(const Json& value);

// The value of `file_type` trimmed and lower-cased: "" when the key is absent, "none" when
// it is null.
std::string file_type_text(const Json* value);

enum class FileKind { Text, Spreadsheet };
// "txt"/"csv" are delimited text, "excel"/"xlsx" a spreadsheet; anything else nullopt.
std::optional<FileKind> file_kind(std::string_view normalised_file_type);

// `skip_rows`: null, false, "" and 0 mean none. nullopt when the value cannot be taken as a
// whole number; a negative number is returned as it is (the caller refuses it).
std::optional<std::int64_t> skip_rows(const Json* value);

// `header`: the outer nullopt means "not convertible"; an inner nullopt means "no header"
// (absent, null, or a text that is "", "none" or "null" in any case, blanks ignored).
std::optional<std::optional<std::int64_t>> header_row(const Json* value);

// Column positions (from 0, A = 0) selected by a text such as "A:B" or "A,C:E": letters and
// inclusive ranges separated by commas, any case, blanks allowed. The result is ascending
// and without duplicates (a sheet's columns are read in sheet order). Throws varelix::Error
// with a message naming the text when it is not of that form.
std::vector<std::uint32_t> parse_column_letters(std::string_view text);

// Spreadsheet column letters of a position from 0: 0 = "A", 25 = "Z", 26 = "AA".
std::string column_letters(std::uint32_t col);

// True when `text` is exactly one character in UTF-8 (one to four bytes); the form of the
// one-character settings `decimal` and `comment`.
bool is_one_character(std::string_view text);

// Trims blanks (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim_blanks(std::string_view text);

// Lower-cases ASCII letters and the common letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic, so names sort as users expect without a locale.
std::string lower_text(std::string_view utf8);

}  // namespace varelix::profile
