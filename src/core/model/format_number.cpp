/*
 * Turns a double into short display text by fixed-point formatting and trimming; the JSON overload
 * sends its numbers down the same path.
 */
#include "core/model/format_number.h"

#include <cmath>

#include "core/base/numbers.h"

namespace varelix {

std::string format_number(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    if (decimals < 0) decimals = 0;
    std::string s = num::fixed(value, decimals);
    // Without this test "100" would be cut to "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s.empty() ? std::string("0") : s;
}

std::string format_number(const Json& value, int decimals) {
    if (!value.is_number()) return {};
    return format_number(value.as_double(), decimals);
}

}  // namespace varelix
