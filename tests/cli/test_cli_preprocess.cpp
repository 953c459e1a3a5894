// `varelix-cli preprocess`: batch preprocessing of a folder, the files it writes (the same as
// the folder runner of the desktop commands writes), its summary, and its exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/platform.h"
#include "core/processing/batch.h"
#include "support/core/run_cli.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::test::contains;
using varelix::test::ProgramRun;
using varelix::test::run_cli;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// An input folder with two readable spectra, one broken file and one of another kind.
struct Inputs {
    // Each test builds its own Inputs, so it may add files here without disturbing another test.
    TempDir dir;
    // S2.TXT checks that the extension matches in any letter case. The points of s1.txt at 100 and
    // 900 lie outside the 200 to 400 range used below. A Generic_TXT run sees three files, since
    // other.csv is not of its kind.
    Inputs() {
        write_bytes(dir / "s1.txt", "100 10\n200 12\n300 11\n400 15\n900 1\n");
        write_bytes(dir / "S2.TXT", "150 0.5\n250 1.5\n350 2.25\n");
        write_bytes(dir / "broken.txt", "no numbers here\n");
        write_bytes(dir / "other.csv", "1,2\n");
    }
    std::string path() const { return dir.path().string(); }
};

// Expected texts are written with a bare line feed, while the program ends lines with kLineEnd.
// Each line feed is replaced so that the byte comparison holds on every platform.
std::string nl(const std::string& lines_with_lf) {
    std::string out;
    for (char c : lines_with_lf) {
        if (c == '\n') out += varelix::kLineEnd;
        else out += c;
    }
    return out;
}

}  // namespace

TEST(CliPreprocess, HelpAndTheCommandList) {
    TempDir appdata;
    const ProgramRun help = run_cli({"preprocess", "--help"}, appdata.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "usage: varelix-cli preprocess --step STEP --profile NAME --out DIR")) << help.out;
    // The blanks on both sides match the entry in the command list rather than the word inside
    // some other text.
    const ProgramRun list = run_cli({"--help"}, appdata.path());
    EXPECT_TRUE(contains(list.out, "  preprocess  ")) << list.out;
}

