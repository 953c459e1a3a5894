// The loader profiles on the command line: `varelix-cli profiles`, the profile a command takes
// when the call names none, and the names suggested for a profile that does not exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix::test;

namespace {

class CliProfiles : public CliCommandTest {
protected:
    // Replaces the default profiles before the first run (the defaults are written only when
    // the file is missing).
    void write_profiles(const std::string& json) const {
        fs::create_directories(appdata / "Varelix");
        write_bytes(appdata / "Varelix" / "input_loader.json", json);
    }
    static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
};

constexpr const char* kMixedProfiles = R"({
    "zeta_txt": {"file_type": "txt"},
    "Alpha_csv": {"file_type": "csv", "separator": ","},
    "beta_txt": {"file_type": " TXT "},
    "Excel_B": {"file_type": "excel"},
    "excel_a": {"file_type": "xlsx"},
    "broken": "not an object"
})";

}  // namespace

TEST_F(CliProfiles, ListsNameAndFileTypeInCaseInsensitiveOrder) {
    write_profiles(R"({"b": {"file_type": " CSV "}, "A": {"file_type": "excel"}, "c\ttab": {"file_type": "txt"},
                       "none": {}, "weird": [1], "Dat": {"file_type": "dat"}})");
    const ProgramRun r = run_command("profiles", {});
    ASSERT_EQ(r.status, 0) << r.err;
    // The type as the reader takes it; a tab inside a name would split its line, so it prints blank.
    EXPECT_EQ(r.out, "A\texcel\nb\tcsv\nc tab\ttxt\nDat\tdat\nnone\t\nweird\t\n");
    EXPECT_EQ(r.err, "");

    const ProgramRun extra = run_command("profiles", {"--all"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_TRUE(contains(extra.err, "usage: varelix-cli profiles")) << extra.err;
    EXPECT_TRUE(run_command("profiles", {"--help"}).out.starts_with("usage: varelix-cli profiles\n"));

    write_profiles("{}");
    const ProgramRun empty = run_command("profiles", {});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "input_loader.json must contain a non-empty JSON object (dict).\n");
}

TEST_F(CliProfiles, WithoutProfileTheFileExtensionChoosesAndStandardErrorSaysSo) {
    // The default profiles: Generic_TXT, not Generic_CSV (first of all), reads a text file.
    const ProgramRun txt = run_command("load", {"--summary", data_file("cli/small.txt").string()});
    ASSERT_EQ(txt.status, 0) << txt.err;
    EXPECT_EQ(txt.out, "points: 4\nx: 100 103\ny: -1e-05 7.0\n");
    EXPECT_EQ(txt.err, "Using loader profile 'Generic_TXT', the first for .txt files.\n");

    write_profiles(kMixedProfiles);
    const struct {
        const char* file;
        const char* note;
    } cases[] = {
        {"s.txt", "Using loader profile 'beta_txt', the first for .txt files."},
        {"s.CSV", "Using loader profile 'Alpha_csv', the first for .csv files."},
        {"s.xlsx", "Using loader profile 'excel_a', the first for .xlsx/.xls files."},
        {"s.Xls", "Using loader profile 'excel_a', the first for .xlsx/.xls files."},
        {"s.dat", "Using loader profile 'Alpha_csv', the first by name: no profile is for .dat files."},
        {"s", "Using loader profile 'Alpha_csv', the first by name: no profile is for files without an extension."},
    };
    for (const auto& c : cases) {
        // The files do not exist: the note comes before the reader's message.
        const ProgramRun r = run_command("load", {(out / c.file).string()});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(first_line(r.err), c.note) << r.err;
    }
    // Every command that reads a spectrum file chooses alike.
    const std::string file = (out / "s.txt").string();
    for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
             {"filter", "--filter", "moving_average", "--param", "window_size=3", file},
             {"baseline", "--method", "rubberband", file},
             {"fit", "--model", kLorentzModel.string(), file},
             {"plot", file, "--out", (out / "p.png").string()}}) {
        const ProgramRun r = run_cli(call, appdata.path());
        EXPECT_EQ(r.status, 1) << call[0];
        EXPECT_EQ(first_line(r.err), "Using loader profile 'beta_txt', the first for .txt files.") << r.err;
    }
    // A named profile is taken as it is, without a note.
    const ProgramRun named = run_command("load", {"--profile", "zeta_txt", file});
    EXPECT_TRUE(named.err.starts_with("Could not load file s.txt using profile 'zeta_txt'")) << named.err;
}

