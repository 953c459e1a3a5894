// The plot configuration editor without its window: the text a field starts with, the value a
// typed text is stored as, the file read for editing and the exact file written back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/platform.h"
#include "core/config/plot_config_edit.h"
#include "support/core/test_support.h"

using namespace varelix;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

// Strings appear without quotes, while lists and objects appear as JSON with their inner strings
// quoted and escaped. Null and the empty string both give an empty field, so the text alone cannot
// tell them apart.
TEST(PlotConfigEdit, FieldTextOfEachValueKind) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Numbers keep the form that tells their kind, so 1.0 does not shrink to 1, and -0.0 keeps its
    // sign. Booleans alone are spelled in another way than JSON does it.
    const Case cases[] = {
        {"null", ""},
        {"true", "True"},
        {"false", "False"},
        {"14", "14"},
        {"0.5", "0.5"},
        {"1.0", "1.0"},
        {"1e-05", "1e-05"},
        {"-0.0", "-0.0"},
        {"NaN", "NaN"},  // written so that Apply reads the same number back
        {"-Infinity", "-Infinity"},
        {"\"Raman shift (cm$^{-1}$)\"", "Raman shift (cm$^{-1}$)"},
        {"\"caf\\u00e9\"", "caf\xc3\xa9"},  // a text is shown as it is
        {"\"\"", ""},
        {"[1, 2.5, \"a\", null, true]", "[1, 2.5, \"a\", null, true]"},
        {"{\"k\": \"\\u00e9\", \"n\": {\"m\": []}}", "{\"k\": \"\\u00e9\", \"n\": {\"m\": []}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(plot_config_value_text(parse_json(c.json)), c.text) << c.json;
}

TEST(PlotConfigEdit, TypedTextIsJsonWhenItReadsAsJsonElseText) {
    struct Case {
        const char* typed;
        const char* stored;  // as JSON
    };
    // Blanks are trimmed first, and nothing left means null. What remains is tried as JSON, and if
    // that fails the trimmed text is stored as a string. So 42 becomes a number, "quoted" loses
    // its quotes, and the unclosed [1, 2 stays text. Case counts: NaN is a number, nan is a
    // string.
    const Case cases[] = {
        {"", "null"},
        {" \t ", "null"},
        {"\xc2\xa0\xe3\x80\x80", "null"},  // no-break and ideographic spaces are blanks too
        {"42", "42"},
        {" 0 ", "0"},
        {"1.0", "1.0"},
        {"-2.5e3", "-2500.0"},
        {"true", "true"},
        {"True", "\"True\""},  // not JSON: kept as text, which the plot reads as switched on
        {"False", "\"False\""},
        {"null", "null"},
        {"None", "\"None\""},
        {"\"quoted\"", "\"quoted\""},
        {"[1, 2]", "[1, 2]"},
        {"{\"a\": 1}", "{\"a\": 1}"},
        {"NaN", "NaN"},
        {"-Infinity", "-Infinity"},
        {"nan", "\"nan\""},
        {"Raman shift (cm$^{-1}$)", "\"Raman shift (cm$^{-1}$)\""},
        {"  blue  ", "\"blue\""},
        {"[1, 2", "\"[1, 2\""},
        {"caf\xc3\xa9", "\"caf\\u00e9\""},
    };
    for (const auto& c : cases) {
        // Both sides are compared as parsed values, so the stored column may use any JSON spelling
        // of the same value.
        EXPECT_EQ(plot_config_value_from_text(c.typed), parse_json(c.stored)) << c.typed;
    }
}

TEST(PlotConfigEdit, ShownTextsReadBackToTheSameValuesExceptSwitches) {
    // The J in the delimiter is needed because the axis label contains a closing bracket followed
    // by a quote, which would end a plain raw string.
    const Json config = parse_json(R"J({"a": null, "b": 14, "c": 0.5, "d": [1, {"x": "\u00e9"}], "e": NaN,
                                       "f": "Raman shift (cm$^{-1}$)", "g": true})J");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [k, v] : config.as_object()) fields.emplace_back(k, plot_config_value_text(v));
    Json expected = config;
    // True is shown as the word True, which is not JSON, so it comes back as a string. It is the
    // one field that changes; the NaN in e must compare equal to itself here, unlike a plain
    // double.
    expected.set("g", "True");
    EXPECT_EQ(plot_config_from_texts(fields), expected);
}

