#pragma once
// Every number form the application writes. All are locale-independent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>

namespace varelix::num {

// Shortest text that reads back to the same double, in Python repr style:
// positional when 1e-4 <= |v| < 1e16, always with a digit after the point (0.1, 100.0, 135.0),
// otherwise exponent form with sign and at least two digits (1e-05, 1.5e+16); nan, inf, -inf.
std::string shortest(double v);

// A whole number without a point (100, -3).
std::string integer(std::int64_t v);

// A cell of a numeric column: a whole number of an integer column (Column::is_integer) without a
// point, everything else in shortest form: column_cell(100, true) = "100",
// column_cell(100, false) = "100.0", column_cell(2.5, true) = "2.5", column_cell(inf, true) = "inf".
std::string column_cell(double v, bool integer_column);

// shortest and column_cell written at `out`, which has room for kMaxNumberChars; they return
// the end of the text. For long outputs that should not build a string per number.
inline constexpr std::size_t kMaxNumberChars = 32;
char* write_shortest(char* out, double v);
char* write_column_cell(char* out, double v, bool integer_column);

// Fixed-point with exactly `digits` digits after the point, correctly rounded from the
// double's exact value, ties to even (fixed(0.0125, 4) = "0.0125", fixed(102.5, 4) = "102.5000").
// Non-finite values: nan, inf, -inf.
std::string fixed(double v, int digits);

// printf %g style with at most `digits` significant digits: exponent form when the decimal
// exponent is below -4 or not below `digits`, trailing zeros and a trailing point removed
// (0.998765, 234.568, 9e-08, 1); nan, inf, -inf.
std::string general(double v, int digits);

// Parses a whole double from text in the C locale (leading/trailing blanks allowed);
// nullopt when the text is not entirely a number. Accepts nan/inf spellings that strtod accepts.
std::optional<double> parse_double(std::string_view text);

}  // namespace varelix::num