TEST_F(CliProfiles, AFolderTakesTheKindOfMostOfItsSpectrumFiles) {
    TempDir in;
    write_bytes(in / "a.txt", "1 2\n2 3\n");
    write_bytes(in / "b.TXT", "1 2\n2 4\n");
    write_bytes(in / "c.csv", "x,y\n1,2\n");
    write_bytes(in / "notes.md", "not a spectrum");
    const ProgramRun run = run_command("preprocess", {"--step", "min", "--out", out.path().string(), in.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Using loader profile 'Generic_TXT', the first for .txt files, the kind of 2 of the folder's 3 "
                       "spectrum files.\n");
    EXPECT_TRUE(contains(run.out, "2 written, 0 skipped of 2 files")) << run.out;

    // As many .csv as .txt files: the call must choose, and nothing is written.
    TempDir tied, tied_out;
    write_bytes(tied / "a.txt", "1 2\n");
    write_bytes(tied / "b.csv", "1,2\n");
    const ProgramRun tie = run_command("batch-fit", {"--model", kLorentzModel.string(), "--xmin", "0", tied.path().string()});
    EXPECT_EQ(tie.status, 1);
    EXPECT_EQ(tie.err, "The folder " + tied.path().string() +
                           " holds as many .txt as .csv files; choose the loader profile with --profile NAME.\n");
    EXPECT_FALSE(fs::exists(tied / "batch_fit_results_1"));

    // No spectrum file at all: the first profile by name, whose run then finds nothing.
    TempDir none;
    const ProgramRun empty = run_command("preprocess", {"--step", "min", "--out", out.path().string(), none.path().string()});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.err, "Using loader profile 'Generic_CSV', the first by name: the folder holds no .txt, .csv, "
                         ".xlsx or .xls file.\n");
    EXPECT_TRUE(contains(empty.out, "No .csv files found in")) << empty.out;
}

TEST_F(CliProfiles, AnUnknownNameIsFollowedByTheClosestNames) {
    const std::string unknown = "Unknown loader profile '";
    const std::string available = "'. Available: Generic_CSV, Generic_Excel, Generic_TXT, Varelix_default\n";
    const struct {
        const char* given;
        const char* hint;  // "" for none
    } cases[] = {
        {"generic_txt", "Did you mean 'Generic_TXT'?\n"},            // letter case
        {" Generic_TXT", "Did you mean 'Generic_TXT'?\n"},           // a blank in front
        {"Generic_TX", "Did you mean 'Generic_TXT'?\n"},             // held whole, before one edit away
        {"Varelix_defualt", "Did you mean 'Varelix_default'?\n"},    // two letters swapped
        {"txt", "Did you mean 'Generic_TXT'?\n"},
        {"generic", "Did you mean 'Generic_CSV', 'Generic_Excel' or 'Generic_TXT'?\n"},
        {"Nope", ""},
        {"Generic_PDF", ""},                                         // a wrong kind is no typo
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_command("load", {"--profile", c.given, data_file("cli/small.txt").string()});
        EXPECT_EQ(r.status, 1) << c.given;
        EXPECT_EQ(r.err, unknown + c.given + available + c.hint);
    }
    // Folder commands add the names after their own message.
    TempDir in;
    const ProgramRun batch = run_command("preprocess", {"--step", "min", "--profile", "generic_txt", "--out",
                                                        out.path().string(), in.path().string()});
    EXPECT_EQ(batch.status, 1);
    EXPECT_TRUE(batch.err.starts_with("Cannot resolve profile 'generic_txt':\nUnknown loader profile")) << batch.err;
    EXPECT_TRUE(batch.err.ends_with("\nDid you mean 'Generic_TXT'?\n")) << batch.err;
}
