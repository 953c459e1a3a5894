// Every number form, against the text Python writes for the same double
// (repr(v), '%.*f' % (n, v), format(v, '.Ng')).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/numbers.h"

namespace num = varelix::num;

namespace {

// The table also passes -kNan, which differs only in its sign bit; Python prints "nan" for both.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// got is filled in while the table is built, so every conversion has run before the first
// comparison, and one that throws ends the test with no row checked. form only labels the failure
// message.
struct FormCase {
    const char* form;
    std::string got;
    const char* want;
};

}  // namespace

TEST(Numbers, EveryFormMatchesPython) {
    // column_cell with true drops the point only for whole values that fit 64 bits: 100 gives
    // "100" and -0.0 loses its sign, while 2.5 and 1e19 (above about 9.22e18) fall back to the
    // shortest form. In fixed, 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and
    // 0.38, whereas 2.675 is stored slightly below its decimal text and gives 2.67. general turns
    // to an exponent once the decimal exponent reaches the digit count: with 6 digits 123456 stays
    // positional and 1e6 becomes "1e+06".
    const std::vector<FormCase> cases = {
        // shortest: positional in [1e-4, 1e16), always a digit after the point
        {"shortest", num::shortest(0.1), "0.1"},
        {"shortest", num::shortest(100.0), "100.0"},
        {"shortest", num::shortest(135.0), "135.0"},
        {"shortest", num::shortest(0.0125), "0.0125"},
        {"shortest", num::shortest(0.0001), "0.0001"},
        {"shortest", num::shortest(0.0), "0.0"},
        {"shortest", num::shortest(-0.0), "-0.0"},
        {"shortest", num::shortest(-2.5), "-2.5"},
        {"shortest", num::shortest(0.1 + 0.2), "0.30000000000000004"},
        {"shortest", num::shortest(1.0 / 3.0), "0.3333333333333333"},
        {"shortest", num::shortest(123456789.123), "123456789.123"},
        {"shortest", num::shortest(9999999999999998.0), "9999999999999998.0"},
        // shortest: exponent form outside that range
        {"shortest", num::shortest(1e-05), "1e-05"},
        {"shortest", num::shortest(1.2345e-07), "1.2345e-07"},
        {"shortest", num::shortest(1e16), "1e+16"},
        {"shortest", num::shortest(1.5e16), "1.5e+16"},
        {"shortest", num::shortest(1e22), "1e+22"},
        {"shortest", num::shortest(12345678901234567890.0), "1.2345678901234567e+19"},
        {"shortest", num::shortest(5e-324), "5e-324"},
        {"shortest", num::shortest(1.7976931348623157e308), "1.7976931348623157e+308"},
        {"shortest", num::shortest(kNan), "nan"},
        {"shortest", num::shortest(-kNan), "nan"},
        {"shortest", num::shortest(kInf), "inf"},
        {"shortest", num::shortest(-kInf), "-inf"},
        // integer
        {"integer", num::integer(100), "100"},
        {"integer", num::integer(-3), "-3"},
        {"integer", num::integer(0), "0"},
        {"integer", num::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"column_cell", num::column_cell(100, true), "100"},
        {"column_cell", num::column_cell(-0.0, true), "0"},
        {"column_cell", num::column_cell(100, false), "100.0"},
        {"column_cell", num::column_cell(2.5, true), "2.5"},
        {"column_cell", num::column_cell(1e19, true), "1e+19"},
        {"column_cell", num::column_cell(-std::numeric_limits<double>::infinity(), true), "-inf"},
        {"column_cell", num::column_cell(std::nan(""), true), "nan"},
        // fixed: rounded from the exact binary value, ties to even
        {"fixed", num::fixed(102.5, 4), "102.5000"},
        {"fixed", num::fixed(0.0125, 4), "0.0125"},
        {"fixed", num::fixed(0.125, 2), "0.12"},
        {"fixed", num::fixed(0.375, 2), "0.38"},
        {"fixed", num::fixed(2.675, 2), "2.67"},
        {"fixed", num::fixed(2.5, 0), "2"},
        {"fixed", num::fixed(1.5, 0), "2"},
        {"fixed", num::fixed(-0.001, 2), "-0.00"},
        {"fixed", num::fixed(1e20, 1), "100000000000000000000.0"},
        {"fixed", num::fixed(kNan, 4), "nan"},
        {"fixed", num::fixed(-kInf, 4), "-inf"},
        // general (%g)
        {"general", num::general(0.998765, 6), "0.998765"},
        {"general", num::general(234.5678, 6), "234.568"},
        {"general", num::general(9e-08, 6), "9e-08"},
        {"general", num::general(1.0, 6), "1"},
        {"general", num::general(1e6, 6), "1e+06"},
        {"general", num::general(123456.0, 6), "123456"},
        {"general", num::general(1234567.0, 6), "1.23457e+06"},
        {"general", num::general(0.0001, 6), "0.0001"},
        {"general", num::general(1.234e-05, 6), "1.234e-05"},
        {"general", num::general(100.0, 3), "100"},
        {"general", num::general(-0.0, 6), "-0"},
        {"general", num::general(kNan, 6), "nan"},
        {"general", num::general(kInf, 6), "inf"},
        {"general", num::general(-kInf, 6), "-inf"},
    };
    // got is a std::string, so this compares text and not pointers, and a failing row does not
    // stop the ones after it.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.form << " should give " << c.want;
}

TEST(Numbers, ShortestReadsBackExactly) {
    // The list includes the smallest normal double, 2.2250738585072014e-308, and the smallest
    // subnormal, where precision is easily lost. -7.000000000000001 needs all 16 digits; one fewer
    // would read back as -7.
    for (double v : {0.1, 1e-05, 1.5e16, 2.2250738585072014e-308, 4.9406564584124654e-324, 123.456e100,
                     -7.000000000000001}) {
        const auto back = num::parse_double(num::shortest(v));
        // The assertion has to come before the dereference below, as reading an empty optional is
        // undefined.
        ASSERT_TRUE(back.has_value()) << num::shortest(v);
        EXPECT_EQ(*back, v) << num::shortest(v);
    }
}

TEST(Numbers, ParseDouble) {
    struct Case {
        const char* text;
        // nullopt means that the text has to be refused, which is different from a parsed 0.0.
        std::optional<double> want;
    };
    // Magnitudes out of range are values and not errors: 1e400 becomes infinity and 1e-400 becomes
    // 0. Blanks around a number are skipped, but the rest has to be used up completely, so "1.5x"
    // and "1 2" are refused instead of yielding their leading number. A decimal comma, a doubled
    // sign and hexadecimal are refused as well.
    const std::vector<Case> cases = {
        {"1.5", 1.5},       {"  -2e3\t", -2000.0}, {"+7", 7.0},      {".5", 0.5},     {"5.", 5.0},
        {"1E-3", 0.001},    {"1e400", kInf},       {"-1e400", -kInf}, {"1e-400", 0.0}, {"inf", kInf},
        {"-Infinity", -kInf}, {"+inf", kInf},
        {"", std::nullopt}, {"   ", std::nullopt}, {"1,5", std::nullopt}, {"1.5x", std::nullopt},
        {"+-1", std::nullopt}, {"++1", std::nullopt}, {"1 2", std::nullopt}, {"e5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = num::parse_double(c.text);
        // A mismatch here ends the test, so later rows go unchecked; past this line, got and want
        // are either both set or both empty.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(*got, *c.want) << '"' << c.text << '"';
        }
    }
    // NaN is kept out of the table because it compares unequal even to itself, so the equality
    // check above would fail on a correct result.
    const auto nan = num::parse_double(" nan ");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}
