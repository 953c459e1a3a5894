// The model file: exact bytes, round trips and the messages for files that cannot be a model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/platform.h"
#include "core/fit/model_fit.h"
#include "core/model/model_file.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Joins lines with the platform's line end, as the writer does (no final line end).
std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) {
        // The line end goes in front of each further line, and an empty result marks the first
        // one. A list must therefore not begin with an empty string.
        if (!out.empty()) out += kLineEnd;
        out += l;
    }
    return out;
}

// The reference text for one Component, compared byte for byte. Whole numbers carry ".0", each
// side of a bound has its own line, and an infinite side is the bare word Infinity, which strict
// JSON does not know, so other JSON readers may refuse such a file.
const std::string kOneLorentzian = lines({
    "[",
    "  {",
    "    \"model_name\": \"Lorentzian\",",
    "    \"label\": \"Lorentzian\",",
    "    \"params\": {",
    "      \"intensity\": 520.5,",
    "      \"center\": 350.0,",
    "      \"fwhm\": 40.0",
    "    },",
    "    \"bounds\": {",
    "      \"intensity\": [",
    "        0.0,",
    "        Infinity",
    "      ],",
    "      \"center\": [",
    "        300.0,",
    "        400.0",
    "      ],",
    "      \"fwhm\": [",
    "        0.0,",
    "        Infinity",
    "      ]",
    "    }",
    "  }",
    "]",
});

TEST(ModelFile, WritesTheDocumentedForm) {
    const std::vector<double> values = {520.5, 350, 40};
    // These sides are real infinities, not absent ones. They are written as Infinity, while an
    // absent side would become null.
    const std::vector<BoundPair> bounds = {{0.0, kInf}, {300.0, 400.0}, {0.0, kInf}};
    const std::vector<Component> model = {Component::make("Lorentzian", "Lorentzian", values, bounds)};
    EXPECT_EQ(model_to_text(model), kOneLorentzian);
    // An empty model is written as two characters, with no line break between the brackets.
    EXPECT_EQ(model_to_text({}), "[]");

    // Read back, the example gives the same Component and the same bytes.
    const std::vector<Component> back = parse_model_text(kOneLorentzian);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].find_bounds("fwhm")->upper, kInf);
    // Reading and writing again must not change a byte, so saving a model that was merely opened
    // leaves the file as it was.
    EXPECT_EQ(model_to_text(back), kOneLorentzian);
}

TEST(ModelFile, NumbersTokensEscapesAndExtraMembers) {
    // Integers become doubles, non-finite values and null sides stay what they were, non-ASCII
    // text is escaped, unknown members keep their place and their own form.
    const std::string in =
        "[{\"label\": \"Pic \xC3\xA9\xE2\x82\xAC\", \"model_name\": \"Voigt\", \"locks\": {\"sigma\": true},"
        " \"params\": {\"intensity\": 135, \"center\": 1e-05, \"sigma\": NaN, \"gamma\": 1.5e16},"
        " \"bounds\": {\"intensity\": [null, -Infinity], \"center\": [-1, 2]}, \"extra\": 7}, []]";
    // One bad element rejects the whole text, although the Component in front of it is good.
    EXPECT_THROW(parse_model_text(in), Error);  // the trailing [] is not a Component

    // Cuts the last five characters, the comma, the blank, the empty array and the closing
    // bracket, and puts the bracket back.
    const std::string one = in.substr(0, in.size() - 5) + "]";
    // Under "params" and "bounds" 135 becomes 135.0 and 1.5e16 becomes 1.5e+16, while the 7 under
    // "extra" remains an integer because unknown members are written as they came.
    const std::string expected = lines({
        "[",
        "  {",
        "    \"label\": \"Pic \\u00e9\\u20ac\",",
        "    \"model_name\": \"Voigt\",",
        "    \"locks\": {",
        "      \"sigma\": true",
        "    },",
        "    \"params\": {",
        "      \"intensity\": 135.0,",
        "      \"center\": 1e-05,",
        "      \"sigma\": NaN,",
        "      \"gamma\": 1.5e+16",
        "    },",
        "    \"bounds\": {",
        "      \"intensity\": [",
        "        null,",
        "        -Infinity",
        "      ],",
        "      \"center\": [",
        "        -1.0,",
        "        2.0",
        "      ]",
        "    },",
        "    \"extra\": 7",
        "  }",
        "]",
    });
    const std::vector<Component> model = parse_model_text(one);
    ASSERT_EQ(model.size(), 1u);
    // NaN is unequal to itself, so it needs isnan here, and the round trip is compared as text and
    // not as Components.
    EXPECT_TRUE(std::isnan(*model[0].find_param("sigma")));
    // The label is held as UTF-8: C3 A9 is U+00E9 and E2 82 AC is U+20AC. The escapes appear in
    // the written text alone.
    EXPECT_EQ(model[0].label, "Pic \xC3\xA9\xE2\x82\xAC");
    const std::string text = model_to_text(model);
    EXPECT_EQ(text, expected);
    // The first write may change the form of numbers. From then on the text must be stable.
    EXPECT_EQ(model_to_text(parse_model_text(text)), text);
}

