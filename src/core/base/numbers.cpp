#include "core/base/numbers.h"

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

std::string shortest(double v) {
    if (!std::isfinite(v)) return non_finite(v);

    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde±XX");
    // they are then laid out the way Python's repr does.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    digits.reserve(20);
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    std::string out;
    out.reserve(32);
    if (negative) out.push_back('-');

    if (exponent >= -4 && exponent < 16) {
        const int n = static_cast<int>(digits.size());
        if (exponent >= 0) {
            const int int_len = exponent + 1;
            if (n <= int_len) {
                out.append(digits);
                out.append(static_cast<std::size_t>(int_len - n), '0');
                out.append(".0");
            } else {
                out.append(digits, 0, static_cast<std::size_t>(int_len));
                out.push_back('.');
                out.append(digits, static_cast<std::size_t>(int_len), std::string::npos);
            }
        } else {
            out.append("0.");
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
        }
        return out;
    }

    // Exponent form: mantissa digits as given, exponent with sign and at least two digits.
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 10) out.push_back('0');
    out.append(std::to_string(mag));
    return out;
}

std::string integer(std::int64_t v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string column_cell(double v, bool integer_column) {
    // Below 2^63 the value converts to int64 exactly.
    if (integer_column && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18)
        return integer(static_cast<std::int64_t>(v));
    return shortest(v);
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
