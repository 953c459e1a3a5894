// Scan values from file names, the AxisType store and the series loader of 1D maps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/config/file_utils.h"
#include "core/io/axis_types.h"
#include "core/io/loading.h"
#include "support/core/test_support.h"

using varelix::Input1DConfigManager;
using varelix::Json;
using varelix::JsonKeyedConfig;
using varelix::Loading;
using varelix::path_to_utf8;
using varelix::SeriesLoadOptions;
using varelix::SeriesTable;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;
namespace fs = std::filesystem;

namespace {

// A case holds a nullopt value where the name yields no number, so a missing tag and a tag of 0
// stay distinct.
struct NameCase {
    const char* name;
    const char* units;
    const char* location;
    std::optional<double> value;
};

// A two-column spectrum file: X 100, 200, 300 (or `x`), Y = x * factor.
void write_spectrum(const fs::path& path, double factor, std::vector<double> x = {100, 200, 300})
{
    std::string text;
    // Each point is one line of X, a space and Y. Factor 3 gives "100 300", "200 600" and "300
    // 900", so the Y values of a loaded row tell which file it came from.
    for (double v : x) text += varelix::num::shortest(v) + " " + varelix::num::shortest(v * factor) + "\n";
    write_bytes(path, text);
}

// A configuration folder with the default profiles and axis types, and a folder of spectra.
struct SeriesFixture : ::testing::Test {
    // The members are built before SetUp runs, so the temporary configuration and folder exist
    // before the default files are generated.
    TempConfig config;
    TempDir folder;
    std::vector<std::string> notes;
    SeriesLoadOptions options;

    void SetUp() override
    {
        varelix::ensure_user_config();
        // Notes are appended for every load made through these options. A test that compares the
        // notes of two loads has to clear the vector between them.
        options.note = [this](const std::string& n) { notes.push_back(n); };
    }
    // Dereferences the result, so it suits only loads that end in a table or an exception. A load
    // stopped by progress or cancel has no result, and the tests of those call load_1D themselves.
    SeriesTable load(const std::string& axis)
    {
        return *Loading::load_1D(folder.path(), "Varelix_default", axis, options);
    }
    void axis_file(const std::string& text) { write_bytes(Loading::INPUT_1D_LOADER_CONFIG, text); }
};

}  // namespace

