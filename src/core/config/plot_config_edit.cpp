// The plot configuration editor's file handling and value texts (declared in plot_config_edit.h).
#include "core/config/plot_config_edit.h"

#include <cmath>
#include <cstdint>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"

namespace varelix {
namespace {

// Wider than the C locale's isspace: it includes the separators 0x1C to 0x1F and the Unicode
// blanks, but not the zero-width space U+200B.
bool is_python_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The code point starting at s[i] and its length in bytes; an invalid byte counts as itself
// (never a blank).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A stray continuation byte or a cut sequence yields U+FFFD, which is no blank, so strip keeps
    // it. Length 1 keeps the caller's loop moving.
    if (len == 1 || i + len > s.size()) return {0xFFFD, 1};
    // The shift leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3 80
    // 80 starts as 0x03, becomes 0xC0 and then 0x3000, which is a blank.
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (cb & 0x3F);
    }
    return {c, len};
}

// Trims what Python's str.strip() trims.
std::string_view strip(std::string_view s) {
    // One forward pass: `begin` stays at the first non-blank and `end` moves past each later one,
    // so inner blanks survive. "  a b " gives begin 2 and end 5. The result views the caller's
    // text and must not outlive it.
    std::size_t begin = 0, end = 0;
    bool found = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, len] = decode_at(s, i);
        if (!is_python_space(c)) {
            if (!found) begin = i;
            found = true;
            end = i + len;
        }
        i += len;
    }
    return found ? s.substr(begin, end - begin) : std::string_view();
}

// The editor reads numbers as a reader that keeps big integers does: a typed
// 123456789012345678901234567890 is written back digit for digit, 1e400 becomes Infinity.
constexpr JsonParseOptions kPythonNumbers{.big_numbers = true};

bool reads_none(const std::string& text) {
    const std::string_view t = strip(text);
    // Besides being a quick way out, this keeps the loop's index within both texts.
    if (t.size() != 4) return false;
    const char* none = "none";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != none[i]) return false;
    }
    return true;
}

}  // namespace

Json read_plot_config_for_edit(const std::filesystem::path& path) {
    Json config = read_json_file(path, kPythonNumbers);
    if (!config.is_object()) throw Error(path_to_utf8(path) + " does not hold a JSON object.");
    // Only top-level members are looked at; a "none" inside an array or a nested object stays a
    // text.
    for (auto& [key, value] : config.as_object()) {
        if (value.is_string() && reads_none(value.as_string())) value = Json();
    }
    return config;
}

std::string plot_config_value_text(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null: return "";
        case Json::Type::Bool: return value.as_bool() ? "True" : "False";
        case Json::Type::Int: return num::integer(value.as_int());
        case Json::Type::BigInt: return value.big_int_digits();
        case Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
            return num::shortest(d);
        }
        case Json::Type::String: return value.as_string();
        case Json::Type::Array:
        case Json::Type::Object: return write_json_compact(value);
    }
    // Reached only by a type outside the cases above.
    return "";
}

Json plot_config_value_from_text(std::string_view text) {
    const std::string_view t = strip(text);
    if (t.empty()) return Json();
    // A parse failure is the normal path for plain words, not an error: 14 becomes a number, blue
    // fails and is stored as text. Typing "14" with its quotes gives the text 14, since that is
    // valid JSON.
    try {
        return parse_json(t, kPythonNumbers);
    } catch (const Error&) {
        return Json(std::string(t));
    }
}

Json plot_config_from_texts(const std::vector<std::pair<std::string, std::string>>& fields) {
    Json config = Json::object();
    for (const auto& [key, text] : fields) config.set(key, plot_config_value_from_text(text));
    return config;
}

// Uses the same options as default_file_bytes; change both together, or a file saved by the editor
// will differ in form from the one start-up writes.
std::string plot_config_file_text(const Json& config) {
    JsonWriteOptions options;
    options.indent = 4;
    options.ensure_ascii = true;
    options.line_end = kLineEnd;
    return write_json(config, options);
}

void write_plot_config(const std::filesystem::path& path, const Json& config) {
    // The whole text is built before the write begins, so a failure in serialising never touches
    // the file.
    write_file_atomic(path, plot_config_file_text(config));
}

}  // namespace varelix
