// `varelix-cli profile detect`: the proposed profile on standard output, --name and --save,
// and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/json.h"
#include "support/core/run_cli.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::test::contains;
using varelix::test::data_file;
using varelix::test::ProgramRun;
using varelix::test::read_bytes;
using varelix::test::run_cli;
using varelix::test::TempDir;

// Follows one profile from proposal to use, with a single settings folder shared by all runs. A
// plain detect only prints; with --save the profile enters input_loader.json under the name of the
// file, and a load by that name then reads the data. The order of the runs matters, because the
// later checks compare the settings file with what the earlier runs left in it.
TEST(CliProfile, PrintsTheProposalAndSavesItUnderItsName) {
    TempDir appdata;
    const std::string file = data_file("detect/rruff_anatase.txt").string();
    const ProgramRun run = run_cli({"profile", "detect", file}, appdata.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard output holds the profile and nothing else, in this key order; the remark about the
    // points read goes to standard error.
    EXPECT_EQ(run.out,
              "{\n    \"file_type\": \"txt\",\n    \"separator\": \",\",\n    \"sep_is_regex\": false,\n"
              "    \"decimal\": \".\",\n    \"encoding\": \"utf-8\",\n    \"skip_rows\": 0,\n    \"header\": null,\n"
              "    \"comment\": \"#\",\n    \"x_col\": 0,\n    \"y_col\": 1,\n    \"sheet_name\": 0,\n"
              "    \"usecols_excel\": null\n}\n");
    EXPECT_TRUE(contains(run.err, "reads 21 points")) << run.err;
    const fs::path loaders = appdata / "Varelix" / "input_loader.json";
    // The first run has already created the settings file with the default profiles. This copy is
    // what the backup must equal after the save.
    const std::string before = read_bytes(loaders);
    EXPECT_FALSE(varelix::read_json_file(loaders).contains("rruff_anatase"));  // not saved without --save

    const ProgramRun saved = run_cli({"profile", "detect", file, "--save"}, appdata.path());
    ASSERT_EQ(saved.status, 0) << saved.err;
    const varelix::Json after = varelix::read_json_file(loaders);
    ASSERT_TRUE(after.contains("rruff_anatase"));
    // The four default profiles plus the new one, so saving adds to the file and does not replace
    // its content.
    EXPECT_EQ(after.size(), 5u);
    EXPECT_EQ(read_bytes(loaders.string() + ".bak"), before);

    // The saved profile loads the file; the same name again is refused and changes nothing.
    const ProgramRun load = run_cli({"load", "--profile", "rruff_anatase", "--summary", file}, appdata.path());
    EXPECT_EQ(load.out, "points: 21\nx: 79.84985 3458.524\ny: 0.0 167231.1\n") << load.err;
    const std::string with_one = read_bytes(loaders);
    const ProgramRun again = run_cli({"profile", "detect", file, "--save"}, appdata.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.err, "A profile named 'rruff_anatase' already exists in input_loader.json.")) << again.err;
    // A refused save must leave the file as it was, byte for byte.
    EXPECT_EQ(read_bytes(loaders), with_one);

    // The options stand on both sides of the file name, and --name takes the place of the name
    // derived from the file.
    const ProgramRun named = run_cli({"profile", "detect", "--name", "Neegala", data_file("detect/neegala_pst.txt").string(),
                                      "--save"},
                                     appdata.path());
    ASSERT_EQ(named.status, 0) << named.err;
    // Columns count from 0, so 3 is the fourth column of the file.
    EXPECT_EQ(*varelix::read_json_file(loaders).find("Neegala")->find("x_col"), varelix::Json(3));
}

TEST(CliProfile, WrongCallsAndUnreadableFiles) {
    TempDir appdata;
    TempDir dir;
    varelix::test::write_bytes(dir / "words.txt", "no numbers here\nnone at all\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // No a.txt is ever made: the wrong option beside it must be refused with status 2 before the
    // file is opened. The last two rows are proper calls that fail on the file, one without any
    // numbers and one that does not exist, hence status 1.
    const Case cases[] = {
        {{"profile"}, 2, "a subcommand is required"},
        {{"profile", "guess", "a.txt"}, 2, "unknown subcommand 'guess'"},
        {{"profile", "detect"}, 2, "FILE is required"},
        {{"profile", "detect", "a.txt", "--frob"}, 2, "unknown option '--frob'"},
        {{"profile", "detect", (dir / "words.txt").string()}, 1, "Cannot propose a profile for words.txt: "},
        {{"profile", "detect", (dir / "absent.txt").string()}, 1, "Cannot propose a profile for absent.txt: "},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_cli(c.args, appdata.path());
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // Nothing may reach standard output on failure, where a caller would take it for a
        // profile.
        EXPECT_EQ(r.out, "") << c.args.back();
    }
    EXPECT_TRUE(contains(run_cli({"profile", "--help"}, appdata.path()).out,
                         "usage: varelix-cli profile detect FILE [--name NAME] [--save]"));
}
