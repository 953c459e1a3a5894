// Loader profiles: how their members are read, the checks before a read and their messages,
// the modification-time cache of input_loader.json, and the sorted profile names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "support/core/test_support.h"
#include "test_loading_support.h"

namespace fs = std::filesystem;
using loading_test::error_of;
using loading_test::make_profile;
using varelix::Json;
using varelix::Loading;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// Follows a loader profile from its single values up to a finished load: how members are
// converted, which checks run before a file is opened, how read failures are worded, and how the
// profile file is cached and searched by name. Failures are compared as text, which error_of
// collects from the call it is given. Tests that use input_loader.json first create a TempConfig,
// which supplies the config folder, and then write the file there. Loading keeps its cache between
// calls, so the order of writes, time changes and reads within a test matters.
Json parse(const std::string& s) { return varelix::parse_json(s); }

}  // namespace

// Numbers are cut toward zero, so 1.9 gives 1 and -0.5 gives 0, and booleans count as 1 and 0.
// Text is stricter: surrounding blanks and a sign are accepted, but "1.5" is refused where the
// number 1.9 is not. The 20-digit text is refused because it does not fit 64 bits.
TEST(LoadingProfileValues, WholeNumberRule) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"3", 3},          {"-2", -2},        {"1.9", 1},         {"-1.9", -1},       {"-0.5", 0},
        {"true", 1},       {"false", 0},      {"\"7\"", 7},       {"\" +7 \"", 7},    {"\"\\t-4\\n\"", -4},
        {"\"1.5\"", {}},   {"\"\"", {}},      {"\"+\"", {}},      {"\"1 2\"", {}},    {"\"0x10\"", {}},
        {"null", {}},      {"[1]", {}},       {"{}", {}},         {"NaN", {}},        {"Infinity", {}},
        {"\"99999999999999999999\"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(varelix::profile::whole_number(parse(c.json)), c.expected) << c.json;
    }
}

// Both functions take a pointer, where null stands for a member that the profile lacks. For
// skip_rows an empty or false value means zero rows, and an empty result is kept for text that is
// no number, so the caller can tell "nothing to skip" from "unusable".
TEST(LoadingProfileValues, SkipRowsAndHeaderForms) {
    using varelix::profile::header_row;
    using varelix::profile::skip_rows;
    for (const char* none : {"null", "false", "\"\"", "0"}) {
        const Json v = parse(none);
        EXPECT_EQ(skip_rows(&v), 0) << none;
    }
    EXPECT_EQ(skip_rows(nullptr), 0);
    const Json forty = parse("\"40\"");
    EXPECT_EQ(skip_rows(&forty), 40);
    const Json neg = parse("-3");
    EXPECT_EQ(skip_rows(&neg), -3);  // refused by the reader, with its own message
    const Json junk = parse("\"many\"");
    EXPECT_EQ(skip_rows(&junk), std::nullopt);

    for (const char* no_header : {"null", "\"\"", "\"None\"", "\" NULL \"", "\"none\""}) {
        const Json v = parse(no_header);
        // The result is an optional within an optional. The outer one is empty for an invalid
        // value such as -1, the inner one for a valid "no header"; "None" therefore gives a filled
        // outer and an empty inner value.
        const auto h = header_row(&v);
        ASSERT_TRUE(h.has_value()) << no_header;
        EXPECT_FALSE(h->has_value()) << no_header;
    }
    EXPECT_FALSE(header_row(nullptr)->has_value());
    const Json two = parse("\"2\"");
    EXPECT_EQ(header_row(&two).value(), 2);
    const Json cut = parse("1.7");
    EXPECT_EQ(header_row(&cut).value(), 1);
    // A negative number is already refused here, unlike in skip_rows, which passes -3 on to its
    // caller.
    for (const char* bad : {"\"first\"", "-1", "[0]"}) {
        const Json v = parse(bad);
        EXPECT_FALSE(header_row(&v).has_value()) << bad;
    }
}

