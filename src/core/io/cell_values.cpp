#include "core/io/cell_values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace varelix {

namespace {

constexpr std::string_view kMissingWords[] = {
    "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// from_chars reports a value beyond the double range without giving one; the text then
// means an infinity (too large) or zero (too small), as other readers give.
double out_of_range_value(const char* b, const char* e) {
    const bool negative = *b == '-';
    const char* exp = nullptr;
    for (const char* p = b; p != e; ++p)
        if (*p == 'e' || *p == 'E') { exp = p; break; }
    bool tiny;
    if (exp) {
        tiny = exp + 1 != e && exp[1] == '-';
    } else {
        tiny = true;
        for (const char* p = b; p != e && *p != '.'; ++p)
            if (*p >= '1' && *p <= '9') { tiny = false; break; }
    }
    const double v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -v : v;
}

bool parse_number(const char* b, const char* e, double& out) {
    if (b != e && *b == '+') {
        if (b + 1 == e || !(is_digit(b[1]) || b[1] == '.')) return false;
        ++b;
    }
    if (b == e) return false;
    const auto r = std::from_chars(b, e, out, std::chars_format::general);
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        out = out_of_range_value(b, e);
        return true;
    }
    return r.ec == std::errc();
}

bool integer_text(const char* b, const char* e) {
    if (b != e && (*b == '+' || *b == '-')) ++b;
    if (b == e) return false;
    for (; b != e; ++b)
        if (!is_digit(*b)) return false;
    return true;
}

}  // namespace

bool is_missing_word(std::string_view t) {
    if (t.empty()) return true;
    if (t.size() > 8) return false;
    for (std::string_view w : kMissingWords)
        if (w == t) return true;
    return false;
}

CellValue parse_cell(std::string_view text, std::string_view decimal) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b != e && is_space(*b)) ++b;
    while (e != b && is_space(e[-1])) --e;
    CellValue cell;
    if (b == e) return cell;  // missing
    double v = 0.0;
    bool ok;
    if (decimal.empty() || decimal == ".") {
        ok = parse_number(b, e, v);
    } else if (std::memchr(b, '.', static_cast<std::size_t>(e - b)) != nullptr) {
        ok = false;
    } else {
        // Rewrite the mark as '.', in a stack buffer for the usual short numbers.
        char small[64];
        std::string big;
        char* out = small;
        const std::size_t n = static_cast<std::size_t>(e - b);
        if (n > sizeof small) {
            big.resize(n);
            out = big.data();
        }
        std::size_t k = 0;
        std::size_t marks = 0;
        for (const char* p = b; p != e;) {
            if (static_cast<std::size_t>(e - p) >= decimal.size() &&
                std::memcmp(p, decimal.data(), decimal.size()) == 0) {
                out[k++] = '.';
                p += decimal.size();
                ++marks;
            } else {
                out[k++] = *p++;
            }
        }
        ok = marks <= 1 && parse_number(out, out + k, v);
    }
    if (ok) {
        if (std::isnan(v)) return cell;  // missing
        cell.kind = CellKind::Number;
        cell.value = v;
        cell.integer = integer_text(b, e);
        return cell;
    }
    if (is_missing_word(std::string_view(b, static_cast<std::size_t>(e - b)))) return cell;
    cell.kind = CellKind::NotNumber;
    return cell;
}

}  // namespace varelix
