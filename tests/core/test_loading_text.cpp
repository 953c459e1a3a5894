// Reading delimited text files through a profile: skipping, comments, header, the three
// kinds of separator, number conversion with its missing values, integer columns, and the
// messages for files that cannot be read.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/io/cell_values.h"
#include "core/io/delimited_reader.h"
#include "core/io/loading.h"
#include "support/core/test_support.h"
#include "test_loading_support.h"

namespace fs = std::filesystem;
using loading_test::error_of;
using loading_test::make_profile;
using loading_test::typed_profile;
using varelix::Json;
using varelix::Loading;
using varelix::Spectrum;
using varelix::test::data_file;
using varelix::test::TempDir;
using varelix::test::write_bytes;
using V = std::vector<double>;

namespace {

// GoogleTest builds a new fixture for each test, so tests do not see one another's files. Within
// one test, loads that use the default name overwrite the same s.txt, so nothing may rely on an
// earlier file still being there.
class TextLoad : public ::testing::Test {
protected:
    TempDir dir;

    // Writes `content` as `name` and reads it with a "txt" profile plus `members`.
    Spectrum load(const std::string& content, std::initializer_list<std::pair<std::string, Json>> members,
                  const std::string& name = "s.txt") {
        // The content goes in as raw bytes, so tests can spell out line ends, byte order marks and
        // invalid sequences. "txt" is a default that members can replace, as the csv case does.
        write_bytes(dir / name, content);
        return Loading::load_with_profile(dir / name, typed_profile("txt", members), "P").data;
    }

    // The lambda holds references to the arguments. That works because error_of runs it before
    // returning, while the caller's initializer list is still alive.
    std::string failure(const std::string& content, std::initializer_list<std::pair<std::string, Json>> members,
                        const std::string& name = "s.txt") {
        return error_of([&] { load(content, members, name); });
    }
};

}  // namespace

TEST_F(TextLoad, SwappedColumnsAndTheDefaultWhitespaceSeparator) {
    // Blanks at either end must not make empty fields, and a mixed run of blanks and tabs is one
    // separator: both lines have exactly two fields, which the profile then swaps.
    const Spectrum s = load("  1\t10  \n2 \t  20\n", {{"x_col", 1}, {"y_col", 0}});
    EXPECT_EQ(s.x.values, (V{10, 20}));
    EXPECT_EQ(s.y.values, (V{1, 2}));
    EXPECT_TRUE(s.x.is_integer);
}

TEST_F(TextLoad, FortyLinesOfPreambleAreSkipped) {
    const auto r = Loading::load_with_profile(data_file("loading/preamble40.txt"),
                                              make_profile({{"file_type", "txt"}, {"skip_rows", 40}, {"header", nullptr}}),
                                              "Varelix_default");
    EXPECT_EQ(r.base_name, "preamble40.txt");
    EXPECT_EQ(r.data.x.values, (V{100.5, 101.5, 102.5, 103.5}));
    EXPECT_EQ(r.data.y.values, (V{1200, 1210.25, 1190, 1185.5}));
    EXPECT_FALSE(r.data.x.is_integer);
    // Without the skip, the first preamble line is read as data and is refused.
    EXPECT_EQ(error_of([] {
                  Loading::load_with_profile(data_file("loading/preamble40.txt"), make_profile({{"file_type", "txt"}}), "P");
              }),
              "Could not load file preamble40.txt using profile 'P': line 1, field x_col = 0: '#Instrument:' is not a number");
}

TEST_F(TextLoad, MissingValueWordsDropTheirRows) {
    const char* words[] = {"", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
                           "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"};
    std::string text = "0,0\n";
    // The 9 is a marker: if one of these words were taken for a number, a 9 would show up in x.
    // The separator has to be a comma because "#N/A N/A" contains a blank.
    for (const char* w : words) text += std::string("9,") + w + "\n";
    // The blank after the comma belongs to the cell and must be ignored when it is converted.
    text += "1, 1\n";
    const Spectrum s = load(text, {{"separator", ","}});
    EXPECT_EQ(s.x.values, (V{0, 1}));
    EXPECT_EQ(s.y.values, (V{0, 1}));
    // X kept whole numbers only; Y had missing cells, so it is a column of doubles.
    EXPECT_TRUE(s.x.is_integer);
    EXPECT_FALSE(s.y.is_integer);
    // Missing X drops the row too, and the words are missing values in X as in Y.
    const Spectrum t = load("1 2\nNaN 3\nn/a 4\n5 6\n", {});
    // The rows "NaN 3" and "n/a 4" go as a whole, so their valid y values 3 and 4 are lost with
    // them.
    EXPECT_EQ(t.x.values, (V{1, 5}));
    EXPECT_EQ(t.y.values, (V{2, 6}));
    EXPECT_FALSE(t.x.is_integer);
    EXPECT_TRUE(t.y.is_integer);
}