TEST(LoadingProfileValues, FileTypeAndColumnLetters) {
    using varelix::profile::file_type_text;
    const Json padded = parse("\" XLSX \"");
    EXPECT_EQ(file_type_text(&padded), "xlsx");
    const Json null = parse("null");
    // A null member reads as the text "none" while a missing one reads as empty, and the
    // unsupported-type messages below show that difference.
    EXPECT_EQ(file_type_text(&null), "none");
    EXPECT_EQ(file_type_text(nullptr), "");

    using varelix::profile::parse_column_letters;
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(parse_column_letters("A:B"), (V{0, 1}));
    EXPECT_EQ(parse_column_letters("A,C:E"), (V{0, 2, 3, 4}));
    // Blanks and case do not matter, and a range may run backwards. Here c:a already covers b, so
    // the result is sorted and holds each column once.
    EXPECT_EQ(parse_column_letters(" c : a , b "), (V{0, 1, 2}));
    EXPECT_EQ(parse_column_letters("aa,Z"), (V{25, 26}));
    // Letters count in base 26 with A as 1: 24*676 + 6*26 + 4 = 16384, less one for the zero-based
    // index.
    EXPECT_EQ(parse_column_letters("XFD"), (V{16383}));
    for (const char* bad : {"A-B", "1", "A:", ",A", "A:B:C", "A B"}) {
        EXPECT_NE(error_of([&] { parse_column_letters(bad); }).find("is not a list of column letters"), std::string::npos)
            << bad;
    }
    // XFE is one column past the last accepted one. It has its own message because it is
    // well-formed as column letters.
    EXPECT_NE(error_of([] { parse_column_letters("A:XFE"); }).find("beyond XFD"), std::string::npos);
}

// The checks that come before any reading, with their exact messages.
TEST(LoadingChecks, MessagesBeforeReading) {
    TempDir dir;
    const fs::path file = dir / "s.txt";
    // The file exists and holds two readable columns, so the messages below stem from the profile
    // and not from the data.
    write_bytes(file, "1 2\n3 4\n");
    struct Case {
        Json profile;
        std::string message;
    };
    // Each profile departs from what make_profile fills in by the members listed. An x_col of 1
    // alone is refused because it equals the y_col already there. With 1.2 and true both values
    // convert to 1, so they are refused as equal and not as invalid.
    const Case cases[] = {
        {make_profile({}), "Unsupported file_type '' in profile 'P'."},
        {make_profile({{"file_type", nullptr}}), "Unsupported file_type 'none' in profile 'P'."},
        {make_profile({{"file_type", " DAT "}}), "Unsupported file_type 'dat' in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"x_col", nullptr}}), "Invalid x_col/y_col in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"y_col", "one"}}), "Invalid x_col/y_col in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"x_col", 1}}), "x_col and y_col must be >= 0 and different in profile 'P'."},
        {make_profile({{"file_type", "csv"}, {"x_col", -1}}), "x_col and y_col must be >= 0 and different in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"x_col", 1.2}, {"y_col", true}}),
         "x_col and y_col must be >= 0 and different in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"skip_rows", -2}}),
         "skip_rows must be a whole number >= 0 in profile 'P' (it is -2)."},
        {make_profile({{"file_type", "txt"}, {"skip_rows", "a few"}}),
         "skip_rows must be a whole number >= 0 in profile 'P' (it is a few)."},
        {make_profile({{"file_type", "txt"}, {"header", "first"}}),
         "header must be an integer row index or None in profile 'P'."},
        {make_profile({{"file_type", "txt"}, {"header", -1}}), "header must be an integer row index or None in profile 'P'."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { Loading::load_with_profile(file, c.profile, "P"); }), c.message)
            << varelix::write_json_compact(c.profile);
    }
    // The file-type check comes first, even for a file that does not exist.
    EXPECT_EQ(error_of([&] { Loading::load_with_profile(dir / "none.txt", make_profile({{"x_col", 1}}), ""); }),
              "Unsupported file_type '' in profile ''.");
}

