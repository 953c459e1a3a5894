// Hostile inputs for every reader: damaged workbooks, a zip bomb, files FreeXL cannot cope
// with, undecodable and NUL-laden text, a 100 MB line, 10 million empty lines, JSON that is
// too deep or holds numbers or escapes that cannot be represented, and profiles that name
// absurd positions. Each must end in one clear message, leave the folder as it was and
// return in bounded time and memory (the huge inputs are made here, never committed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/isolation.h"
#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "core/model/model_file.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using varelix::Error;
using varelix::Json;
using varelix::Loading;
using varelix::test::data_file;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

Json profile(std::string file_type, std::initializer_list<std::pair<std::string, Json>> members = {}) {
    Json p = Json::object();
    p.set("file_type", std::move(file_type));
    for (const auto& [k, v] : members) p.set(k, v);
    return p;
}

// Loads `name` from a folder holding only that file and returns the message of the failure;
// checks that the read changed nothing in the folder.
std::string refusal(const fs::path& file, const Json& prof) {
    TempDir dir;
    const fs::path copy = dir / file.filename().string();
    fs::copy_file(file, copy);
    const std::string before = read_bytes(copy);
    std::string message;
    try {
        Loading::load_with_profile(copy, prof, "P");
        message = "(read without a failure)";
    } catch (const Error& e) {
        message = e.what();
    }
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{copy}) << "the read left files behind";
    EXPECT_EQ(read_bytes(copy), before);
    return message;
}

std::string hostile(const std::string& name) { return data_file("hostile/" + name).string(); }

std::string json_failure(const fs::path& file) {
    try {
        varelix::read_json_file(file);
    } catch (const Error& e) {
        return e.what();
    }
    return "(parsed without a failure)";
}

}  // namespace

// ---------------------------------------------------------------- workbooks

TEST(Hostile, DamagedWorkbooksAreRefusedWithTheReason) {
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"not_a_workbook.xlsx",
         "Could not load file not_a_workbook.xlsx using profile 'P': the file is not a valid xlsx workbook: it has "
         "no xl/workbook.xml"},
        {"truncated.xlsx", "Could not load file truncated.xlsx using profile 'P': the file is not a valid xlsx workbook: "},
        {"sheet_cut.xlsx",
         "Could not load file sheet_cut.xlsx using profile 'P': the workbook is damaged: xl/worksheets/sheet1.xml is "
         "not valid XML"},
        {"shared_string_out_of_range.xlsx",
         "Could not load file shared_string_out_of_range.xlsx using profile 'P': the workbook is damaged: shared "
         "string 7 does not exist"},
        // Refused on the size its headers state: nothing is unpacked.
        {"zip_bomb.xlsx",
         "Could not load file zip_bomb.xlsx using profile 'P': the workbook entry xl/worksheets/sheet1.xml is too "
         "large to read (4294967280 bytes when unpacked)"},
        // Claims 1 GiB and holds a few hundred bytes: read as far as the data goes, no more.
        {"lying_size.xlsx",
         "Could not load file lying_size.xlsx using profile 'P': the workbook is damaged: "},
        {"rejected.xls", "Could not load file rejected.xls using profile 'P': the file is not a readable xls workbook: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_THAT(refusal(hostile(c.file), profile("excel")), HasSubstr(c.message));
    }
}

TEST(Hostile, AnXlsThatMakesFreeXlReadPastItsBufferCannotHarmTheApplication) {
    // Found by fuzzing: FreeXL hands iconv more bytes than its buffer holds. xls files are
    // read in a child process, so whatever FreeXL does there, this process gets either the
    // sheet or a message (under AddressSanitizer the child's report stops it; that report
    // is expected in this test's output).
    const std::string message = refusal(hostile("freexl_overread.xls"), profile("excel"));
    EXPECT_THAT(message, testing::AnyOf(HasSubstr("Could not load file freexl_overread.xls using profile 'P': "),
                                        HasSubstr("(read without a failure)")));
}

TEST(Hostile, AnXlsClaimingTheLargestSheetReadsInBoundedTime) {
    // Found by fuzzing: 5 KB that state a 65536 x 256 sheet. FreeXL fills a grid of that size;
    // the read stays well inside the time limit of the child process and holds no cells.
    EXPECT_THAT(refusal(hostile("xls_huge_dimension.xls"), profile("excel")),
                HasSubstr("Could not load file xls_huge_dimension.xls using profile 'P': "));
}

