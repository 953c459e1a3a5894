// The ordered JSON value, its reader and its writers. Golden texts are what Python's
// json.dumps writes for the same data (indent=4/2, ensure_ascii True/False, default separators).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "support/core/test_support.h"

using varelix::Error;
using varelix::Json;
using varelix::JsonParseOptions;
using varelix::JsonWriteOptions;
using varelix::parse_json;
using varelix::write_json;

namespace {

// Only Error is caught, so an exception of another type escapes and fails the running test. A text
// the parser accepts runs past the try block and returns no message, which then fails the
// comparison in the calling test.
std::string error_of(std::string_view text) {
    try {
        parse_json(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// A document with every kind of value: escapes, non-ASCII and a non-BMP character, every
// number form, non-finite tokens, empty containers and nesting.
const std::string kMixedIndent4 = R"json({
    "name": "Raman \u00e9\u20ac \ud834\udd1e",
    "esc": "q\"b\\n\nr\rt\tb\bf\f\u0001\u007f/",
    "int": 14,
    "neg": -3,
    "dbl": 135.0,
    "small": 1e-05,
    "big": 1.5e+16,
    "negzero": -0.0,
    "nan": NaN,
    "inf": Infinity,
    "ninf": -Infinity,
    "none": null,
    "yes": true,
    "no": false,
    "empty_list": [],
    "empty_obj": {},
    "nested": [
        [
            1,
            2.5
        ],
        {
            "k": []
        }
    ]
})json";

const std::string kMixedIndent2Utf8 = R"json({
  "name": "Raman é€ 𝄞",
  "esc": "q\"b\\n\nr\rt\tb\bf\f\u0001)json" "\x7f" R"json(/",
  "int": 14,
  "neg": -3,
  "dbl": 135.0,
  "small": 1e-05,
  "big": 1.5e+16,
  "negzero": -0.0,
  "nan": NaN,
  "inf": Infinity,
  "ninf": -Infinity,
  "none": null,
  "yes": true,
  "no": false,
  "empty_list": [],
  "empty_obj": {},
  "nested": [
    [
      1,
      2.5
    ],
    {
      "k": []
    }
  ]
})json";

// The four pieces join without anything between them, so the space before the closing delimiter of
// the first three is the one that follows the comma in the output. Trimming it would break the
// exact comparison.
const std::string kMixedCompact =
    R"json({"name": "Raman \u00e9\u20ac \ud834\udd1e", "esc": "q\"b\\n\nr\rt\tb\bf\f\u0001\u007f/", )json"
    R"json("int": 14, "neg": -3, "dbl": 135.0, "small": 1e-05, "big": 1.5e+16, "negzero": -0.0, )json"
    R"json("nan": NaN, "inf": Infinity, "ninf": -Infinity, "none": null, "yes": true, "no": false, )json"
    R"json("empty_list": [], "empty_obj": {}, "nested": [[1, 2.5], {"k": []}]})json";

}  // namespace

TEST(Json, UserLoaderFileForm) {
    Json doc = Json::object();
    doc.set("file_type", "txt");
    // The value is three characters: backslash, s, plus. The writer doubles the backslash, and the
    // C++ literal in the expected text doubles it again, which is why four backslashes stand
    // there.
    doc.set("separator", "\\s+");
    doc.set("skip_rows", 40);
    doc.set("usecols", Json(Json::Array{Json(0), Json(1)}));
    doc.set("encoding", "ansi");

    const std::string want =
        "{\n"
        "    \"file_type\": \"txt\",\n"
        "    \"separator\": \"\\\\s+\",\n"
        "    \"skip_rows\": 40,\n"
        "    \"usecols\": [\n"
        "        0,\n"
        "        1\n"
        "    ],\n"
        "    \"encoding\": \"ansi\"\n"
        "}";
    // Empty options give four spaces of indent, plain line feeds and no line break after the last
    // brace. Members come out in the order of the set calls, and a list of plain numbers still
    // takes one line per item.
    EXPECT_EQ(write_json(doc, {}), want);

    JsonWriteOptions crlf;
    crlf.line_end = "\r\n";
    // The expected CRLF text is derived from the LF one, so the two can't drift apart. Every '\n'
    // in it is a line break of the layout, since no value contains one.
    std::string want_crlf;
    for (char c : want) {
        if (c == '\n') want_crlf += '\r';
        want_crlf += c;
    }
    EXPECT_EQ(write_json(doc, crlf), want_crlf);
    EXPECT_EQ(parse_json(want), doc);
}