TEST(AxisValueFromFilename, FollowsTheTagRules)
{
    // A comma counts as the decimal point: "12,5" is 12.5 and "1,000" is 1.0, not a thousand. An
    // underscore right after the unit hides a tag but a minus does not, so "5mV-10mV" stops at the
    // first tag with 5 while "5mV_10mV" passes it over and gives 10. Units match by case, hence no
    // value for "12MV".
    const NameCase cases[] = {
        {"Ag_12,5mV.txt", "mV", "behind", 12.5},
        {"mV12_x.csv", "mV", "before", 12},
        {"run-5mV.txt", "mV", "behind", -5},
        {"run+5mV.txt", "mV", "behind", 5},
        {"5mV-10mV.txt", "mV", "behind", 5},
        {"5mV_10mV.txt", "mV", "behind", 10},
        {"10mV_a.txt", "mV", "behind", std::nullopt},
        {"10 mV.txt", "mV", "behind", 10},
        {"10mV-a.txt", "mV", "behind", 10},
        {"10sec.txt", "s", "behind", std::nullopt},
        {"10s.txt", "s", "behind", 10},
        {"12MV.txt", "mV", "behind", std::nullopt},
        {"1,000mV.txt", "mV", "behind", 1.0},
        {"x.5mV.txt", "mV", "behind", 5},         // no leading point: the digits after it
        {"/data/run 1/T295K.csv", "K", "BEHIND", 295},  // only the last component; behind in any case
        {"T295K.csv", " K ", "behind", 295},        // the unit is trimmed
        {"T295K.csv", "  ", "behind", std::nullopt},
        {"T295K.csv", "", "sideways", std::nullopt},  // no unit: absent before the location check
        {"a_\u0661\u0662mV.txt", "mV", "behind", 12},  // Arabic-Indic digits
        {"a_12\u00A0mV.txt", "mV", "behind", 12},      // no-break space
        {"a_12mV\u00E9.txt", "mV", "behind", std::nullopt},  // a letter after the tag: no boundary
        {"p(1.5)_3.0 a.u._x.txt", "a.u.", "behind", 3.0},  // the tag's points are literal
        {"a_3xau.txt", "a.u", "behind", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = Loading::extract_axis_value_from_filename(c.name, c.units, c.location);
        EXPECT_EQ(v, c.value) << c.name << " / " << c.units;
    }
    // The name holds a readable tag, so the error comes from the location alone. The same bad
    // location with an empty unit gave no error in the table above.
    EXPECT_EQ(error_of([] { Loading::extract_axis_value_from_filename("5mV.txt", "mV", "after"); }),
              "Invalid location 'after'. Use 'before' or 'behind'.");
    // Capitals are accepted for "BEHIND" in the table above but not for "Before", and the message
    // repeats the text as given.
    EXPECT_EQ(error_of([] { Loading::extract_axis_value_from_filename("5mV.txt", "mV", "Before"); }),
              "Invalid location 'Before'. Use 'before' or 'behind'.");
}

TEST_F(SeriesFixture, StacksRowsAscendingWithScalingAndNotes)
{
    write_spectrum(folder / "t3s.txt", 3);
    write_spectrum(folder / "t1s.TXT", 1);
    write_spectrum(folder / "t10s.csv", 10);          // read by the same profile
    write_spectrum(folder / "t2s_b.txt", 2);          // no tag: "_" follows the unit
    write_spectrum(folder / "t01s.txt", 7);           // 1 again: the earlier name (t01s) keeps it
    write_spectrum(folder / "t5s.txt", 5, {1, 2});    // another X axis
    write_spectrum(folder / ".t6s.txt", 6);           // hidden
    write_spectrum(folder / "t7s.dat", 7);            // not a supported type
    fs::create_directory(folder / "t8s.txt");         // a folder, not a file
    // The spaces around the axis name are dropped both for the lookup and for key_name.
    const SeriesTable t = load("  Time ");            // scaling 4
    EXPECT_EQ(t.key_name, "Time");
    // Keys are the tag times the scaling: 1, 3 and 10 times 4. They are ordered by number, since
    // by name t10s.csv would come before t3s.txt.
    EXPECT_EQ(t.keys, (std::vector<double>{4, 12, 40}));
    EXPECT_EQ(t.shifts, (std::vector<double>{100, 200, 300}));
    // One row of three Y values for each key, laid end to end. The first row has factor 7, which
    // shows that t01s.txt won key 4 over t1s.TXT.
    EXPECT_EQ(t.values, (std::vector<double>{700, 1400, 2100, 300, 600, 900, 1000, 2000, 3000}));
    // Notes follow the sorted file names and quote the scaled key, 4.0 rather than 1. The hidden
    // file, the .dat file and the folder are passed over without a note.
    const std::vector<std::string> expected = {
        "\u26A0\uFE0F  duplicate key 4.0 in t1s.TXT; skipping",
        "\u26A0\uFE0F  t2s_b.txt skipped: no 's' tag found",
        "\u26A0\uFE0F  file t5s.txt has different X axis; skipping",
    };
    EXPECT_EQ(notes, expected);
}

TEST_F(SeriesFixture, IndexAxisCountsSkippedFilesAndKeepsTheFirstFilesOrder)
{
    // The first file sets the X axis for the table, and its descending order is kept instead of
    // being sorted.
    write_spectrum(folder / "a.txt", 1, {300, 200, 100});
    // Two points against three, so this file is skipped. It still uses up index 1, which is why
    // the keys are 0 and 2.
    write_spectrum(folder / "b.txt", 2, {300, 200});
    // Off by 1e-6 at the first point and still accepted; the shifts stay those of a.txt, exactly
    // 300.
    write_spectrum(folder / "c.txt", 3, {300.000001, 200, 100});  // within the tolerance
    for (const char* name : {"INDEX", "index", " Index "}) {
        const SeriesTable t = load(name);
        EXPECT_EQ(t.keys, (std::vector<double>{0, 2}));
        EXPECT_EQ(t.shifts, (std::vector<double>{300, 200, 100}));
        // The word is matched in any case and trimmed, but key_name keeps the caller's capitals.
        EXPECT_EQ(t.key_name, std::string(name) == " Index " ? "Index" : name);
    }
}

TEST_F(SeriesFixture, FailuresInTheirOrder)
{
    const std::string missing = path_to_utf8(folder / "nope");
    EXPECT_EQ(error_of([&] { Loading::load_1D(folder / "nope", "Varelix_default", "Index"); }),
              "Invalid directory_path: '" + missing + "'");
    // The axis configuration is still the generated default here, so the only thing wrong is that
    // no file has a supported type.
    write_bytes(folder / "only.dat", "1 2\n");
    EXPECT_EQ(error_of([&] { load("Index"); }), "No supported files found in '" + path_to_utf8(folder.path()) + "'");

    // With one supported file present, the load gets past the folder checks and reaches the axis
    // configuration, which the next cases break in turn.
    write_spectrum(folder / "s_5mV.txt", 1);
    axis_file("{}");
    // The Index axis needs no entry of its own, yet the configuration is still read and checked
    // for it.
    EXPECT_EQ(error_of([&] { load("Index"); }), "input_1D_loader.json must contain a non-empty JSON object (dict).");
    axis_file("[1]");
    EXPECT_EQ(error_of([&] { load("Index"); }), "input_1D_loader.json must contain a non-empty JSON object (dict).");
    axis_file("{broken");
    EXPECT_NE(error_of([&] { load("Index"); }).find("invalid JSON"), std::string::npos);
    fs::remove(Loading::INPUT_1D_LOADER_CONFIG);
    EXPECT_EQ(error_of([&] { load("Index"); }),
              "No 1D axis config found at:\n" + path_to_utf8(Loading::INPUT_1D_LOADER_CONFIG) +
                  "\nIt should be generated at app start by ensure_user_config().");

    axis_file(R"({"b": {"units": "mV"}, "A": 3, "Zero": {"units": "mV", "location": "Behind", "scaling": 0},
                 "Bad": {"units": "mV", "location": "behind", "scaling": "x"},
                 "Side": {"units": "mV", "location": "aside"}, "NoTag": {"location": "behind"}})");
    // The names are listed without regard to case, not in file order, and entries that are
    // themselves unusable are listed too. Index is added apart because it is not an entry.
    EXPECT_EQ(error_of([&] { load("Potential"); }),
              "Unknown axis type 'Potential'.\nAvailable axis types: A, b, Bad, NoTag, Side, Zero (plus 'Index')");
    EXPECT_EQ(error_of([&] { load("A"); }), "Axis type 'A' must be a JSON object (dict).");
    EXPECT_EQ(error_of([&] { load("Bad"); }), "Invalid scaling for axis type 'Bad'");
    EXPECT_EQ(error_of([&] { load("Side"); }), "Invalid location 'aside'. Use 'before' or 'behind'.");
    // Without units no name yields a value, so s_5mV.txt is skipped and nothing remains to stack.
    EXPECT_EQ(error_of([&] { load("NoTag"); }),
              "No spectra loaded (all files skipped). Check filename tags and axis config.");
    // Unvalidated: a capital location is lower-cased, and scaling 0 counts as 1.
    EXPECT_EQ(load("Zero").keys, std::vector<double>{5});

    write_bytes(folder / "stray.txt", "not a spectrum\n");
    // A supported file that cannot be read fails the whole load, unlike a missing tag or another X
    // axis, which only skip the file.
    EXPECT_NE(error_of([&] { load("Index"); }), "");
    // rfind from position 0 tests the start of the message only, so the text after it may change
    // freely.
    EXPECT_EQ(error_of([&] { Loading::load_1D(folder.path(), "No such profile", "Index"); }).rfind("Unknown loader profile", 0),
              0u);
}

