// The loader profile manager's file logic: the schema repair, the form read back with its
// checks, adding and deleting, the atomic write with its backup (also on a full disk), the
// profile cache after a write, opening a missing or broken file, export and import.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/json.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/io/profile_store.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using varelix::Json;
using varelix::Loading;
using varelix::ProfileFormTexts;
using varelix::test::error_of;
using varelix::test::FullDisk;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

Json parse(const std::string& s) { return varelix::parse_json(s); }

// The compact text keeps the stored order of the members, so comparing it checks key order and
// value types as well as the values.
std::string compact(const Json& j) { return varelix::write_json_compact(j); }

// The form of the default profile with some fields changed.
ProfileFormTexts form(std::initializer_list<std::pair<const char*, const char*>> changes) {
    // Starting from the valid default texts means that a refusal can only come from the fields a
    // test changed.
    ProfileFormTexts t = varelix::profile_form_texts(varelix::DEFAULT_LOADER_PROFILE());
    for (const auto& [k, v] : changes) t[k] = v;
    return t;
}

}  // namespace

// Repair never refuses: it completes what it can use and drops the rest. " NoNe " becomes null, so
// the word is recognised with blanks around it and in any mix of case.
TEST(ProfileStore, RepairFillsDefaultsKeepsExtrasAndNullsNoneTexts) {
    const Json repaired = varelix::repair_loader_profiles(parse(R"({
        "hand": {"file_type": "csv", "comment": " NoNe ", "extra": 5, "x_col": 2},
        "broken": [1, 2],
        "text": "none"
    })"));
    // Only "hand" is left. The array and the text are not objects and are dropped rather than
    // replaced by a default profile.
    ASSERT_EQ(repaired.size(), 1u);
    // Known members come in schema order, not in the order of the input: comment was given second
    // and is written eighth. The unknown member "extra" follows at the end, and the given x_col 2
    // is kept.
    EXPECT_EQ(compact(*repaired.find("hand")),
              R"({"file_type": "csv", "separator": "\\s+", "sep_is_regex": true, "decimal": ".", )"
              R"("encoding": "utf-8", "skip_rows": 0, "header": null, "comment": null, "x_col": 2, )"
              R"("y_col": 1, "sheet_name": 0, "usecols_excel": null, "extra": 5})");
    // When the top level is not an object there is nothing to repair, and the result is an empty
    // map.
    EXPECT_EQ(compact(varelix::repair_loader_profiles(parse("[1]"))), "{}");
}

TEST(ProfileStore, FormFieldsShowValuesAsTexts) {
    // Three members are given; the form must still show a text for all 12. A null appears as an
    // empty field and a boolean as a capitalised word, the same spelling the form reader takes
    // back.
    const auto t = varelix::profile_form_texts(parse(R"({"sep_is_regex": false, "header": 3, "comment": null})"));
    EXPECT_EQ(t.at("sep_is_regex"), "False");
    EXPECT_EQ(t.at("header"), "3");
    EXPECT_EQ(t.at("comment"), "");
    EXPECT_EQ(t.at("separator"), "\\s+");  // missing key: the default
    EXPECT_EQ(t.size(), 12u);
}

TEST(ProfileStore, FormChecksRefuseBadFieldsWithTheirMessage) {
    struct Case {
        const char* key;
        const char* text;
        const char* message;  // a prefix of the message
    };
    // Each row changes one field of the valid default form. The unclosed bracket is refused
    // because the default form has sep_is_regex on, so the separator is checked as a regular
    // expression. y_col "0" is a valid number by itself and fails only because it equals the
    // untouched x_col. "1.5" and "first" fail as numbers, "-1" and "-2" fail on their range, and
    // the two kinds have different messages.
    const Case cases[] = {
        {"file_type", "dat", "file_type must be one of: txt, csv, excel"},
        {"separator", "([a-z]", "separator '([a-z]' is not a valid regular expression: "},
        {"decimal", ";", "decimal must be '.' or ','"},
        {"encoding", "klingon-8", "encoding 'klingon-8' is not known"},
        {"skip_rows", "-1", "skip_rows must be >= 0"},
        {"skip_rows", "1.5", "skip_rows must be a whole number, not '1.5'"},
        {"header", "-2", "header must be >= 0 or empty"},
        {"header", "first", "header must be a whole number, not 'first'"},
        {"comment", "##", "comment must be one character, not '##'"},
        {"x_col", "-1", "x_col and y_col must be >= 0"},
        {"x_col", "B", "x_col must be a whole number, not 'B'"},
        {"y_col", "0", "x_col and y_col must be different"},
        {"usecols_excel", "A:1", "usecols_excel 'A:1' is not a list of column letters"},
    };
    for (const auto& c : cases) {
        const std::string msg = error_of([&] { varelix::read_profile_form(form({{c.key, c.text}})); });
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // regular expression message ends in further text after its colon, which the test leaves
        // open.
        EXPECT_EQ(msg.rfind(c.message, 0), 0u) << c.key << " = " << c.text << ": " << msg;
    }
}