TEST(Json, MixedDocumentReadAndWrittenExactly) {
    const Json doc = parse_json(kMixedIndent4);

    const std::vector<std::string> keys = {"name", "esc", "int", "neg", "dbl", "small", "big", "negzero", "nan",
                                           "inf", "ninf", "none", "yes", "no", "empty_list", "empty_obj", "nested"};
    // This must stop the test on a mismatch, because the loop below indexes the members by
    // position and would run past the end of a shorter object.
    ASSERT_EQ(doc.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(doc.as_object()[i].first, keys[i]);

    // Strings are held as UTF-8: U+00E9 is C3 A9 and U+20AC is E2 82 AC. The surrogate pair D834
    // DD1E combines to 0x10000 + (0x34 << 10) + 0x11E = U+1D11E, stored as the four bytes F0 9D 84
    // 9E.
    EXPECT_EQ(doc.find("name")->as_string(), "Raman \xC3\xA9\xE2\x82\xAC \xF0\x9D\x84\x9E");
    EXPECT_EQ(doc.find("esc")->as_string(), "q\"b\\n\nr\rt\tb\bf\f\x01\x7f/");
    EXPECT_TRUE(doc.find("int")->is_int());
    EXPECT_TRUE(doc.find("dbl")->is_double());
    EXPECT_EQ(doc.find("dbl")->as_double(), 135.0);
    // A plain comparison can't see a lost sign, as -0.0 equals 0.0; signbit can. NaN needs isnan
    // for a similar reason: it is unequal even to itself.
    EXPECT_TRUE(std::signbit(doc.find("negzero")->as_double()));
    EXPECT_TRUE(std::isnan(doc.find("nan")->as_double()));
    EXPECT_EQ(doc.find("ninf")->as_double(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(doc.find("nested")->as_array()[0].as_array()[0].is_int());

    EXPECT_EQ(write_json(doc, {}), kMixedIndent4);
    // The options are filled by position: indent, ASCII-only output, line end. Reordering the
    // fields of JsonWriteOptions would change what these calls mean.
    EXPECT_EQ(write_json(doc, {2, false, "\n"}), kMixedIndent2Utf8);
    EXPECT_EQ(varelix::write_json_compact(doc), kMixedCompact);

    // Every written form reads back to the same value.
    EXPECT_EQ(parse_json(write_json(doc, {2, false, "\n"})), doc);
    // The round trips can compare equal although doc holds a NaN, because Json equality treats two
    // NaN values as the same; NumbersKeepIntOrDouble checks that rule directly.
    EXPECT_EQ(parse_json(varelix::write_json_compact(doc)), doc);
}

TEST(Json, ScalarsAtTopLevelAndEmptyContainers) {
    EXPECT_EQ(write_json(Json::array(), {}), "[]");
    EXPECT_EQ(write_json(Json::object(), {}), "{}");
    EXPECT_EQ(write_json(Json(), {}), "null");
    EXPECT_EQ(write_json(Json(0.1), {}), "0.1");
    // The outer list has an item and is spread over lines, while the empty list inside it stays
    // "[]" on its own line.
    EXPECT_EQ(write_json(Json(Json::Array{Json(Json::Array{})}), {}), "[\n    []\n]");
}

TEST(Json, NumbersKeepIntOrDouble) {
    struct Case {
        const char* text;
        Json want;
    };
    // Equality tells integers from doubles, so each row checks the kind as well as the value. "-0"
    // is an integer and loses its sign. 9223372036854775807 is the last value that fits 64 signed
    // bits; one more becomes a double. -9223372036854775809 rounds to -2^63 but still has to be a
    // double, not the int64 minimum. 1e-400 underflows to 0.0.
    const std::vector<Case> cases = {
        {"14", Json(14)},
        {"-0", Json(0)},
        {"1.0", Json(1.0)},
        {"1e2", Json(100.0)},
        {"-2E-3", Json(-0.002)},
        {"9223372036854775807", Json(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", Json(9223372036854775808.0)},
        {"18446744073709551616", Json(18446744073709551616.0)},
        {"-9223372036854775809", Json(-9223372036854775809.0)},
        {"0.1", Json(0.1)},
        {"1e-400", Json(0.0)},
        {"-Infinity", Json(-std::numeric_limits<double>::infinity())},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_json(c.text), c.want) << c.text;
    // The table above depends on this: were 1 and 1.0 equal, a reader that mixed up the two kinds
    // would still pass.
    EXPECT_NE(Json(1), Json(1.0));
    EXPECT_EQ(Json(std::nan("")), Json(std::nan("")));
}

TEST(Json, BigNumbersAsAReaderThatKeepsBigIntegers) {
    const JsonParseOptions big{.big_numbers = true};
    // The first two items don't fit 64 bits and keep their digits, 14 stays an ordinary integer,
    // and the numbers beyond the double range become infinities instead of the error that default
    // options give for 1e400.
    const Json v = parse_json("[123456789012345678901234567890, -9223372036854775809, 14, 1e400, -1e999, 1e-400]", big);
    EXPECT_EQ(v, Json(Json::Array{Json::big_int("123456789012345678901234567890"), Json::big_int("-9223372036854775809"),
                                  Json(14), Json(std::numeric_limits<double>::infinity()),
                                  Json(-std::numeric_limits<double>::infinity()), Json(0.0)}));
    EXPECT_TRUE(v.as_array()[0].is_number());
    // Reading a big integer as a double rounds it to the nearest one, reading it as an int throws,
    // and writing it gives back all 30 digits.
    EXPECT_EQ(v.as_array()[0].as_double(), 1.2345678901234568e29);
    EXPECT_THROW(v.as_array()[0].as_int(), Error);
    EXPECT_EQ(write_json(v.as_array()[0], {}), "123456789012345678901234567890");
    // Texts are left alone, and a message still points into the text as it was given.
    EXPECT_EQ(parse_json(R"({"1e400": "x\"1e400"})", big), parse_json(R"({"1e400": "x\"1e400"})"));
    try {
        // Counting from 0, the bracket is at 0, the two numbers start at 1 and 8, and x is at 15.
        // Columns count from 1, hence 16. Handling the two oversized numbers must not shift that
        // position.
        parse_json("[1e400, 1e400, x]", big);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("invalid JSON at offset 15 (line 1, column 16): ", 0), 0u) << e.what();
    }
}

TEST(Json, DuplicateKeyKeepsLastValueAtFirstPosition) {
    const Json small = parse_json(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small.as_object()[0].first, "a");
    EXPECT_EQ(small.as_object()[0].second, Json(3));

    // Large objects take another lookup path; the rule is the same.
    std::string text = "{";
    // Each round leaves a trailing comma and space for the next member, and the two duplicates
    // close the object. 42 members are read and 40 remain, with k5 and k30 at their old indexes
    // and k39 still last.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k5\": \"again\", \"k30\": null}";
    const Json big = parse_json(text);
    ASSERT_EQ(big.size(), 40u);
    EXPECT_EQ(big.as_object()[5].second, Json("again"));
    EXPECT_TRUE(big.as_object()[30].second.is_null());
    EXPECT_EQ(big.as_object()[39].first, "k39");
}

TEST(Json, MalformedInputGivesClearError) {
    // The offset is the byte where the colon was expected: brace 0, the quoted name 1 to 3, space
    // 4, digit 5.
    EXPECT_EQ(error_of(R"({"a" 1})"),
              "invalid JSON at offset 5 (line 1, column 6): Missing a colon after a name of object member");
    EXPECT_EQ(error_of("[1,\n 2,\n]"), "invalid JSON at offset 8 (line 3, column 1): Invalid value");
    EXPECT_EQ(error_of("[1e400]"), "invalid JSON at offset 1 (line 1, column 2): Number too big to be stored in double");

    // The list covers cut-off input, trailing content, a byte that isn't UTF-8, a raw control
    // character in a string, comments and misspelled tokens. "nan" is refused although "NaN" is
    // read. The check looks only at the start of the message, so the reason given may vary.
    for (std::string_view bad : {"", "   ", "{", "[1,]", "tru", "[1] 2", "\"\xff\"", "'a'", "nan", "{1: 2}",
                                 "[\"a\x01\"]", "// c\n1", "[Infinit]"}) {
        const std::string msg = error_of(bad);
        EXPECT_EQ(msg.rfind("invalid JSON at offset ", 0), 0u) << '"' << bad << "\" gave \"" << msg << '"';
    }
}

TEST(Json, NestingDepthIsLimited) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parse_json(nested(512)));
    EXPECT_NE(error_of(nested(513)).find("nesting deeper than 512 levels"), std::string::npos);
    // Hostile input far beyond the limit fails the same way instead of exhausting the stack.
    EXPECT_NE(error_of(std::string(1000000, '[')).find("nesting deeper than 512 levels"), std::string::npos);
    // The insertion gives {"a":{{{ and so on. The third brace stands where a member name belongs,
    // so the check asks only for "invalid JSON", not for the depth message.
    EXPECT_NE(error_of(std::string(100000, '{').insert(1, "\"a\":")).find("invalid JSON"), std::string::npos);
}

TEST(Json, AccessorsAndEditing) {
    Json doc = parse_json(R"({"title": "x", "size": 14, "w": 2.5, "list": [1]})");
    // Runs f and returns the text of the Error it throws. The text is copied into a string because
    // what() points into an exception that ends with the handler.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { doc.find("title")->as_double(); }), "expected a number, got text");
    EXPECT_EQ(message([&] { doc.find("size")->as_string(); }), "expected text, got a number");
    EXPECT_EQ(message([&] { doc.find("list")->as_object(); }), "expected an object, got a list");
    EXPECT_EQ(message([&] { doc.find("w")->as_int(); }), "expected a whole number, got 2.5");
    EXPECT_EQ(message([&] { doc.as_array(); }), "expected a list, got an object");
    EXPECT_EQ(message([&] { Json().as_bool(); }), "expected true or false, got null");
    EXPECT_EQ(doc.find("size")->as_double(), 14.0);
    // A double converts to an integer when it is whole, so 14.0 gives 14 where 2.5 above is
    // refused.
    EXPECT_EQ(Json(14.0).as_int(), 14);
    // A missing key and a value that isn't an object both give a null pointer, so a caller must
    // test the result before using it unless the key is known to exist.
    EXPECT_EQ(doc.find("missing"), nullptr);
    EXPECT_EQ(Json(3).find("x"), nullptr);
    EXPECT_EQ(Json(3).size(), 0u);

    doc.set("size", 16);              // in place
    doc.set("new", nullptr);          // appended
    // find returns a pointer into doc, so the push changes the document itself, as the compact
    // text below shows.
    doc.find("list")->push_back(Json("two"));
    EXPECT_EQ(varelix::write_json_compact(doc),
              R"({"title": "x", "size": 16, "w": 2.5, "list": [1, "two"], "new": null})");
    EXPECT_THROW(doc.push_back(Json(1)), Error);
}

TEST(Json, ReadFileSkipsBomAndNamesThePath) {
    varelix::test::TempDir dir;
    const auto path = dir / "plot_config.json";
    varelix::test::write_bytes(path, "\xEF\xBB\xBF{\"a\": [1, 2.0]}");
    EXPECT_EQ(varelix::read_json_file(path), parse_json(R"({"a": [1, 2.0]})"));

    // The same file is overwritten with a value missing after the colon. The closing brace is byte
    // 6, and the file reader puts the path in front of the parser's message.
    varelix::test::write_bytes(path, "{\"a\": }");
    try {
        varelix::read_json_file(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ": invalid JSON at offset 6 (line 1, column 7): Invalid value");
    }
    try {
        varelix::read_json_file(dir / "missing.json");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "No such file: " + (dir / "missing.json").string());
    }
}
