#include "core/io/cell_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace varelix {

namespace {

constexpr std::string_view kMissingWords[] = {
    "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Eight ASCII digits at once (little-endian load), as in the fast_float library.
inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline std::uint32_t eight_digit_value(std::uint64_t v) {
    constexpr std::uint64_t mask = 0x000000FF000000FFULL;
    constexpr std::uint64_t mul1 = 0x000F424000000064ULL;  // 100 + (1000000 << 32)
    constexpr std::uint64_t mul2 = 0x0000271000000001ULL;  // 1 + (10000 << 32)
    v -= 0x3030303030303030ULL;
    v = (v * 10) + (v >> 8);
    v = (((v & mask) * mul1) + (((v >> 16) & mask) * mul2)) >> 32;
    return static_cast<std::uint32_t>(v);
}

// Reads a run of digits into w and adds their number to `count`. Past 19 digits w wraps,
// which the caller sees from the count.
inline void take_digits(const char*& p, const char* e, std::uint64_t& w, std::size_t& count) {
    const char* const start = p;
    while (e - p >= 8) {
        const std::uint64_t v = load8(p);
        if ((((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL) != 0) break;
        w = w * 100000000ULL + eight_digit_value(v);
        p += 8;
    }
    for (; p != e && is_digit(*p); ++p) w = w * 10 + static_cast<unsigned>(*p - '0');
    count += static_cast<std::size_t>(p - start);
}

enum class Fast { Done, Fallback, Reject };

// Clinger's fast path: a decimal of at most 19 digits whose value is an integer w <= 2^53
// times 10^k with |k| <= 22 is exactly w * 10^k or w / 10^-k with both operands exact, so
// one correctly rounded operation gives the correctly rounded result. This covers what
// instruments write; other texts go to from_chars. `integer` tells a text without a point
// or an exponent.
inline Fast fast_decimal(const char* b, const char* e, double& out, bool& integer) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = b;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t w = 0;
    std::size_t digits = 0;
    take_digits(p, e, w, digits);
    int exp10 = 0;
    integer = true;
    if (p != e && *p == '.') {
        integer = false;
        ++p;
        const std::size_t before = digits;
        take_digits(p, e, w, digits);
        if (digits - before > 22) return Fast::Fallback;
        exp10 = -static_cast<int>(digits - before);
    }
    if (digits == 0 || digits > 19) return Fast::Fallback;
    if (p != e && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        bool eneg = false;
        if (p != e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
        if (p == e || !is_digit(*p)) return Fast::Reject;
        int x = 0;
        for (; p != e && is_digit(*p); ++p) {
            if (x > 100000) return Fast::Fallback;
            x = x * 10 + (*p - '0');
        }
        exp10 += eneg ? -x : x;
    }
    if (p != e) return Fast::Fallback;
    if (w == 0) {
        out = negative ? -0.0 : 0.0;
        return Fast::Done;
    }
    if (w > (std::uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return Fast::Fallback;
    double v = static_cast<double>(w);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    out = negative ? -v : v;
    return Fast::Done;
}

// from_chars reports a value beyond the double range without giving one. Where the text's
// first significant digit stands (its digits before the point, or the zeros after it, plus
// the exponent) tells an infinity (too large) from zero (too small), as strtod gives them;
// the mantissa's digits alone do not ("1000...0e-10" can be too large).
double out_of_range_value(const char* b, const char* e) {
    const bool negative = *b == '-';
    const char* p = b;
    if (p != e && (*p == '+' || *p == '-')) ++p;
    long long magnitude = 0;
    bool significant = false;
    bool after_point = false;
    for (; p != e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            after_point = true;
        } else if (!significant && *p == '0') {
            if (after_point) --magnitude;
        } else {
            significant = true;
            if (!after_point) ++magnitude;
        }
    }
    if (p != e) {
        ++p;
        const bool exp_negative = p != e && *p == '-';
        if (p != e && (*p == '+' || *p == '-')) ++p;
        long long x = 0;
        for (; p != e; ++p) x = std::min<long long>(x * 10 + (*p - '0'), 1'000'000'000);
        magnitude += exp_negative ? -x : x;
    }
    const double v = significant && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

bool integer_text(const char* b, const char* e) {
    if (b != e && (*b == '+' || *b == '-')) ++b;
    if (b == e) return false;
    for (; b != e; ++b)
        if (!is_digit(*b)) return false;
    return true;
}

// [b, e) is trimmed and not empty.
inline bool parse_number(const char* b, const char* e, double& out, bool& integer) {
    if (*b == '+') {
        if (b + 1 == e || !(is_digit(b[1]) || b[1] == '.')) return false;
        ++b;
    }
    switch (fast_decimal(b, e, out, integer)) {
        case Fast::Done: return true;
        case Fast::Reject: return false;
        case Fast::Fallback: break;
    }
    const auto r = std::from_chars(b, e, out, std::chars_format::general);
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        out = out_of_range_value(b, e);
    } else if (r.ec != std::errc()) {
        return false;
    }
    integer = integer_text(b, e);
    return true;
}

}  // namespace

std::string cell_excerpt(std::string_view s) {
    constexpr std::size_t kMax = 60;
    std::size_t n = s.size();
    if (n > kMax) {
        n = kMax;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    // Control characters (NUL bytes above all) are shown by their code, so the message stays
    // one readable line.
    std::string out;
    for (const char c : s.substr(0, n)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    if (n < s.size()) out += "...";
    return out;
}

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
    bool integer = false;
    bool ok;
    if (decimal.size() == 1 && decimal[0] == '.') {
        ok = parse_number(b, e, v, integer);
    } else if (std::memchr(b, '.', static_cast<std::size_t>(e - b)) != nullptr) {
        ok = false;
    } else {
        // Rewrite the mark as '.', in a stack buffer for the usual short numbers.
        char small[64];
        std::string big;
        const std::size_t n = static_cast<std::size_t>(e - b);
        char* out = small;
        if (n > sizeof small) {
            big.resize(n);
            out = big.data();
        }
        std::size_t k = 0;
        std::size_t marks = 0;
        const char lead = decimal[0];
        const std::size_t dn = decimal.size();
        for (const char* p = b; p != e;) {
            if (*p == lead && static_cast<std::size_t>(e - p) >= dn && (dn == 1 || std::memcmp(p, decimal.data(), dn) == 0)) {
                out[k++] = '.';
                p += dn;
                ++marks;
            } else {
                out[k++] = *p++;
            }
        }
        ok = marks <= 1 && parse_number(out, out + k, v, integer);
    }
    if (ok) {
        if (std::isnan(v)) return cell;  // missing
        cell.kind = CellKind::Number;
        cell.value = v;
        // Whole numbers beyond the 64-bit range are kept as doubles, so that writing them as
        // integers cannot overflow.
        cell.integer = integer && std::fabs(v) < 9.2e18;
        return cell;
    }
    if (is_missing_word(std::string_view(b, static_cast<std::size_t>(e - b)))) return cell;
    cell.kind = CellKind::NotNumber;
    return cell;
}

}  // namespace varelix