TEST(LoadingChecks, ReadFailuresAreWrappedWithTheFileName) {
    TempDir dir;
    const Json txt = make_profile({{"file_type", "txt"}});
    // Only the start of the message is compared, since the rest comes from the failed read; rfind
    // with position 0 returns 0 exactly when the text begins with the prefix.
    EXPECT_EQ(error_of([&] { Loading::load_with_profile(dir / "absent.txt", txt, "Generic_TXT"); })
                  .rfind("Could not load file absent.txt using profile 'Generic_TXT': ", 0),
              0u);
    // From here on the file exists, so each failure comes from the one option that the profile
    // sets. The reader's own message must follow the prefix unchanged.
    write_bytes(dir / "s.txt", "1 2\n");
    EXPECT_EQ(error_of([&] {
                  Loading::load_with_profile(dir / "s.txt", make_profile({{"file_type", "txt"}, {"decimal", ",,"}}), "P");
              }),
              "Could not load file s.txt using profile 'P': decimal must be one character, not ',,'");
    EXPECT_EQ(error_of([&] {
                  Loading::load_with_profile(dir / "s.txt", make_profile({{"file_type", "txt"}, {"comment", "//"}}), "P");
              }),
              "Could not load file s.txt using profile 'P': comment must be one character, not '//'");
    EXPECT_EQ(error_of([&] {
                  Loading::load_with_profile(dir / "s.txt", make_profile({{"file_type", "txt"}, {"encoding", "klingon"}}), "P");
              }),
              "Could not load file s.txt using profile 'P': unknown encoding: klingon");
}

namespace {

// The names stand in an order that differs from the sorted one, so the lists in the messages show
// the sorting. Profile "A" swaps the two columns. "broken" is no object, which must not keep the
// other profiles from being used.
const char* kProfiles = R"({
    "b": {"file_type": "txt", "x_col": 0, "y_col": 1},
    "A": {"file_type": "csv", "separator": ",", "x_col": 1, "y_col": 0},
    "c": {"file_type": "txt"},
    "broken": 5
})";

// Moves the time on from the file's current one, so a rewrite counts as a change even where two
// quick writes get the same time stamp.
void set_mtime(const fs::path& p, int seconds_later) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds_later));
}

}  // namespace

TEST(LoadingProfiles, SortedNamesIgnoreCaseAndKeepFileOrderOnTies) {
    EXPECT_EQ(Loading::sorted_profile_names(parse(R"({"b": {}, "A": {}, "c": {}})")),
              (std::vector<std::string>{"A", "b", "c"}));
    // Names equal apart from case stay as they are in the file: b comes before B and Ab before ab.
    // Comparing bytes on a tie would put B first.
    EXPECT_EQ(Loading::sorted_profile_names(parse(R"({"b": {}, "B": {}, "a": {}, "Ab": {}, "ab": {}})")),
              (std::vector<std::string>{"a", "Ab", "ab", "b", "B"}));
    EXPECT_EQ(Loading::sorted_profile_names(parse(R"({"Émile": {}, "émile2": {}, "E": {}})")),
              (std::vector<std::string>{"E", "Émile", "émile2"}));
}

TEST(LoadingProfiles, GetProfileMessages) {
    TempConfig config;
    write_bytes(config.file("input_loader.json"), kProfiles);
    EXPECT_EQ(*Loading::get_profile("A").find("file_type"), Json("csv"));
    // The lookup is exact in case and blanks, although the sorting ignores case. The list also
    // names "broken", which is refused only when it is fetched itself.
    EXPECT_EQ(error_of([] { Loading::get_profile("a"); }),
              "Unknown loader profile 'a'. Available: A, b, broken, c");
    EXPECT_EQ(error_of([] { Loading::get_profile(" A"); }),
              "Unknown loader profile ' A'. Available: A, b, broken, c");
    EXPECT_EQ(error_of([] { Loading::get_profile("broken"); }), "Loader profile 'broken' must be a JSON object (dict).");
}