TEST_F(TextLoad, IntegerColumnsAsWritten) {
    // A leading sign, plus or minus, does not stop a cell from being an integer.
    const Spectrum whole = load("100 1\n101 -2\n+102 3\n", {});
    EXPECT_TRUE(whole.x.is_integer);
    EXPECT_TRUE(whole.y.is_integer);
    EXPECT_EQ(whole.x.values, (V{100, 101, 102}));
    // The flag follows how the cells are written, not their value: 100.0 is a whole number but
    // makes x a column of doubles, and so does 1e2 below. One such cell is enough.
    const Spectrum point = load("100.0 1\n101 2\n", {});
    EXPECT_FALSE(point.x.is_integer);
    EXPECT_TRUE(point.y.is_integer);
    const Spectrum exp = load("1e2 1\n", {});
    EXPECT_FALSE(exp.x.is_integer);
}

TEST_F(TextLoad, DecimalCommaWithSemicolons) {
    // The whole number 4 is accepted beside 2,5 in the same column, since the decimal mark is
    // optional.
    const Spectrum s = load("1,5;2,5\n-3,25;4\n", {{"separator", ";"}, {"decimal", ","}});
    EXPECT_EQ(s.x.values, (V{1.5, -3.25}));
    EXPECT_EQ(s.y.values, (V{2.5, 4}));
    EXPECT_FALSE(s.x.is_integer);
    // With a decimal comma a point is not a decimal mark: the cell is not a number.
    EXPECT_EQ(failure("1,5;2.5\n", {{"separator", ";"}, {"decimal", ","}}),
              "Could not load file s.txt using profile 'P': line 1, field y_col = 1: '2.5' is not a number");
}

TEST_F(TextLoad, QuotedFieldsHoldSeparatorsAndDoubledQuotes) {
    // The first line splits into three fields: a "b", c then 1,5 then 2. Inside quotes the comma
    // is text and a doubled quote stands for one, so the comma can be separator and decimal mark
    // in the same file.
    const Spectrum s = load("\"a \"\"b\"\", c\",\"1,5\",2\n\"x\",3,\"4,25\"\n",
                            {{"file_type", "csv"}, {"separator", ","}, {"decimal", ","}, {"x_col", 1}, {"y_col", 2}});
    EXPECT_EQ(s.x.values, (V{1.5, 3}));
    EXPECT_EQ(s.y.values, (V{2, 4.25}));
}

TEST_F(TextLoad, RegularExpressionSeparatorsAreUnicodeAware) {
    // Ideographic space, no-break space and a full-width semicolon between the fields.
    const Spectrum s = load("  1\u30002  \n3\u00A0\u00A04\n5 \uFF1B 6\n", {{"separator", "[\\p{Zs};\uFF1B]+"}});
    EXPECT_EQ(s.x.values, (V{1, 3, 5}));
    EXPECT_EQ(s.y.values, (V{2, 4, 6}));
    const Spectrum bars = load("1|2\n3;4\n", {{"separator", "[;|]"}});
    EXPECT_EQ(bars.x.values, (V{1, 3}));
    EXPECT_EQ(bars.y.values, (V{2, 4}));
    // The pattern is broken on purpose: it must end as a varelix::Error that quotes it, not as an
    // exception of another type, which error_of would let through.
    EXPECT_NE(failure("1 2\n", {{"separator", "(["}}).find("invalid regular expression '(['"), std::string::npos);
}

