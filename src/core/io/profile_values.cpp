/*
 * Turns loosely typed JSON members into plain values, each reader settling which forms mean
 * "nothing set" before it converts. Numeric settings meet in one conversion that truncates doubles
 * and parses texts digit by digit, and a value it cannot take comes back as nullopt. Column
 * selections are parsed into ranges, sorted and then expanded; a malformed one throws Error
 * instead. Lower-casing decodes UTF-8, maps code points by fixed ranges and encodes them again, so
 * results do not depend on the locale. No state is kept between calls.
 */
#include "core/io/profile_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix::profile {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Blanks are trimmed before the sign is taken, so " -5 " is accepted while "- 5" fails at the
// inner blank.
std::optional<std::int64_t> whole_number_text(std::string_view text) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone "+" or "-" as well as a blank text; without it they would come out as 0.
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. With value at
        // -922337203685477580, a digit 8 gives the bound -922337203685477580 and passes, landing
        // exactly on INT64_MIN; a digit 9 gives -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign has no positive int64 form, and negating the
        // lowest value would overflow.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 for an invalid byte.
long decode_one(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) { ++i; return b0; }
    int len = 0;
    long cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else { ++i; return -1; }
    // A failed sequence moves i by one byte only, whatever length its lead byte announced, so
    // decoding resumes at the very next byte and a valid character there is not swallowed.
    if (i + len > s.size()) { ++i; return -1; }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return -1; }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// Expects a code point that is not negative; lower_text filters out the -1 of decode_one first.
// Each trailing byte carries six bits, the lead byte the rest: 0x3B1 becomes 0xCE (0xC0 | 14) and
// 0xB1 (0x80 | 0x31).
void encode_one(long cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Upper-case letters map to their lower-case partner, everything else returns unchanged. The
// exceptions have to be tested before the range rule that would otherwise shift them.
long lower_code_point(long cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp < 0xC0) return cp;
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
    if (cp >= 0x100 && cp <= 0x17F) {
        // These four have no partner next to them in the block, so the even/odd rule below would
        // turn them into unrelated letters.
        if (cp == 0x130 || cp == 0x138 || cp == 0x149 || cp == 0x17F) return cp;
        if (cp == 0x178) return 0xFF;
        // Upper and lower case alternate here, but the parity flips in these two stretches: 0x100
        // (even) becomes 0x101, while 0x139 (odd) becomes 0x13A.
        const bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        if (odd_upper) return (cp % 2 == 1) ? cp + 1 : cp;
        return (cp % 2 == 0) ? cp + 1 : cp;
    }
    // 0x3A2 is an unassigned gap in the capitals. The accented capitals that follow lie outside
    // this run and need offsets of their own.
    if (cp >= 0x391 && cp <= 0x3A9) return cp == 0x3A2 ? cp : cp + 32;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 63;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    return cp;
}

// Being noreturn, it lets callers go on after the check without a return. It quotes the whole
// selection, not just the failing part.
[[noreturn]] void bad_columns(std::string_view text) {
    throw Error("usecols_excel '" + std::string(text) +
                "' is not a list of column letters and ranges such as A:B or A,C:E");
}

// "A" = 0 ... "XFD" = 16383, the last column a workbook can hold.
std::uint32_t column_from_letters(std::string_view letters, std::string_view whole) {
    letters = trim_blanks(letters);
    if (letters.empty()) bad_columns(whole);
    std::uint32_t n = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') bad_columns(whole);
        // Base 26 with digits 1 to 26 and no zero, which is why the return subtracts 1. For "XFD":
        // 24, then 24 * 26 + 6 = 630, then 630 * 26 + 4 = 16384, giving position 16383.
        n = n * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        // Checked after each letter, so n stays small and a very long run of letters cannot wrap
        // around into a valid column.
        if (n > 16384) throw Error("usecols_excel '" + std::string(whole) + "' names a column beyond XFD");
    }
    return n - 1;
}

}  // namespace

bool is_one_character(std::string_view text) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the expected length, and the text must have exactly that size: 0xC3 0xA9
    // passes with two bytes, ";;" fails because ';' announces one.
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() == len;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> whole_number(const Json& value) {
    switch (value.type()) {
        case Json::Type::Int: return value.as_int();
        case Json::Type::Bool: return value.as_bool() ? 1 : 0;
        case Json::Type::Double: {
            const double d = std::trunc(value.as_double());
            // NaN and infinity are refused, and the limits sit just inside the int64 range, since
            // casting a double outside it is undefined.
            if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        case Json::Type::String: return whole_number_text(value.as_string());
        default: return std::nullopt;
    }
}

std::string member_text(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null: return "none";
        case Json::Type::Bool: return value.as_bool() ? "true" : "false";
        case Json::Type::Int: return num::integer(value.as_int());
        case Json::Type::Double: return num::shortest(value.as_double());
        case Json::Type::String: return value.as_string();
        default: return write_json_compact(value);
    }
}