TEST(ModelFile, SaveAndLoadRoundTripByteForByte) {
    test::TempDir dir;
    // All sides are explicit infinities, while the slope below has absent sides. Both mean no
    // limit, yet they must come back as what they were, which the checks after loading tell apart.
    const std::vector<BoundPair> open3 = {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}};
    std::vector<Component> model = {
        Component::make("Gaussian", "G1", std::vector<double>{1000.0, 1580.25, 12.5}, open3),
        Component::make("Linear", "background", std::vector<double>{-0.001, 3.0},
                        std::vector<BoundPair>{{std::nullopt, std::nullopt}, {0.0, 10.0}}),
    };
    const auto path = dir / "model.json";
    save_model_file(path, model);
    const std::string first = test::read_bytes(path);
    // Looks for the two sides on neighbouring lines at an indent of eight, with the platform's own
    // line end between them. This also shows that the line ends reach the file unchanged.
    EXPECT_NE(first.find("        -Infinity," + std::string(kLineEnd) + "        Infinity"),
              std::string::npos);
    // The file ends with the closing bracket and no line end.
    EXPECT_NE(first.back(), '\n');

    const std::vector<Component> loaded = load_model_file(path);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded, model);
    EXPECT_EQ(loaded[0].find_bounds("center")->lower, -kInf);
    EXPECT_EQ(loaded[1].find_bounds("slope")->upper, std::nullopt);
    // Saves over the existing file, which must be replaced in full and give the same bytes as the
    // first save.
    save_model_file(path, loaded);
    EXPECT_EQ(test::read_bytes(path), first);

    // A leading byte-order mark is accepted.
    test::write_bytes(dir / "bom.json", "\xEF\xBB\xBF" + kOneLorentzian);
    EXPECT_EQ(load_model_file(dir / "bom.json").size(), 1u);
}

TEST(ModelFile, RejectsWhatCannotBeAModel) {
    struct Case {
        const char* text;
        const char* message;  // exact, or a prefix when it ends with "..."
    };
    // How a Component is named depends on what could be read: its label if it has one, otherwise
    // its shape name, and the number alone when there is neither. In the array ending in 5, the
    // first entry passes with empty params, so the error is about Component 2. A number as a label
    // is accepted, but true is not.
    const Case cases[] = {
        {"[{\"model_name\": \"Lorentzian\",", "The file is not valid JSON: ..."},
        {"", "The file is not valid JSON: ..."},
        {"{\"model_name\": \"Gaussian\"}", "The model file must hold a JSON array of Components."},
        {"[{\"model_name\": \"Linear\", \"params\": {}}, 5]", "Component 2 is not a JSON object."},
        {"[{\"label\": \"A\", \"model_name\": \"Gauss\", \"params\": {}}]",
         "Component 1 (\"A\"): unknown shape name \"Gauss\" in \"model_name\" (known: Gaussian, "
         "Lorentzian, Voigt, Asym_Lorentzian, Fano, Linear, Sigmoid)."},
        {"[{\"label\": \"A\", \"params\": {}}]", "Component 1 (\"A\"): the member \"model_name\" is missing."},
        {"[{\"model_name\": 3, \"params\": {}}]", "Component 1: \"model_name\" must be text."},
        {"[{\"model_name\": \"Fano\", \"label\": \"dip\"}]",
         "Component 1 (\"dip\"): the member \"params\" is missing."},
        {"[{\"model_name\": \"Fano\", \"params\": [1, 2]}]",
         "Component 1 (\"Fano\"): \"params\" must be an object of parameter names and numbers."},
        {"[{\"model_name\": \"Fano\", \"label\": \"dip\", \"params\": {\"q\": \"0.5\"}}]",
         "Component 1 (\"dip\"): \"params\" member \"q\" must be a number."},
        {"[{\"model_name\": \"Fano\", \"params\": {\"q\": null}}]",
         "Component 1 (\"Fano\"): \"params\" member \"q\" must be a number."},
        {"[{\"model_name\": \"Linear\", \"label\": true, \"params\": {}}]",
         "Component 1 (\"Linear\"): \"label\" must be text or a number."},
    };
    for (const Case& c : cases) {
        try {
            parse_model_text(c.text);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Error& e) {
            std::string want = c.message;
            if (want.ends_with("...")) {
                // Drops the three dots and compares the rest as a prefix, because the JSON error
                // continues with details that the table leaves open.
                want.resize(want.size() - 3);
                EXPECT_TRUE(std::string(e.what()).starts_with(want)) << e.what();
            } else {
                EXPECT_EQ(e.what(), want) << c.text;
            }
        }
    }
    // Missing parameters and missing bounds load (drawing counts a missing value as 0).
    EXPECT_EQ(parse_model_text("[{\"model_name\": \"Linear\", \"params\": {}}]").size(), 1u);

    test::TempDir dir;
    // A file that is not there is an error, not an empty model.
    EXPECT_THROW(load_model_file(dir / "absent.json"), Error);
}

