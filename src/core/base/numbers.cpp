#include "core/base/numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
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

    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde±XX");
    // they are then laid out the way Python's repr does.
    char buf[kMaxNumberChars];
    const char* const sci_end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    const char* p = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    ++p;  // the 'e'
    const bool negative_exponent = *p == '-';
    ++p;  // its sign, always written
    int exponent = 0;
    for (; p < sci_end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const int int_len = exponent + 1;
            if (n <= int_len) {
                out = std::copy(digits, digits + n, out);
                out = std::fill_n(out, int_len - n, '0');
                *out++ = '.';
                *out++ = '0';
            } else {
                out = std::copy(digits, digits + int_len, out);
                *out++ = '.';
                out = std::copy(digits + int_len, digits + n, out);
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, -exponent - 1, '0');
            out = std::copy(digits, digits + n, out);
        }
        return out;
    }

    // Exponent form: mantissa digits as given, exponent with sign and at least two digits.
    *out++ = digits[0];
    if (n > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + n, out);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 10) *out++ = '0';
    return std::to_chars(out, out + 4, mag).ptr;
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