std::string file_type_text(const Json* value) {
    if (!value) return "";
    return lower_text(trim_blanks(member_text(*value)));
}

// Compares exactly, so it relies on text already normalised by file_type_text.
std::optional<FileKind> file_kind(std::string_view t) {
    if (t == "txt" || t == "csv") return FileKind::Text;
    if (t == "excel" || t == "xlsx") return FileKind::Spreadsheet;
    return std::nullopt;
}

std::optional<std::int64_t> skip_rows(const Json* value) {
    if (!value || value->is_null()) return 0;
    if (value->is_bool() && !value->as_bool()) return 0;
    // whole_number would give nullopt for an empty text, so it is taken out here. Only the truly
    // empty text counts: " " goes on and is not convertible.
    if (value->is_string() && value->as_string().empty()) return 0;
    return whole_number(*value);
}

std::optional<std::optional<std::int64_t>> header_row(const Json* value) {
    using Result = std::optional<std::optional<std::int64_t>>;
    // The outer optional must be engaged around an empty inner one; a bare std::nullopt would
    // report "not convertible" instead of "no header".
    if (!value || value->is_null()) return Result(std::optional<std::int64_t>());
    if (value->is_string()) {
        const std::string t = ascii_lower(trim_blanks(value->as_string()));
        if (t.empty() || t == "none" || t == "null") return Result(std::optional<std::int64_t>());
    }
    const auto n = whole_number(*value);
    if (!n || *n < 0) return std::nullopt;
    return Result(n);
}

std::vector<std::uint32_t> parse_column_letters(std::string_view text) {
    // Ranges are gathered and merged before they are expanded, so a text that repeats a wide
    // range many times costs its length, not its length times the range.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::size_t start = 0;
    // The <= lets an empty last part through, so "" and "A," reach column_from_letters and are
    // refused there instead of being silently ignored.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view part = text.substr(start, comma - start);
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) {
            const std::uint32_t c = column_from_letters(part, text);
            ranges.emplace_back(c, c);
        } else {
            if (part.find(':', colon + 1) != std::string_view::npos) bad_columns(text);
            std::uint32_t a = column_from_letters(part.substr(0, colon), text);
            std::uint32_t b = column_from_letters(part.substr(colon + 1), text);
            // A reversed range is accepted: "E:C" selects the same columns as "C:E".
            if (a > b) std::swap(a, b);
            ranges.emplace_back(a, b);
        }
        start = comma + 1;
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::uint32_t> cols;
    std::int64_t last = -1;  // highest column taken so far
    for (const auto& [a, b] : ranges) {
        // Starts past the highest column already taken, which removes overlaps. "C:E,A,D:F" sorts
        // to (0,0), (2,4), (3,5) and yields 0, 2, 3, 4, then only 5 from the last range.
        for (std::int64_t c = std::max<std::int64_t>(a, last + 1); c <= b; ++c) cols.push_back(static_cast<std::uint32_t>(c));
        last = std::max<std::int64_t>(last, b);
    }
    return cols;
}

std::string column_letters(std::uint32_t col) {
    std::string s;
    // Widened before adding 1, so the largest uint32 does not wrap to 0 and produce an empty name.
    std::uint64_t n = static_cast<std::uint64_t>(col) + 1;
    while (n > 0) {
        // The inverse of column_from_letters: as there is no zero digit, 1 is taken off before
        // each division. Position 26 gives n = 27, 'A' with 1 left, then 'A' again: "AA".
        const auto r = (n - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        n = (n - 1) / 26;
    }
    return s;
}

std::string lower_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t begin = i;
        const long cp = decode_one(s, i);
        // An undecodable byte is copied as it is, so text in another encoding still passes
        // through.
        if (cp < 0) {
            out += s[begin];
        } else if (cp < 0x80) {
            out += static_cast<char>(lower_code_point(cp));
        } else {
            encode_one(lower_code_point(cp), out);
        }
    }
    return out;
}

}  // namespace varelix::profile