TEST(CliPreprocess, MinimumWithinTheZoomRangeSkipsTheBrokenFile) {
    TempDir appdata, out;
    Inputs in;
    // Gives one limit as two arguments and the other joined by an equals sign, so both spellings
    // are covered.
    const ProgramRun run = run_cli({"preprocess", "--step", "min", "--profile", "Generic_TXT", "--out",
                                    out.path().string(), "--xmin", "200", "--xmax=400", in.path()},
                                   appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A skipped file is part of the normal summary on standard output: the status stays 0 and
    // standard error stays empty.
    EXPECT_TRUE(contains(run.out, "skipped broken.txt: Could not load file broken.txt using profile 'Generic_TXT'"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "Processed spectra saved to:\n" + out.path().string() +
                                      "\n2 written, 1 skipped of 3 files\n"))
        << run.out;
    // The limits are inclusive and applied before the minimum is taken: 12, 11, 15 remain, less 11
    // gives 1, 0, 4. Had the point at 900 been kept, its value 1 would have been the minimum.
    EXPECT_EQ(read_bytes(out / "s1_min_sub.txt"), nl("200\t1\n300\t0\n400\t4\n"));
    // The point at 150 is cut off, so the minimum is 1.5 and 2.25 becomes 0.75.
    EXPECT_EQ(read_bytes(out / "S2_min_sub.txt"), nl("250\t0.0\n350\t0.75\n"));
    EXPECT_FALSE(fs::exists(out / "broken_min_sub.txt"));
    EXPECT_FALSE(fs::exists(out / "other_min_sub.txt"));
}

TEST(CliPreprocess, EachStepWritesWhatTheFolderRunnerWrites) {
    TempDir appdata;
    Inputs in;
    // The .dat extension keeps the reference out of the batch, which takes the .txt files of this
    // same folder.
    write_bytes(in.dir / "ref.dat", "100 1\n200 2\n300 3\n400 4\n900 5\n");
    struct Case {
        std::vector<std::string> options;
        varelix::BatchStep step;
    };
    varelix::Spectrum ref;
    // What remains of ref.dat under --xmax 400: the point at 900 is left out by hand, because the
    // core step takes a reference that is already cut.
    ref.x = {{100, 200, 300, 400}, true};
    ref.y = {{1, 2, 3, 4}, true};
    // Each row pairs command-line options with the core step they should produce. The step name
    // must stay second in options, since the loop uses options[1] as label and to recognise
    // subtract. In --param=polyorder=1 only the first equals sign ends the option name.
    const std::vector<Case> cases = {
        {{"--step", "linear"}, varelix::batch_linear_step()},
        {{"--step", "filter", "--filter", "savitzky_golay", "--param", "window_length=3", "--param=polyorder=1"},
         varelix::batch_filter_step("savitzky_golay", varelix::parse_json(R"({"window_length": 3, "polyorder": 1})"))},
        {{"--step", "normalize", "--region", "150:350"}, varelix::batch_normalize_step(150, 350)},
        {{"--step", "subtract", "--reference", (in.dir / "ref.dat").string(), "--xmax", "400"},
         varelix::batch_subtract_step(ref)},
    };
    for (const auto& c : cases) {
        // New folders for each step, so the file count at the end sees the output of one step
        // only.
        TempDir cli_out, core_out;
        std::vector<std::string> args = {"preprocess", "--profile", "Generic_TXT", "--out", cli_out.path().string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in.path());
        const ProgramRun run = run_cli(args, appdata.path());
        ASSERT_EQ(run.status, 0) << c.options[1] << ": " << run.err;

        // Spells out what the run above takes from Generic_TXT: columns split at white space and
        // no header line. If that default profile changes, this copy has to follow.
        const varelix::Json profile = varelix::parse_json(
            R"({"file_type": "txt", "separator": "\\s+", "sep_is_regex": true, "header": null, "x_col": 0, "y_col": 1})");
        varelix::BatchOptions options;
        // Only --xmax was given, so the lower side stays open.
        if (c.options[1] == "subtract") options.limits = std::make_pair(-INFINITY, 400.0);
        const auto summary = varelix::batch_process_folder(
            profile, "Generic_TXT", varelix::list_batch_inputs(in.dir.path(), profile), core_out.path(), c.step,
            options);
        // Without this, a run that wrote nothing would pass, as the loop below would compare
        // nothing.
        ASSERT_FALSE(summary.written.empty()) << c.options[1];
        for (const std::string& name : summary.written) {
            EXPECT_EQ(read_bytes(cli_out / name), read_bytes(core_out / name)) << c.options[1] << " " << name;
        }
        // The loop checks only names the core run wrote; equal counts rule out additional files
        // from the command.
        EXPECT_EQ(std::distance(fs::directory_iterator(cli_out.path()), fs::directory_iterator()),
                  static_cast<long>(summary.written.size()))
            << c.options[1];
    }
}

TEST(CliPreprocess, NoFilesOfTheKindIsAFinishedRun) {
    TempDir appdata, out;
    Inputs in;
    // Inputs holds no Excel file, so there is no work to do, which counts as success and not as a
    // failure.
    const ProgramRun run = run_cli({"preprocess", "--step", "min", "--profile", "Generic_Excel", "--out",
                                    out.path().string(), in.path()},
                                   appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No .xlsx/.xls files found in:\n" + in.path() + "\n");
}

TEST(CliPreprocess, FailuresOfTheWorkExitOne) {
    TempDir appdata, out;
    Inputs in;
    const ProgramRun unknown = run_cli({"preprocess", "--step", "min", "--profile", "Nope", "--out",
                                        out.path().string(), in.path()},
                                       appdata.path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "Cannot resolve profile 'Nope':\nUnknown loader profile 'Nope'.")) << unknown.err;

    const ProgramRun absent = run_cli({"preprocess", "--step", "min", "--profile", "Generic_TXT", "--out",
                                       out.path().string(), (in.dir / "absent").string()},
                                      appdata.path());
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.err, "Cannot read the folder")) << absent.err;

    // The reference itself is readable, but its x values end at 900, so --xmin 5000 leaves no
    // point of it.
    const ProgramRun no_ref = run_cli({"preprocess", "--step", "subtract", "--reference", (in.dir / "s1.txt").string(),
                                       "--xmin", "5000", "--profile", "Generic_TXT", "--out", out.path().string(),
                                       in.path()},
                                      appdata.path());
    EXPECT_EQ(no_ref.status, 1);
    EXPECT_TRUE(contains(no_ref.err, "No data to subtract")) << no_ref.err;

    // A plain file already has the name of the output folder, so the folder cannot be made.
    write_bytes(out / "in_the_way", "a file");
    const ProgramRun blocked = run_cli({"preprocess", "--step", "min", "--profile", "Generic_TXT", "--out",
                                        (out / "in_the_way").string(), in.path()},
                                       appdata.path());
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(contains(blocked.err, "Cannot create the output folder")) << blocked.err;
}