TEST_F(TextLoad, CommentsEmptyLinesAndHeader) {
    const Spectrum s = load("# exported\n\n  \nWave Int # names\n1 2 # first\n#3 4\n\n5 6\n",
                            {{"comment", "#"}, {"header", 0}});
    EXPECT_EQ(s.x.values, (V{1, 5}));
    EXPECT_EQ(s.y.values, (V{2, 6}));
    // The text "2": the third remaining line is the header, it and those above are dropped.
    const Spectrum h = load("a\nb\n\nc d\n7 8\n", {{"header", "2"}});
    EXPECT_EQ(h.x.values, (V{7}));
    // "None" in any case means no header.
    const Spectrum none = load("7 8\n", {{"header", " None "}});
    EXPECT_EQ(none.x.values, (V{7}));
    // The index starts at 0, so with two lines the last valid header is 1.
    EXPECT_EQ(failure("a\nb\n", {{"header", 2}}),
              "Could not load file s.txt using profile 'P': header line 2 does not exist: only 2 lines are left after "
              "skipping");
    // A header and nothing after it: an empty spectrum.
    EXPECT_TRUE(load("X Y\n", {{"header", 0}}).empty());
}

TEST_F(TextLoad, FieldCountIsSetByTheFirstLine) {
    EXPECT_EQ(failure("skip me\n1 2\n3 4\n", {{"skip_rows", 1}, {"y_col", 2}}),
              "Could not load file s.txt using profile 'P': column y_col = 2 does not exist: line 2 has 2 fields");
    // Fewer fields later: missing values; more fields: read, the extras ignored.
    const Spectrum s = load("1,2,3\n4,5\n6\n7,8,9,10\n", {{"separator", ","}, {"x_col", 0}, {"y_col", 2}});
    EXPECT_EQ(s.x.values, (V{1, 7}));
    EXPECT_EQ(s.y.values, (V{3, 9}));
}

TEST_F(TextLoad, TextCellsAreReportedWithLineAndColumn) {
    EXPECT_EQ(failure("1 2\n\n3 4\n5 abc\n", {}, "bad.txt"),
              "Could not load file bad.txt using profile 'P': line 4, field y_col = 1: 'abc' is not a number");
    // A comma is not taken as a thousands mark; the cell is refused rather than read as 1000 or 1.
    EXPECT_EQ(failure("1 2\n1,000 4\n", {}, "bad.txt"),
              "Could not load file bad.txt using profile 'P': line 2, field x_col = 0: '1,000' is not a number");
    const std::string long_cell(5000, 'q');
    // A cell of 5000 characters must be cut when it is quoted, with "..." marking the cut, so that
    // the message stays short.
    const std::string msg = failure("1 " + long_cell + "\n", {});
    EXPECT_LT(msg.size(), 200u);
    EXPECT_NE(msg.find("...' is not a number"), std::string::npos);
}

TEST_F(TextLoad, LineEndsEncodingsAndSpecialNumbers) {
    // The next three loads hold the same kind of data with CR LF, with CR alone and without a
    // final line end; the last line must be read in each case.
    EXPECT_EQ(load("1 2\r\n3 4\r\n", {}).y.values, (V{2, 4}));
    EXPECT_EQ(load("1 2\r3 4\r", {}).y.values, (V{2, 4}));
    EXPECT_EQ(load("1 2\n3 4", {}).y.values, (V{2, 4}));
    // "ansi" is Windows-1252: the micro sign in the header decodes, the numbers read.
    const Spectrum a = load("Shift/\xB5m\tI\n1\t2\n", {{"encoding", "ansi"}, {"header", 0}, {"separator", "\t"}});
    EXPECT_EQ(a.y.values, (V{2}));
    // The length 10 is needed because the text contains zero bytes: two for the byte order mark
    // and two for each of the four characters. The literal is split so that \xFE does not swallow
    // the 1 and \0 does not join the 2 into an octal escape.
    const Spectrum u16 = load(std::string("\xFF\xFE" "1\0 \0" "2\0\n\0", 10), {{"encoding", "utf-16"}});
    EXPECT_EQ(u16.x.values, (V{1}));
    EXPECT_EQ(u16.y.values, (V{2}));
    // Infinity is a value, not a missing one, so these rows stay. A number too large for a double,
    // such as 1e999, becomes infinity instead of an error.
    const Spectrum inf = load("inf 1\n-Infinity 2\n1e999 3\n", {});
    EXPECT_TRUE(std::isinf(inf.x[0]) && inf.x[0] > 0);
    EXPECT_TRUE(std::isinf(inf.x[1]) && inf.x[1] < 0);
    EXPECT_TRUE(std::isinf(inf.x[2]));
    EXPECT_EQ(load("1 2\n", {{"encoding", "UTF-8"}}).y.values, (V{2}));
    // FF cannot occur in UTF-8, and with no encoding named the file is refused instead of having
    // the byte replaced.
    EXPECT_EQ(failure("1 \xFF\n", {}).rfind("Could not load file s.txt using profile 'P': cannot decode", 0), 0u);
}