TEST_F(SeriesFixture, CancelProgressAndAllThreadsAsOne)
{
    // Forty files with keys 0 to 39; the three below bring the total to 43, and each of those
    // causes one note.
    for (int i = 0; i < 40; ++i) write_spectrum(folder / ("s" + std::to_string(i) + "mV.txt"), i);
    write_spectrum(folder / "s07mV.txt", 99);                  // 7 again: sorts before s7mV.txt
    write_spectrum(folder / "s5mV_.txt", 5);                   // no tag
    write_spectrum(folder / "s50mV.txt", 50, {1, 2, 3});       // another X axis
    options.run.threads = 1;
    const SeriesTable one = load("Potential");
    const std::vector<std::string> one_notes = notes;
    // The second load appends to the same vector, so without this the comparison of notes would
    // fail.
    notes.clear();
    options.run.threads = 0;
    const SeriesTable all = load("Potential");
    EXPECT_EQ(all.keys, one.keys);
    EXPECT_EQ(all.values, one.values);
    // The notes must match in order as well as in content, whatever order the threads finish in.
    EXPECT_EQ(notes, one_notes);
    EXPECT_EQ(one_notes.size(), 3u);

    // Inline, with every step shown: false from progress stops the load without a result.
    std::vector<std::size_t> seen;
    // One thread runs the callback inline, so seen needs no lock and the order of the steps is
    // fixed.
    options.run.threads = 1;
    options.run.progress_interval = std::chrono::milliseconds(0);
    options.run.progress = [&](std::size_t done, std::size_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, 43u);
        // Step 1 returns true and step 2 returns false, so seen ends as 1, 2 although 43 files
        // wait.
        return done < 2;
    };
    EXPECT_FALSE(Loading::load_1D(folder.path(), "Varelix_default", "Potential", options));
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
    std::atomic<bool> cancel{true};
    // The callback above would stop the load by itself and hide whether the cancel flag works.
    options.run.progress = {};
    options.run.cancel = &cancel;
    EXPECT_FALSE(Loading::load_1D(folder.path(), "Varelix_default", "Potential", options));

    // An unreadable file ends the load with its own message, the first one in sorted order.
    write_bytes(folder / "s3mV_bad.txt", "x y\n");
    // This file also fails, and with several threads it may fail first, yet the message must be
    // the one for s3mV_bad.txt.
    write_bytes(folder / "s8mV_bad.txt", "1 2 3\nnot numbers\n");
    // The flag is still true; left in place, the load would return no result for the fixture to
    // dereference.
    options.run.cancel = nullptr;
    options.run.threads = 1;
    const std::string serial = error_of([&] { load("Potential"); });
    options.run.threads = 0;
    EXPECT_EQ(error_of([&] { load("Potential"); }), serial);
    EXPECT_NE(serial.find("s3mV_bad.txt"), std::string::npos) << serial;
}

