#pragma once
// What the plot configuration editor does with plot_config.json, without any widget: reading
// the file into its members, the text each member's field starts with, the value a field's
// text is stored as, and the file written back. The window only shows and gathers the texts.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace varelix {

// Numbers, in the file and in a field's text, are read as a reader that keeps big integers
// reads them (JsonParseOptions::big_numbers): a whole number beyond int64 keeps its digits, one
// too large for a double (1e400) is infinite.

// Reads the configuration for editing: UTF-8 JSON that must be an object. A member whose value
// is a text reading "none" after trimming, in any letter case, is taken as null. Throws
// varelix::Error: the reader's message for a missing or unreadable file or broken JSON, and
// "{path} does not hold a JSON object." for any other top-level value.
Json read_plot_config_for_edit(const std::filesystem::path& path);

// The text a member's field starts with: "" for null; arrays and objects as compact JSON
// (", " and ": ", non-ASCII as \uXXXX); an integer without a point (14, and beyond int64 digit
// for digit) and a double in the shortest form (0.5, 1.0, 1e-05), but a non-finite double as
// NaN, Infinity or -Infinity so that Apply reads it back as the same number; a text unchanged;
// true and false as "True" and "False".
std::string plot_config_value_text(const Json& value);

// The value stored for a field's text on Apply: the text is trimmed (blanks as Python's
// str.strip removes them); an empty text is null; a text that is valid JSON (including the
// bare tokens NaN, Infinity and -Infinity) is the parsed value; anything else is stored as a
// JSON text unchanged (the trimmed text).
Json plot_config_value_from_text(std::string_view text);

// The configuration built from the fields' texts: each key, in the given order, with
// plot_config_value_from_text of its text.
Json plot_config_from_texts(const std::vector<std::pair<std::string, std::string>>& fields);

// The exact file form: 4-space indentation with every member and element on its own line,
// ": " after keys, non-ASCII as \uXXXX, kLineEnd between lines and nothing after the closing
// brace.
std::string plot_config_file_text(const Json& config);

// Writes plot_config_file_text to `path` through a temporary file, so a failure leaves the
// previous file as it was. Throws varelix::Error naming the path and the reason.
void write_plot_config(const std::filesystem::path& path, const Json& config);

}  // namespace varelix
