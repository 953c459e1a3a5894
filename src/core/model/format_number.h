#pragma once
// The display text of numbers in the model builder's fields.
#include <string>

#include "core/base/json.h"

namespace varelix {

// Decimals shown in every numeric field of the model builder.
inline constexpr int DISPLAY_DECIMALS = 3;

// Fixed-point text with `decimals` digits after the point, correctly rounded from the double's
// exact value, then trailing zeros and a trailing point removed: 2.5 -> "2.5", 100 -> "100",
// 234.5678 -> "234.568", 0.0001 -> "0", -0.0004 -> "-0". Non-finite values give "".
// Zeros before the point are never stripped (format_number(100, 0) is "100").
std::string format_number(double value, int decimals = DISPLAY_DECIMALS);

// The same for a JSON value: a number is formatted, anything else (null, text, ...) gives "".
std::string format_number(const Json& value, int decimals = DISPLAY_DECIMALS);

}  // namespace varelix