TEST(PlotConfigEdit, ReadingTakesNoneAsNullAndRefusesWhatIsNotAnObject) {
    TempDir dir;
    // The whole value has to be the word none, with blanks and case ignored. A label that merely
    // begins with it is kept.
    write_bytes(dir / "p.json", R"({"Plot title": " NoNe ", "Label": "none of these", "Size": 14})");
    EXPECT_EQ(read_plot_config_for_edit(dir / "p.json"),
              parse_json(R"({"Plot title": null, "Label": "none of these", "Size": 14})"));

    write_bytes(dir / "list.json", "[1, 2]");
    // Written out with try and catch to check the message, which starts with the path; FAIL covers
    // the case that nothing is thrown.
    try {
        read_plot_config_for_edit(dir / "list.json");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "list.json").string() + " does not hold a JSON object.");
    }
    // Broken JSON and an absent file both surface as Error, so a caller needs one handler for
    // them.
    write_bytes(dir / "broken.json", "{\"a\": ");
    EXPECT_THROW(read_plot_config_for_edit(dir / "broken.json"), Error);
    EXPECT_THROW(read_plot_config_for_edit(dir / "absent.json"), Error);
}

TEST(PlotConfigEdit, FileFormIsIndentedEscapedAndEndsAtTheBrace) {
    const Json config = parse_json(R"({"Plot title": null, "Raw spectrum color": "blue", "Axis label size": 14,
                                       "Offset": 0.5, "Label": "\u00e9", "List": [1, "x"], "Empty": {}, "Bad": NaN})");
    // Built from the platform's line end. Each level is indented by four spaces, an empty object
    // stays on one line, characters outside ASCII are escaped, and NaN is written bare. No line
    // end follows the last brace.
    const std::string nl = kLineEnd;
    const std::string expected = "{" + nl + "    \"Plot title\": null," + nl + "    \"Raw spectrum color\": \"blue\"," +
                                 nl + "    \"Axis label size\": 14," + nl + "    \"Offset\": 0.5," + nl +
                                 "    \"Label\": \"\\u00e9\"," + nl + "    \"List\": [" + nl + "        1," + nl +
                                 "        \"x\"" + nl + "    ]," + nl + "    \"Empty\": {}," + nl +
                                 "    \"Bad\": NaN" + nl + "}";
    EXPECT_EQ(plot_config_file_text(config), expected);

    TempDir dir;
    write_plot_config(dir / "plot_config.json", config);
    // Read as raw bytes, so a line end translated a second time during writing would show up.
    EXPECT_EQ(read_bytes(dir / "plot_config.json"), expected);
    // A failed write throws and leaves nothing behind.
    EXPECT_THROW(write_plot_config(dir / "absent" / "plot_config.json", config), Error);
    // The missing parent folder must not be created by the attempt either.
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// As a reader that keeps big integers: a whole number beyond int64 keeps every digit through
// Apply, the file and the next opening; a number beyond the double range is infinite.
TEST(PlotConfigEdit, BigIntegersKeepTheirDigitsAndHugeNumbersAreInfinite) {
    const double inf = std::numeric_limits<double>::infinity();
    // The largest double is about 1.8e308, so 1e400 overflows to infinity. The last number in the
    // list is 2 to the power 64, one more than an unsigned 64-bit integer holds.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Big", "123456789012345678901234567890"},
        {"Negative", " -98765432109876543210 "},
        {"Huge", "1e400"},
        {"Minus huge", "-1.5E+400"},
        {"List", "[1e400, \"1e400\", 18446744073709551616]"},
        {"Plain", "2.5"},
    };
    const Json config = plot_config_from_texts(fields);
    // The digits are compared as text, since a double would keep only about 17 of them. The blanks
    // around the negative number are gone.
    EXPECT_EQ(config.find("Big")->big_int_digits(), "123456789012345678901234567890");
    EXPECT_EQ(config.find("Negative")->big_int_digits(), "-98765432109876543210");
    EXPECT_EQ(*config.find("Huge"), Json(inf));
    EXPECT_EQ(*config.find("Minus huge"), Json(-inf));
    // The quoted 1e400 stays a string; only the bare one becomes infinite.
    EXPECT_EQ(*config.find("List"), Json(Json::Array{Json(inf), Json("1e400"), Json::big_int("18446744073709551616")}));
    EXPECT_EQ(*config.find("Plain"), Json(2.5));

    TempDir dir;
    write_plot_config(dir / "plot_config.json", config);
    const std::string file = read_bytes(dir / "plot_config.json");
    // The comma in the search text shows that the number ends there, with no digit lost or added
    // and no quotes around it.
    EXPECT_NE(file.find("\"Big\": 123456789012345678901234567890,"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Huge\": Infinity,"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Minus huge\": -Infinity,"), std::string::npos) << file;
    // Infinity is accepted on reading as well, so the file opens to the same values that were
    // saved.
    const Json again = read_plot_config_for_edit(dir / "plot_config.json");
    EXPECT_EQ(again, config);
    EXPECT_EQ(plot_config_value_text(*again.find("Big")), "123456789012345678901234567890");
    EXPECT_EQ(plot_config_value_text(*again.find("List")), "[Infinity, \"1e400\", 18446744073709551616]");
}