TEST_F(TextLoad, SeparatorFoundFromTheFileWhenNull) {
    EXPECT_EQ(varelix::detect_separator("1\t2\n3\t4\n", {}), "\t");
    varelix::DelimitedOptions comma_decimal;
    comma_decimal.decimal = ",";
    // Once the comma is the decimal mark it cannot be the separator as well, even though it occurs
    // more often here than the semicolon.
    EXPECT_EQ(varelix::detect_separator("1,5;2,5\n3,5;4\n", comma_decimal), ";");
    EXPECT_EQ(varelix::detect_separator("1,5 2,5\n3,5 4,25\n", comma_decimal), "\\s+");
    EXPECT_EQ(varelix::detect_separator("1,2\n3,4\n", {}), ",");
    EXPECT_EQ(varelix::detect_separator("1 2\n3 4\n", {}), "\\s+");
    // The header line is not looked at.
    varelix::DelimitedOptions with_header;
    with_header.header = 0;
    // Judged by the first line the answer would be ";", but the data lines are split by commas.
    EXPECT_EQ(varelix::detect_separator("x;y;z\n1,2\n3,4\n", with_header), ",");

    // The null separator brings in the detection tested above, with the profile's decimal mark and
    // header taken into account.
    const Spectrum s = load("X;Y\n1,5;2,5\n3;4\n", {{"separator", nullptr}, {"decimal", ","}, {"header", 0}});
    EXPECT_EQ(s.x.values, (V{1.5, 3}));
    EXPECT_EQ(s.y.values, (V{2.5, 4}));
    EXPECT_EQ(load("1 2\n", {{"separator", ""}}).y.values, (V{2}));
}

TEST_F(TextLoad, EmptyFilesAndLongLines) {
    EXPECT_EQ(failure("", {}), "Could not load file s.txt using profile 'P': the file holds no lines to read");
    // Skipping past the end is reported in the same way as an empty file.
    EXPECT_EQ(failure("1 2\n", {{"skip_rows", 5}}),
              "Could not load file s.txt using profile 'P': the file holds no lines to read");
    // A line of a few megabytes with many fields: read without trouble in every splitter.
    std::string wide = "1";
    // Each line ends up with 400001 fields, of which the loads below use just the first two.
    for (int i = 0; i < 400000; ++i) wide += " 2.5";
    wide += "\n3";
    for (int i = 0; i < 400000; ++i) wide += " 4.5";
    wide += "\n";
    // The three loads use the default separator, a single blank and a regular expression, and must
    // agree on the same text.
    EXPECT_EQ(load(wide, {}).y.values, (V{2.5, 4.5}));
    EXPECT_EQ(load(wide, {{"separator", " "}}).y.values, (V{2.5, 4.5}));
    EXPECT_EQ(load(wide, {{"separator", " +"}}).y.values, (V{2.5, 4.5}));
}

TEST_F(TextLoad, RegexSplitsAtEmptyMatchesLikeOtherTools) {
    // "x*" matches empty text between the characters: the fields of "1x2" are "", "1", "", "2", "".
    varelix::DelimitedOptions o;
    o.separator = "x*";
    // The digits are fields 1 and 3; fields 0, 2 and 4 are empty text. A splitter that passed over
    // empty matches would leave fewer fields and these columns would not exist.
    o.x_col = 1;
    o.y_col = 3;
    const Spectrum s = varelix::read_delimited("1x2\n", o);
    EXPECT_EQ(s.x.values, (V{1}));
    EXPECT_EQ(s.y.values, (V{2}));
}