TEST(ProfileStore, FormValuesAreStoredInTheirTypes) {
    // Blanks around a value and capitals in file_type are dropped. An empty text has a meaning of
    // its own per field: null for encoding and header, the default pattern \s+ for a blank
    // separator. X may stand to the right of Y, as with columns 1 and 0 here.
    const Json p = varelix::read_profile_form(form({{"file_type", " EXCEL "},
                                                    {"separator", "   "},
                                                    {"sep_is_regex", "False"},
                                                    {"encoding", ""},
                                                    {"skip_rows", " 40 "},
                                                    {"header", ""},
                                                    {"comment", "#"},
                                                    {"x_col", "1"},
                                                    {"y_col", "0"},
                                                    {"sheet_name", "2"},
                                                    {"usecols_excel", "a,c:e"}}));
    EXPECT_EQ(compact(p),
              R"({"file_type": "excel", "separator": "\\s+", "sep_is_regex": false, "decimal": ".", )"
              R"("encoding": null, "skip_rows": 40, "header": null, "comment": "#", "x_col": 1, )"
              R"("y_col": 0, "sheet_name": 2, "usecols_excel": "a,c:e"})");
    // A sheet can be given by position or by name: "2" above is stored as the number 2, "Sheet1"
    // stays a text, and an empty field means the first sheet, 0.
    EXPECT_EQ(*varelix::read_profile_form(form({{"sheet_name", "Sheet1"}})).find("sheet_name"), Json("Sheet1"));
    EXPECT_EQ(*varelix::read_profile_form(form({{"sheet_name", ""}})).find("sheet_name"), Json(0));
}

TEST(ProfileStore, NamesAreExactAndTheLastProfileStays) {
    Json loaders = parse(R"({"Raman": {}})");
    // "raman" is accepted beside "Raman" because names are compared with their case. Only the
    // exact same name is refused below.
    varelix::add_loader_profile(loaders, "raman", Json::object());
    EXPECT_EQ(error_of([&] { varelix::add_loader_profile(loaders, "Raman", Json::object()); }),
              "A profile with that name already exists.");
    // Deletion is allowed while two profiles exist. After it one is left, and the next deletion
    // must fail.
    varelix::delete_loader_profile(loaders, "Raman");
    EXPECT_EQ(compact(loaders), R"({"raman": {}})");
    EXPECT_EQ(error_of([&] { varelix::delete_loader_profile(loaders, "raman"); }),
              "You cannot delete the last remaining profile.");
}

TEST(ProfileStore, AtomicWriteKeepsNonAsciiAndABackupOfThePreviousFile) {
    TempDir dir;
    const fs::path file = dir / "sub" / "input_loader.json";
    // The folder "sub" does not exist yet, so the write has to create it.
    varelix::save_json_atomic(file, parse(R"({"Å": {"x_col": 0}})"));
    EXPECT_EQ(read_bytes(file), "{\n    \"\xC3\x85\": {\n        \"x_col\": 0\n    }\n}");
    // There was no earlier file, so there is nothing to back up.
    EXPECT_FALSE(fs::exists(dir / "sub" / "input_loader.json.bak"));
    const std::string first = read_bytes(file);
    varelix::save_json_atomic(file, parse(R"({"b": {}})"));
    // The backup is the previous file byte for byte, not the same JSON written again.
    EXPECT_EQ(read_bytes(dir / "sub" / "input_loader.json.bak"), first);
    // With false as the last argument no backup is made: the file goes from "b" to "c", and the
    // .bak file still holds the first content.
    varelix::save_json_atomic(file, parse(R"({"c": {}})"), 4, false);
    EXPECT_EQ(read_bytes(dir / "sub" / "input_loader.json.bak"), first);
}