// What only the fit needs is not checked on loading: the file loads, keeps what it holds, and
// the fit names the Component and the member it cannot use.
TEST(ModelFile, KeepsWhatOnlyTheFitChecksAndTheFitNamesIt) {
    struct Case {
        const char* component;
        const char* fit_message;
    };
    // Each record has one flaw in its bounds: three sides instead of two, a text as a side, or an
    // array in place of the object. The first also has a text under "note", a name Linear does not
    // have. That loads, whereas the test above refuses a text under "q" of a Fano.
    const Case cases[] = {
        {R"({"model_name": "Linear", "label": 12, "params": {"slope": 1, "note": "flat", "intercept": 0},
             "bounds": {"slope": [0, 1, 2], "intercept": [null, null]}})",
         "Component 1 (\"12\"): \"bounds\" member \"slope\" must be a pair [lower, upper] of numbers or null."},
        {R"({"model_name": "Linear", "label": "bg", "params": {"slope": 1, "intercept": 0},
             "bounds": {"slope": [0, "1"], "intercept": [null, null]}})",
         "Component 1 (\"bg\"): \"bounds\" member \"slope\" must be a pair [lower, upper] of numbers or null."},
        {R"({"model_name": "Linear", "params": {"slope": 1, "intercept": 0}, "bounds": [0, 1]})",
         "Component 1 (\"Linear\"): \"bounds\" must be an object of parameter names and [lower, upper] pairs."},
    };
    // The points lie exactly on a line, so the data give the fit no reason to fail and the error
    // must come from the bounds.
    const std::vector<double> x = {1, 2, 3}, y = {1, 2, 3};
    for (const Case& c : cases) {
        const std::string text = std::string("[") + c.component + "]";
        const std::vector<Component> model = parse_model_text(text);
        ASSERT_EQ(model.size(), 1u) << c.component;
        // Written back, the record holds what the file held, where it held it.
        const Json written = parse_json(model_to_text(model));
        const Json read = parse_json(text);
        // Equal member counts come first. The loop then looks up each member that was read, so
        // together they rule out both lost and added ones.
        ASSERT_EQ(written.as_array()[0].as_object().size(), read.as_array()[0].as_object().size());
        for (const auto& [key, value] : read.as_array()[0].as_object()) {
            const Json& back = *written.as_array()[0].find(key);
            if (key == "params") {
                EXPECT_EQ(back.as_object().size(), value.as_object().size()) << c.component;
                // Parameters are compared by position and not by name alone, so their order has to
                // survive as well.
                for (std::size_t i = 0; i < value.as_object().size(); ++i) {
                    const auto& [name, v] = value.as_object()[i];
                    EXPECT_EQ(back.as_object()[i].first, name) << c.component;
                    // Numbers come back as doubles (1 as 1.0), anything else unchanged.
                    if (!v.is_number()) EXPECT_EQ(back.as_object()[i].second, v) << name;
                }
            } else {
                // This covers the faulty bounds too: they are written back exactly as read,
                // neither corrected nor dropped, so loading and saving loses nothing the user had
                // in the file.
                EXPECT_EQ(back, value) << key << " of " << c.component;
            }
        }
        // A second pass through reader and writer must give the same text, even with members the
        // fit cannot use.
        EXPECT_EQ(model_to_text(parse_model_text(model_to_text(model))), model_to_text(model));
        try {
            fit_components(x, y, model);
            ADD_FAILURE() << "fitted: " << c.component;
        } catch (const Error& e) {
            // The whole message must match, including the Component's number, its label and the
            // member at fault.
            EXPECT_EQ(e.what(), std::string(c.fit_message));
        }
    }
    const std::vector<Component> labelled = parse_model_text(std::string("[") + cases[0].component + "]");
    // The numeric label 12 is shown as the text "12", the same form the fit message uses.
    EXPECT_EQ(labelled[0].display_label(), "12");
}

}  // namespace
}  // namespace varelix
