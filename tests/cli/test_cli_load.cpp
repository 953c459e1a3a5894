// varelix-cli's frame and its `load` command, run as the user would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/run_cli.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::test::contains;
using varelix::test::ProgramRun;
using varelix::test::run_cli;
using varelix::test::data_file;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

// Help that was asked for is a result: status 0 and text on standard output. A missing or unknown
// command is a wrong call: status 2, with the explanation on standard error.
TEST(CliFrame, HelpListsTheCommandsAndWrongCallsExitWithUsage) {
    TempDir appdata;
    const ProgramRun help = run_cli({"--help"}, appdata.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "usage: varelix-cli COMMAND")) << help.out;
    EXPECT_TRUE(contains(help.out, "  load ")) << help.out;

    const ProgramRun none = run_cli({}, appdata.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_TRUE(contains(none.err, "usage: varelix-cli")) << none.err;

    const ProgramRun unknown = run_cli({"frobnicate"}, appdata.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "unknown command 'frobnicate'")) << unknown.err;

    // --help after a command gives that command's own usage, and it succeeds although --profile
    // and FILE, which load otherwise needs, are absent.
    const ProgramRun load_help = run_cli({"load", "--help"}, appdata.path());
    EXPECT_EQ(load_help.status, 0);
    EXPECT_TRUE(contains(load_help.out, "usage: varelix-cli load --profile NAME FILE [--summary]"));
}

TEST(CliLoad, PrintsPointsInTheirColumnForm) {
    TempDir appdata;
    const ProgramRun run = run_cli({"load", "--profile", "Generic_TXT", data_file("cli/small.txt").string()},
                                   appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // X is a whole-number column and prints without a point; Y prints in the shortest exact form.
    EXPECT_EQ(run.out, "100\t5.5\n101\t6.25\n102\t7.0\n103\t-1e-05\n");
    // The folder is new, so this run also prepares the configuration; doing so must leave no note
    // on standard error.
    EXPECT_EQ(run.err, "");
    // The first run prepared the configuration folder as the desktop application does.
    EXPECT_TRUE(fs::is_regular_file(appdata / "Varelix" / "input_loader.json"));
    EXPECT_TRUE(fs::is_regular_file(appdata / "Varelix" / "plot_config.json"));
}

TEST(CliLoad, SummaryGivesCountAndRanges) {
    TempDir appdata;
    // The file comes before the options and the profile is joined with an equals sign, so this
    // call also covers free order and the second spelling of an option.
    const ProgramRun run = run_cli({"load", data_file("cli/small.txt").string(), "--summary", "--profile=Generic_TXT"},
                                appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The ranges go by value and not by first and last row: the smallest y, -1e-05, stands in the
    // last row and the largest, 7.0, in the third.
    EXPECT_EQ(run.out, "points: 4\nx: 100 103\ny: -1e-05 7.0\n");

    // A file with a header line and no data.
    write_bytes(appdata / "empty.csv", "shift,intensity\n");
    const ProgramRun empty = run_cli({"load", "--profile", "Generic_CSV", "--summary", (appdata / "empty.csv").string()},
                                  appdata.path());
    // No points is a valid result, not a failure. There is no smallest or largest value to print,
    // so both ranges read none.
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "points: 0\nx: none\ny: none\n");
}

TEST(CliLoad, FailuresOfTheWorkExitOneWithTheReadersMessage) {
    TempDir appdata;
    const ProgramRun unknown = run_cli({"load", "--profile", "Nope", data_file("cli/small.txt").string()},
                                       appdata.path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    // The whole message is compared, so it pins the profiles of a freshly prepared folder and
    // their alphabetical order. Adding or renaming a default profile changes this text.
    EXPECT_EQ(unknown.err,
              "Unknown loader profile 'Nope'. Available: Generic_CSV, Generic_Excel, Generic_TXT, Varelix_default\n");

    const ProgramRun missing = run_cli({"load", "--profile", "Generic_TXT", (appdata / "absent.txt").string()},
                                       appdata.path());
    // The call itself is well formed, so an absent file is status 1 and not the 2 of a wrong call.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "Could not load file absent.txt using profile 'Generic_TXT': ")) << missing.err;
}

TEST(CliLoad, WrongCallsExitTwoWithUsage) {
    TempDir appdata;
    const std::string file = data_file("cli/small.txt").string();
    const std::vector<std::vector<std::string>> calls = {
        {"load", "--profile", "Generic_TXT"},              // no file
        {"load", "--profile"},                             // profile without a name
        {"load", "--profile", "Generic_TXT", file, file},  // two files
        {"load", "--profile", "Generic_TXT", "--fast", file},
    };
    for (const auto& call : calls) {
        const ProgramRun run = run_cli(call, appdata.path());
        // The last argument labels the failing case, so no entry of calls may be empty.
        EXPECT_EQ(run.status, 2) << call.back();
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, "usage: varelix-cli load")) << run.err;
    }
}

TEST(CliLoad, UnwritableConfigurationFolderExitsOne) {
    TempDir tmp;
    // A plain file takes the name the program needs for its folder, so creating the folder fails
    // without any change of permissions, which a privileged user could bypass.
    write_bytes(tmp / "Varelix", "a file in the way of the folder");
    const ProgramRun run = run_cli({"load", "--profile", "Generic_TXT", data_file("cli/small.txt").string()},
                                   tmp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "Cannot create the configuration folder")) << run.err;
}