TEST(ProfileStore, FullDiskLeavesFileAndBackupAsTheyWere) {
    TempDir dir;
    const fs::path file = dir / "input_loader.json";
    write_bytes(file, "{\"old\": {}}");
    // An older backup is put there first. If the backup were refreshed before the new content was
    // written in full, it would now hold "old" and the check below would fail.
    write_bytes(dir / "input_loader.json.bak", "{\"older\": {}}");
    Json big = Json::object();
    // 100000 characters are far more than the 4096 given to FullDisk, so the write must fail
    // partway.
    big.set("p", Json(std::string(100000, 'x')));
    std::string msg;
    {
        // The limit lasts only for this block, so the checks that follow run on a normal disk.
        FullDisk disk(4096);
        msg = error_of([&] { varelix::save_json_atomic(file, big); });
    }
    EXPECT_THAT(msg, HasSubstr("Cannot write"));
    EXPECT_EQ(read_bytes(file), "{\"old\": {}}");
    EXPECT_EQ(read_bytes(dir / "input_loader.json.bak"), "{\"older\": {}}");
    // Only the file and its backup may be left; a third entry would be a temporary file that the
    // failed write did not remove.
    EXPECT_EQ(varelix::test::entries(dir.path()), 2u);
}

TEST(ProfileStore, EveryReaderSeesASavedProfileAtOnce) {
    TempConfig cfg;
    // The configuration files must exist and the paths must be set before INPUT_LOADER_CONFIG is
    // read below.
    varelix::ensure_user_config();
    Loading::set_config_paths();
    const fs::path file = Loading::INPUT_LOADER_CONFIG;
    // This read also fills the profile cache with the old map. Without it the test could pass
    // simply because nothing was cached.
    Json loaders = Loading::get_loader_profiles();
    // Taken before the save, so that it can be put back on the new file afterwards.
    const auto mtime = fs::last_write_time(file);
    varelix::add_loader_profile(loaders, "New", varelix::DEFAULT_LOADER_PROFILE());
    varelix::save_json_atomic(file, loaders);
    // A coarse clock can give the new file the old time; the cache must not keep the old map.
    fs::last_write_time(file, mtime);
    // With the old time restored, the modification time cannot reveal the change. The new name is
    // found only if the save itself makes the cache read the file again.
    EXPECT_NO_THROW(Loading::get_profile("New"));
}

TEST(ProfileStore, OpeningCreatesAMissingFileOrReportsABrokenOne) {
    TempDir dir;
    const fs::path file = dir / "input_loader.json";
    write_bytes(dir / "default.json", R"({"Shipped": {"file_type": "txt"}})");
    // The file is missing and a shipped default exists: the default is copied as it is, and this
    // counts neither as an error nor as created_default.
    auto opened = varelix::open_loader_file(file, dir / "default.json");
    EXPECT_EQ(read_bytes(file), R"({"Shipped": {"file_type": "txt"}})");
    EXPECT_TRUE(opened.read_error.empty());
    EXPECT_FALSE(opened.created_default);
    // The copy on disk keeps its single member, while the map in memory is already repaired to the
    // full 12. Opening does not write the repaired form back.
    EXPECT_EQ(opened.loaders.find("Shipped")->size(), 12u);

    fs::remove(file);
    // With the shipped default missing as well, a built-in profile is used and written, so that
    // file and memory agree.
    opened = varelix::open_loader_file(file, dir / "missing.json");
    EXPECT_EQ(compact(varelix::read_json_file(file)), compact(opened.loaders));
    EXPECT_TRUE(opened.loaders.contains("Generic_TXT"));

    write_bytes(file, "{ not json");
    // A broken file is reported and one default profile is offered in memory, but the file itself
    // is left alone. Only the caller's save replaces it, and the broken text then survives as the
    // backup.
    opened = varelix::open_loader_file(file, dir / "default.json");
    EXPECT_THAT(opened.read_error, HasSubstr("invalid JSON"));
    EXPECT_TRUE(opened.created_default);
    ASSERT_EQ(opened.loaders.size(), 1u);
    varelix::save_json_atomic(file, opened.loaders);
    EXPECT_EQ(read_bytes(dir / "input_loader.json.bak"), "{ not json");

    // Valid JSON of the wrong shape has its own message, different from the one for a syntax
    // error.
    write_bytes(file, "[1, 2]");
    EXPECT_EQ(varelix::open_loader_file(file, dir / "default.json").read_error,
              "input_loader.json must contain a JSON object (dict).");
}