TEST(CellValues, NumbersConvertExactlyAndTellIntegers) {
    using varelix::CellKind;
    using varelix::parse_cell;
    // Every printed form must read back to what the general conversion gives, bit for bit,
    // whichever path the reader takes for it.
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 30);
    // Magnitudes reach at most 1e30, so the longest %f form has a sign, 31 digits, a point, 18
    // decimals and the final zero: 52 bytes.
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        const double v = mant(gen) * std::pow(10.0, expo(gen));
        // Precisions run from 1 to 18, past the 17 significant digits that identify a double, so
        // long digit strings are covered too. For example, i = 4 prints with %.*f and 5 decimals.
        const int prec = 1 + i % 18;
        const char* forms[] = {"%.*g", "%.*f", "%.*e"};
        std::snprintf(buf, sizeof buf, forms[i % 3], prec, v);
        // The reference is the conversion of the printed text, not v itself, because a short
        // precision has already rounded v. The comparison below is exact, without a tolerance.
        double expected = 0;
        std::from_chars(buf, buf + std::strlen(buf), expected);
        const auto c = parse_cell(buf, ".");
        ASSERT_EQ(c.kind, CellKind::Number) << buf;
        ASSERT_EQ(c.value, expected) << buf;
    }
    // The value and integer members are compared for Number cases; for the other kinds they are
    // fillers.
    struct Case {
        const char* text;
        CellKind kind;
        double value;
        bool integer;
    };
    // The integer flag describes the writing: 9007199254740993 has it although the double rounds
    // to ...992, while the 20-digit number, beyond a signed 64-bit integer, does not. Missing
    // words are not matched in any case whatever: "NAN" is missing, but "na" is text.
    const Case cases[] = {
        {" 100 ", CellKind::Number, 100, true},   {"+7", CellKind::Number, 7, true},
        {"-0", CellKind::Number, 0, true},        {"100.0", CellKind::Number, 100, false},
        {"1.", CellKind::Number, 1, false},       {".5", CellKind::Number, 0.5, false},
        {"1e3", CellKind::Number, 1000, false},   {"12345678901234567890", CellKind::Number, 12345678901234567890.0, false},
        {"-9223372036854775", CellKind::Number, -9223372036854775.0, true}, {"0.1", CellKind::Number, 0.1, false},    {"9007199254740993", CellKind::Number, 9007199254740992.0, true},
        {"1e-400", CellKind::Number, 0, false},   {"", CellKind::Missing, 0, false},
        {" n/a ", CellKind::Missing, 0, false},   {"-1.#IND", CellKind::Missing, 0, false},
        {"NAN", CellKind::Missing, 0, false},     {"1e", CellKind::NotNumber, 0, false},
        {"+-1", CellKind::NotNumber, 0, false},   {"0x10", CellKind::NotNumber, 0, false},
        {"1_000", CellKind::NotNumber, 0, false}, {"--1", CellKind::NotNumber, 0, false},
        {"na", CellKind::NotNumber, 0, false},    {".", CellKind::NotNumber, 0, false},
    };
    for (const auto& c : cases) {
        const auto r = parse_cell(c.text, ".");
        EXPECT_EQ(r.kind, c.kind) << c.text;
        if (c.kind == CellKind::Number) {
            EXPECT_EQ(r.value, c.value) << c.text;
            EXPECT_EQ(r.integer, c.integer) << c.text;
        }
    }
    // Beyond the double range: where the first significant digit stands decides, as for strtod.
    for (const auto& [text, want] : std::vector<std::pair<std::string, double>>{
             {"1" + std::string(500, '0') + "e-10", HUGE_VAL},
             {"-1" + std::string(400, '0'), -HUGE_VAL},
             {"0." + std::string(400, '0') + "1e+5", 0.0},
             {"0." + std::string(400, '0') + "1e+100", 1e-301},
             {"-0.0001e-99999999999999999999", -0.0},
             {"123e+99999999999999999999", HUGE_VAL}}) {
        // Powers of ten show what is wanted: 1 with 500 zeros and e-10 is 1e490, which overflows.
        // A 1 after 400 zeros is 1e-401, so e+5 gives 1e-396, which underflows to 0, while e+100
        // gives the ordinary 1e-301. The 20-digit exponents do not fit a 64-bit integer and must
        // not wrap round.
        const auto r = parse_cell(text, ".");
        EXPECT_EQ(r.kind, CellKind::Number) << text;
        EXPECT_EQ(r.value, want) << text;
        EXPECT_EQ(r.value, std::strtod(text.c_str(), nullptr)) << text;
        // -0.0 equals 0.0 in the comparisons above, so the sign needs its own check.
        EXPECT_EQ(std::signbit(r.value), std::signbit(want)) << text;
    }
    EXPECT_EQ(parse_cell("-2,5", ",").value, -2.5);
    // One decimal mark is allowed; a second one makes the cell text.
    EXPECT_EQ(parse_cell("1,5,5", ",").kind, CellKind::NotNumber);
    EXPECT_EQ(parse_cell("2\u066B5", "\u066B").value, 2.5);  // the Arabic decimal separator
}