TEST(AxisTypeStore, LoadsValidEntriesAndSavesTheExactForm)
{
    TempConfig config;
    const fs::path file = config.file("input_1D_loader.json");
    fs::create_directories(file.parent_path());
    write_bytes(file, R"json({
  "Temp": {"label": "Température (K)", "scaling": 1, "location": "behind", "units": "K", "extra": 5},
  "Caps": {"units": "mV", "location": "Behind", "label": "x", "scaling": 1},
  "NoLabel": {"units": "mV", "location": "behind", "label": "  ", "scaling": 1},
  "NoUnits": {"units": " ", "location": "behind", "label": "x", "scaling": 1},
  "NullScale": {"units": "mV", "location": "behind", "label": "x", "scaling": null},
  "TextScale": {"units": "s", "location": "before", "label": "t", "scaling": " 1e-3 "},
  "BoolScale": {"units": "s", "location": "before", "label": "t", "scaling": true},
  "Missing": {"units": "s", "location": "before", "label": "t"},
  "List": [1]
})json");
    Input1DConfigManager store;
    // Caps is dropped for its capital location, though the series loader itself accepts one. Blank
    // units or label, a null or absent scaling and a non-object also drop an entry, while " 1e-3 "
    // and true are read as numbers.
    EXPECT_EQ(store.keys(), (std::vector<std::string>{"BoolScale", "Temp", "TextScale"}));
    store.save();
    // Saving keeps the file's entry order, unlike keys(), writes the four fields in a fixed order
    // with scaling as a floating number, and loses dropped entries and the extra field.
    EXPECT_EQ(read_bytes(file), "{\n"
                                "    \"Temp\": {\n"
                                "        \"units\": \"K\",\n"
                                "        \"location\": \"behind\",\n"
                                "        \"label\": \"Température (K)\",\n"
                                "        \"scaling\": 1.0\n"
                                "    },\n"
                                "    \"TextScale\": {\n"
                                "        \"units\": \"s\",\n"
                                "        \"location\": \"before\",\n"
                                "        \"label\": \"t\",\n"
                                "        \"scaling\": 0.001\n"
                                "    },\n"
                                "    \"BoolScale\": {\n"
                                "        \"units\": \"s\",\n"
                                "        \"location\": \"before\",\n"
                                "        \"label\": \"t\",\n"
                                "        \"scaling\": 1.0\n"
                                "    }\n"
                                "}");
}