TEST(ProfileStore, ImportRefusesBadFilesAndKeepsTheOldOne) {
    TempConfig cfg;
    varelix::ensure_user_config();
    Loading::set_config_paths();
    const fs::path target = Loading::INPUT_LOADER_CONFIG;
    const std::string old = read_bytes(target);
    TempDir dir;
    struct Case {
        const char* content;
        const char* message;  // a part of the message
    };
    // Import is strict where opening a file repairs. The content must be a non-empty object, its
    // profiles must be objects, and their members must have the right type. The message names the
    // profile and shows the wrong value, texts in quotes and other JSON bare.
    const Case cases[] = {
        {"{ broken", "invalid JSON"},
        {"[]", "input_loader.json must contain a non-empty JSON object (dict)."},
        {"{}", "input_loader.json must contain a non-empty JSON object (dict)."},
        {R"({"A": 3})", "Loader profile 'A' must be a JSON object (dict)."},
        {R"({"A": {"x_col": [1]}})", "Profile 'A': x_col must be a whole number, not [1]"},
        {R"({"A": {"skip_rows": "many"}})", "Profile 'A': skip_rows must be a whole number, not 'many'"},
        {R"({"A": {"separator": 5}})", "Profile 'A': separator must be a text or null, not 5"},
        {R"({"A": {"file_type": null}})", "Profile 'A': file_type must be a text, not null"},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "in.json", c.content);
        EXPECT_THAT(error_of([&] { varelix::import_loader_file(dir / "in.json", target); }), HasSubstr(c.message))
            << c.content;
        // The checks come before any change to the target: after a refusal its bytes are the old
        // ones, and no backup has appeared either.
        EXPECT_EQ(read_bytes(target), old);
        EXPECT_FALSE(fs::exists(target.string() + ".bak"));
    }

    // Loads the old profiles into the cache, so that the read after the import shows that the
    // cache was renewed.
    Loading::get_loader_profiles();
    const std::string good = "{\"Imported\": {\"file_type\": \"csv\", \"separator\": \",\"}}";
    write_bytes(dir / "in.json", good);
    varelix::import_loader_file(dir / "in.json", target);
    // The accepted file is taken over byte for byte. Its missing members are not filled in on disk
    // and its layout is not changed.
    EXPECT_EQ(read_bytes(target), good);
    EXPECT_EQ(read_bytes(target.string() + ".bak"), old);
    EXPECT_EQ(Loading::sorted_profile_names(Loading::get_loader_profiles()), std::vector<std::string>{"Imported"});

    // Export copies the bytes too, so an import followed by an export gives back the same file.
    varelix::export_loader_file(target, dir / "out.json");
    EXPECT_EQ(read_bytes(dir / "out.json"), good);
}

TEST(ProfileStore, AddingToTheFileRefusesAnExistingName) {
    TempDir dir;
    const fs::path file = dir / "input_loader.json";
    write_bytes(file, R"({"A": {"file_type": "txt"}})");
    // The message names the profile and the file, unlike the one for adding to a map in memory.
    EXPECT_EQ(error_of([&] { varelix::add_profile_to_file(file, "A", Json::object()); }),
              "A profile named 'A' already exists in input_loader.json.");
    EXPECT_EQ(read_bytes(file), R"({"A": {"file_type": "txt"}})");
    varelix::add_profile_to_file(file, "B", parse(R"({"file_type": "csv"})"));
    // Neither profile is completed with defaults: "A" keeps its one member and "B" is stored as it
    // was passed.
    EXPECT_EQ(compact(varelix::read_json_file(file)), R"({"A": {"file_type": "txt"}, "B": {"file_type": "csv"}})");
}
