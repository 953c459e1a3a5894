#include "core/base/numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <system_error>

namespace varelix::num {
namespace {

// Text for values that have no digits; the sign of a NaN is never shown (as Python does).
const char* non_finite(double v) {
    if (std::isnan(v)) return "nan";
    return v < 0 ? "-inf" : "inf";
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

char* write_shortest(char* out, double v) {
    if (!std::isfinite(v)) {
        const std::string_view text = non_finite(v);
        return std::copy(text.begin(), text.end(), out);
    }

    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde±XX", or
    // "de±XX" for one digit), written in place and rearranged the way Python's repr lays them out.
    // Its exponent form already is Python's: sign and at least two digits (1e-05, 1.5e+16).
    char* const end = std::to_chars(out, out + kMaxNumberChars, v, std::chars_format::scientific).ptr;
    char* const first = out + (*out == '-');
    char* const e = std::find(first, end, 'e');
    int exponent = 0;
    for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent >= 16) return end;

    // Significant digits: first[0], then those after the point (if any) up to e.
    const int fraction = e > first + 1 ? static_cast<int>(e - first - 2) : 0;
    const int n = fraction + 1;
    if (exponent >= 0) {
        const int int_len = exponent + 1;
        if (fraction > 0) std::memmove(first + 1, first + 2, static_cast<std::size_t>(fraction));
        if (n <= int_len) {
            char* p = std::fill_n(first + n, int_len - n, '0');
            *p++ = '.';
            *p++ = '0';
            return p;
        }
        std::memmove(first + int_len + 1, first + int_len, static_cast<std::size_t>(n - int_len));
        first[int_len] = '.';
        return first + n + 1;
    }
    // 0.000ddd: the digits move right by 1 - exponent places.
    const int shift = 1 - exponent;
    if (fraction > 0) std::memmove(first + shift + 1, first + 2, static_cast<std::size_t>(fraction));
    first[shift] = first[0];
    first[0] = '0';
    first[1] = '.';
    std::fill_n(first + 2, shift - 2, '0');
    return first + shift + n;
}

std::string shortest(double v) {
    char buf[kMaxNumberChars];
    return std::string(buf, write_shortest(buf, v));
}

std::string integer(std::int64_t v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

char* write_column_cell(char* out, double v, bool integer_column) {
    // Below 2^63 the value converts to int64 exactly.
    if (integer_column && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18)
        return std::to_chars(out, out + kMaxNumberChars, static_cast<std::int64_t>(v)).ptr;
    return write_shortest(out, v);
}

std::string column_cell(double v, bool integer_column) {
    char buf[kMaxNumberChars];
    return std::string(buf, write_column_cell(buf, v, integer_column));
}

std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) return non_finite(v);
    if (digits < 0) digits = 0;
    // Up to ~310 integer digits plus the requested fraction; size the buffer for the worst case.
    std::string out(static_cast<std::size_t>(330 + digits), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, digits);
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
    return out;
}

std::string general(double v, int digits) {
    if (!std::isfinite(v)) return non_finite(v);
    if (digits <= 0) digits = 1;  // as %g does with a precision of 0
    if (digits > 400) digits = 400;
    std::string out(static_cast<std::size_t>(digits + 340), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::general, digits);
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
    return out;
}

std::optional<double> parse_double(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;

    std::string_view body = text;
    if (body.front() == '+') {
        body.remove_prefix(1);
        // "+-1" and "++1" are not numbers.
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }

    double value = 0.0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ptr != body.data() + body.size()) return std::nullopt;
    if (res.ec == std::errc()) return value;
    if (res.ec != std::errc::result_out_of_range) return std::nullopt;

    // Out of range: overflow gives ±inf, underflow gives the nearest (zero or subnormal), like strtod.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(body);
    char* end = nullptr;
    const double d = strtod_l(copy.c_str(), &end, c_locale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return d;
}

}  // namespace varelix::num