TEST(LoadingProfiles, FileMustHoldANonEmptyObject) {
    TempConfig config;
    const fs::path path = config.file("input_loader.json");
    // No profiles have been read in this config folder yet, so there is no cached set to fall back
    // on and the missing file is an error.
    EXPECT_EQ(error_of([] { Loading::get_loader_profiles(); }),
              "No input loader config found at:\n" + path.string() + "\nOpen the Input Loader Manager once to generate it.");
    for (const char* bad : {"{}", "[]", "[{\"a\": 1}]", "\"text\""}) {
        write_bytes(path, bad);
        // The forced read makes each text reach the check, whatever the file's modification time.
        EXPECT_EQ(error_of([] { Loading::get_loader_profiles(true); }),
                  "input_loader.json must contain a non-empty JSON object (dict).")
            << bad;
    }
    write_bytes(path, "{\"a\": ");
    // Only the presence of an error is required for cut-off JSON; the parser's wording is left
    // open.
    EXPECT_NE(error_of([] { Loading::get_loader_profiles(true); }), "<no error>");
}

TEST(LoadingProfiles, CacheFollowsModificationTimeAndSurvivesDeletion) {
    TempConfig config;
    const fs::path path = config.file("input_loader.json");
    write_bytes(path, R"({"one": {"file_type": "txt"}})");
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), (std::vector<std::string>{"one"}));

    // Same time, new content: the cache is served as it is.
    const auto t = fs::last_write_time(path);
    write_bytes(path, R"({"two": {"file_type": "txt"}})");
    // Writing moves the time, so it is saved before the write and put back after it. Otherwise the
    // next call would see a change and read "two".
    fs::last_write_time(path, t);
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), (std::vector<std::string>{"one"}));
    // A refresh reads the file whatever its time.
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles(true)), (std::vector<std::string>{"two"}));

    // A changed time makes the next read see the change.
    write_bytes(path, R"({"three": {"file_type": "txt"}, "Four": {"file_type": "csv"}})");
    set_mtime(path, 5);
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), (std::vector<std::string>{"Four", "three"}));

    // A failed read leaves the cache as it was.
    write_bytes(path, "[]");
    // Ten seconds and not five again: if both writes fell on the same time stamp, a shift of five
    // would match the cached time and the bad file would not be read.
    set_mtime(path, 10);
    EXPECT_EQ(error_of([] { Loading::get_loader_profiles(); }), "input_loader.json must contain a non-empty JSON object (dict).");

    // Deleted: the cached profiles stay in use until a refresh fails.
    fs::remove(path);
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), (std::vector<std::string>{"Four", "three"}));
    EXPECT_EQ(*Loading::get_profile("Four").find("file_type"), Json("csv"));
    EXPECT_NE(error_of([] { Loading::get_loader_profiles(true); }).rfind("No input loader config found at:\n", 0),
              std::string::npos);
    // The refresh that just failed must not have emptied the cache, so a plain call still returns
    // the last good set.
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), (std::vector<std::string>{"Four", "three"}));
}

TEST(LoadingProfiles, LoadByProfileReadsThroughTheNamedProfile) {
    TempConfig config;
    write_bytes(config.file("input_loader.json"), kProfiles);
    TempDir dir;
    write_bytes(dir / "swap.csv", "1,10\n2,20\n");
    const auto r = Loading::load_by_profile(dir / "swap.csv", "A");
    EXPECT_EQ(r.base_name, "swap.csv");
    // Profile "A" has x_col 1 and y_col 0, so the row "1,10" gives x = 10 and y = 1. Both rows
    // arrive as data, none being taken for a header.
    EXPECT_EQ(r.data.x.values, (std::vector<double>{10, 20}));
    EXPECT_EQ(r.data.y.values, (std::vector<double>{1, 2}));
    // The data file exists, so the error can only concern the profile name.
    EXPECT_EQ(error_of([&] { Loading::load_by_profile(dir / "swap.csv", "zzz"); }),
              "Unknown loader profile 'zzz'. Available: A, b, broken, c");
}

TEST(LoadingProfiles, ConfigPathsComeFromTheConfigFolder) {
    TempConfig config;
    // The config object is created first because both paths must lie in the folder it sets up.
    EXPECT_EQ(Loading::INPUT_LOADER_CONFIG, config.file("input_loader.json"));
    EXPECT_EQ(Loading::INPUT_1D_LOADER_CONFIG, config.file("input_1D_loader.json"));
    EXPECT_TRUE(fs::is_directory(config.config_dir()));
}