TEST(AxisTypeStore, UpsertRemoveAndBrokenFiles)
{
    TempConfig config;
    const fs::path file = config.file("input_1D_loader.json");
    {
        Input1DConfigManager store;  // missing file: created with the empty default
        EXPECT_EQ(read_bytes(file), "{}");
        const Json entry = varelix::parse_json(R"({"units": " mV ", "location": "behind", "label": "P", "scaling": "2"})");
        store.upsert("b", entry);
        store.upsert("A", entry);
        store.upsert("b", varelix::parse_json(R"({"units": "K", "location": "before", "label": "T", "scaling": 1e-6})"));
        EXPECT_EQ(store.keys(), (std::vector<std::string>{"A", "b"}));
        // Entries keep the order of insertion; removing and adding again would have put "A" first.
        EXPECT_EQ(store.data.as_object().front().first, "b");  // replaced in place
        EXPECT_EQ(store.data.find("A")->find("units")->as_string(), " mV ");  // not trimmed
        EXPECT_EQ(store.data.find("A")->find("scaling")->as_double(), 2.0);
        EXPECT_EQ(error_of([&] { store.upsert("", entry); }), "Axis type name must be a non-empty string.");
        EXPECT_EQ(error_of([&] { store.upsert("c", Json::object()); }),
                  "Invalid axis type entry (needs units/location/label/scaling).");
        store.remove("A");
        // Removing an unknown name is a no-op, not an error.
        store.remove("not there");
        // The refused upserts left nothing behind: neither "" nor "c" is present.
        EXPECT_EQ(store.keys(), std::vector<std::string>{"b"});
        Input1DConfigManager other;  // unsaved changes are not seen
        EXPECT_TRUE(other.keys().empty());
        store.save();
        // A store reads the file when built and again on load(), so it sees the other store's
        // entries only now.
        other.load();
        EXPECT_EQ(other.keys(), std::vector<std::string>{"b"});
        EXPECT_NE(read_bytes(file).find("\"scaling\": 1e-06"), std::string::npos);
    }
    // One text that does not parse and two that parse but are not objects; each gives an empty
    // store.
    for (const char* broken : {"{not json", "[]", "\"text\""}) {
        write_bytes(file, broken);
        Input1DConfigManager store;
        EXPECT_TRUE(store.keys().empty()) << broken;
        EXPECT_EQ(read_bytes(file), broken);  // not rewritten
    }
    // A plain store keeps whatever object the file holds.
    write_bytes(config.file("input_loader.json"), R"({"b": 1, "A": {"x": 2}, "a": 3})");
    // Values 1 and 3 would fail the axis type checks, which the plain store does not apply.
    EXPECT_EQ(JsonKeyedConfig("input_loader.json").keys(), (std::vector<std::string>{"A", "a", "b"}));
}