TEST(CliPreprocess, WrongCallsExitTwoWithUsage) {
    TempDir appdata, out;
    Inputs in;
    const std::string o = out.path().string(), i = in.path();
    // The rows without a note cover crossed limits (5 above 1), an unknown filter, a window size
    // that is no whole number, a parameter given twice, a region that runs backwards, and a region
    // with one bound only.
    const std::vector<std::vector<std::string>> calls = {
        {"--profile", "Generic_TXT", "--out", o, i},                                   // no step
        {"--step", "smooth", "--profile", "Generic_TXT", "--out", o, i},               // unknown step
        {"--step", "min", "--profile", "Generic_TXT", i},                              // no output folder
        {"--step", "min", "--profile", "Generic_TXT", "--out", o},                     // no input folder
        {"--step", "min", "--profile", "Generic_TXT", "--out", o, i, i},               // two input folders
        {"--step", "min", "--profile", "Generic_TXT", "--out", o, "--fast", i},        // unknown option
        {"--step", "min", "--profile", "Generic_TXT", "--out", o, "--xmin", "a", i},   // not a number
        {"--step", "min", "--profile", "Generic_TXT", "--out", o, "--xmin", "5", "--xmax", "1", i},
        {"--step", "min", "--profile", "Generic_TXT", "--out", o, "--region", "1:2", i},  // region of another step
        {"--step", "filter", "--profile", "Generic_TXT", "--out", o, i},                  // no filter
        {"--step", "filter", "--filter", "nope", "--profile", "Generic_TXT", "--out", o, i},
        {"--step", "filter", "--filter", "moving_average", "--profile", "Generic_TXT", "--out", o, i},  // no param
        {"--step", "filter", "--filter", "moving_average", "--param", "window_size=1e-3", "--profile", "Generic_TXT",
         "--out", o, i},
        {"--step", "filter", "--filter", "moving_average", "--param", "window_size=3", "--param", "window_size=5",
         "--profile", "Generic_TXT", "--out", o, i},
        {"--step", "subtract", "--profile", "Generic_TXT", "--out", o, i},            // no reference
        {"--step", "normalize", "--profile", "Generic_TXT", "--out", o, i},           // no region
        {"--step", "normalize", "--region", "600:500", "--profile", "Generic_TXT", "--out", o, i},
        {"--step", "normalize", "--region", "600", "--profile", "Generic_TXT", "--out", o, i},
    };
    for (auto call : calls) {
        // The loop variable is a copy, so the command name can be put in front without changing
        // the table. It shifts the indexes by one: call[2] is the step name, or the profile in the
        // row without a step.
        call.insert(call.begin(), "preprocess");
        const ProgramRun run = run_cli(call, appdata.path());
        EXPECT_EQ(run.status, 2) << call[2] << " " << call.back();
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, "usage: varelix-cli preprocess")) << run.err;
    }
    // Most rows name this folder as --out, so a refusal that came after writing had begun would
    // show here.
    EXPECT_TRUE(fs::is_empty(out.path()));
}