TEST(Hostile, IsolatedWorkReportsHowItEnded) {
    using namespace std::chrono_literals;
    EXPECT_EQ(varelix::run_isolated([] { return std::string("sheet\0bytes", 11); }, 60s, "work"),
              std::string("sheet\0bytes", 11));
    auto message = [](const std::function<std::string()>& f, std::chrono::milliseconds limit) {
        try {
            varelix::run_isolated(f, limit, "reading the test file");
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("(no failure)");
    };
    EXPECT_EQ(message([]() -> std::string { throw Error("the sheet 'A' is damaged"); }, 60s),
              "the sheet 'A' is damaged");
    EXPECT_THAT(message([]() -> std::string { std::abort(); }, 60s),
                HasSubstr("reading the test file stopped unexpectedly: "));
    EXPECT_THAT(message([]() -> std::string { throw std::runtime_error("not ours"); }, 60s),
                HasSubstr("reading the test file stopped unexpectedly: exit status 3"));
    EXPECT_EQ(message(
                  []() -> std::string {
                      std::this_thread::sleep_for(600s);
                      return "";
                  },
                  300ms),
              "reading the test file did not finish within 0 seconds");
}

// ---------------------------------------------------------------- text

TEST(Hostile, BadTextIsRefusedNamingTheLine) {
    EXPECT_THAT(refusal(hostile("invalid_utf8.txt"), profile("txt", {{"encoding", "utf-8"}})),
                HasSubstr("Could not load file invalid_utf8.txt using profile 'P': "));
    EXPECT_THAT(refusal(hostile("invalid_utf8.txt"), profile("txt", {{"encoding", "utf-8"}})),
                HasSubstr("utf-8"));
    EXPECT_THAT(refusal(hostile("nul_bytes.txt"), profile("txt")),
                HasSubstr("Could not load file nul_bytes.txt using profile 'P': line 2, field y_col = 1: '2\\x00\\x00' "
                          "is not a number"));
}

TEST(Hostile, AHundredMegabyteLineReadsInOnePass) {
    TempDir dir;
    std::string line = "1 2";
    line.reserve(100u << 20);
    while (line.size() < (100u << 20)) line += " 3";
    line += "\n7 8\n";
    write_bytes(dir / "long.txt", line);
    line = std::string();
    const auto r = Loading::load_with_profile(dir / "long.txt", profile("txt"), "P");
    EXPECT_EQ(r.data.x.values, (std::vector<double>{1, 7}));
    EXPECT_EQ(r.data.y.values, (std::vector<double>{2, 8}));
}

TEST(Hostile, TenMillionEmptyLinesAreSkipped) {
    TempDir dir;
    std::string text(10'000'000, '\n');
    text += "5 6\n";
    write_bytes(dir / "empty.txt", text);
    text = std::string();
    const auto r = Loading::load_with_profile(dir / "empty.txt", profile("txt", {{"header", Json(nullptr)}}), "P");
    EXPECT_EQ(r.data.x.values, std::vector<double>{5});
    EXPECT_EQ(r.data.y.values, std::vector<double>{6});
    // A header position past them all is named, not searched for ever.
    EXPECT_THAT(refusal(dir / "empty.txt", profile("txt", {{"header", Json(std::int64_t{1'000'000'000'000})}})),
                HasSubstr("header line 1000000000000 does not exist: only 1 lines are left after skipping"));
}

// ---------------------------------------------------------------- JSON and profiles

TEST(Hostile, JsonThatCannotBeRepresentedIsRefused) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"deep.json", "nesting deeper than 512 levels"},
        {"big_number.json", "Number too big to be stored in double"},
        {"lone_surrogate.json", "a \\u escape holds a lone surrogate"},
        {"truncated_utf8.json", "Invalid encoding in string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string m = json_failure(hostile(c.file));
        EXPECT_THAT(m, HasSubstr(": invalid JSON at offset "));
        EXPECT_THAT(m, HasSubstr(c.reason));
    }
    // A million open brackets stop at the depth limit, without a deep recursion.
    EXPECT_THAT(error_of([] { varelix::parse_json(std::string(1'000'000, '[')); }),
                HasSubstr("nesting deeper than 512 levels"));
    // A model file is refused the same way and nothing half-read comes back.
    EXPECT_THAT(error_of([] { varelix::load_model_file(hostile("deep.json")); }),
                HasSubstr("The file is not valid JSON: invalid JSON at offset "));
}

TEST(Hostile, ProfilesNamingAbsurdPositionsGetAMessage) {
    const fs::path text = data_file("cli/small.txt");
    const Json huge = varelix::read_json_file(hostile("huge_columns.json"));
    EXPECT_THAT(refusal(text, huge), HasSubstr("column x_col = 1000000000000 does not exist: line 1 has "));
    EXPECT_THAT(refusal(text, profile("txt", {{"skip_rows", Json(std::int64_t{1'000'000'000'000})}})),
                HasSubstr("the file holds no lines to read"));
    EXPECT_THAT(refusal(hostile("zip_bomb.xlsx"), profile("excel", {{"x_col", Json(std::int64_t{1'000'000'000'000})}})),
                HasSubstr("too large to read"));
    EXPECT_THAT(refusal(data_file("loading/spectra.xlsx"),
                        profile("excel", {{"x_col", Json(std::int64_t{1'000'000'000'000})}, {"y_col", 0}})),
                HasSubstr("column x_col = 1000000000000 does not exist"));
    // A column list that repeats the widest range many times stays one list of 16384 columns.
    std::string many;
    for (int i = 0; i < 200'000; ++i) many += "A:XFD,";
    many += "B";
    EXPECT_EQ(varelix::profile::parse_column_letters(many).size(), 16384u);
}
