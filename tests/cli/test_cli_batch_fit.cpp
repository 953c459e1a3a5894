// `varelix-cli batch-fit`: the results folder it writes (images, summary, last model), what it
// prints where, that it runs the same chain as the desktop command, and its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/io/workbook_reader.h"
#include "core/model/component.h"
#include "core/model/model_file.h"
#include "core/processing/batch_fit.h"
#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;

namespace {

// Gives each test an input folder with two spectra that can be fitted, a .txt file without numbers
// and a .csv file outside the profile's kind. GoogleTest builds a new fixture for every test, so
// the numbering of the results folders starts at 1 each time.
class CliBatchFit : public CliCommandTest {
protected:
    TempDir folder;

    void SetUp() override {
        write_bytes(folder / "a.txt", read_bytes(kLorentzSpectrum));
        // The same spectrum shifted by 4 along X, so the second fit moves the centre.
        std::string shifted;
        for (const std::string& line : lines(read_bytes(kLorentzSpectrum))) {
            const std::size_t tab = line.find('\t');
            // Just the X number is rewritten; the rest of the line, from the tab on, is copied as
            // text. A row at X 400 moves to 404 and keeps its Y. A line without a tab would make
            // substr throw.
            shifted += num::shortest(std::stod(line.substr(0, tab)) + 4) + line.substr(tab) + "\n";
        }
        // The upper-case extension checks that files are matched without regard to case.
        write_bytes(folder / "B.TXT", shifted);
        write_bytes(folder / "broken.txt", "no numbers here\n");
        write_bytes(folder / "other.csv", "1,2\n");
    }
    // Splits at line feeds and leaves out empty lines. Text after the last line feed is dropped:
    // "a\n\nb\nc" gives a and b. A message must therefore end its line to be counted.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            if (nl > start) out.push_back(text.substr(start, nl - start));
        return out;
    }
    // The extra arguments follow the fixed ones and should end with the folder. The range 450 to
    // 600 holds both peak centres, 520 and 524.
    ProgramRun batch_fit(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--profile", "Generic_TXT", "--model", kLorentzModel.string(),
                                         "--xmin", "450", "--xmax", "600"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_command("batch-fit", args);
    }
    // Gives an empty string when the text holds no finished line.
    std::string last_line(const std::string& out) const { return lines(out).empty() ? "" : lines(out).back(); }
};

}  // namespace

TEST_F(CliBatchFit, WritesImagesSummaryAndTheLastModelIntoANumberedFolder) {
    const ProgramRun r = batch_fit({folder.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path root = folder / "batch_fit_results_1";
    EXPECT_EQ(last_line(r.out), root.string());
    EXPECT_TRUE(contains(r.out, "Batch fitting finished!\n\nSaved 2 fit results to:\n" + (root / "batch_summary.xlsx").string()))
        << r.out;
    // One line means that broken.txt is reported and other.csv is passed over without a message.
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(r.err.starts_with("skipped broken.txt: ")) << r.err;

    // Upper-case names sort before lower-case ones; each image is named after its file.
    EXPECT_EQ(read_bytes(root / "plots" / "B.TXT.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(fs::exists(root / "plots" / "a.txt.png"));
    EXPECT_FALSE(fs::exists(root / "plots" / "broken.txt.png"));

    const SheetTable t = read_workbook_sheet(root / "batch_summary.xlsx", SheetSelector::at(0));
    // One header row and two fitted files; the skipped file gets no row.
    ASSERT_EQ(t.row_count, 3u);
    EXPECT_EQ(t.rows[1].find(0)->text, "B.TXT");
    EXPECT_EQ(t.rows[2].find(0)->text, "a.txt");
    EXPECT_EQ(t.rows[1].find(3)->text, "Generic_TXT");
    EXPECT_TRUE(near_rel(t.rows[1].find(6)->number, 524.0, 0, 0.05));  // Peak_center of B.TXT
    EXPECT_TRUE(near_rel(t.rows[2].find(6)->number, 520.0, 0, 0.05));

    // model.json holds the last fit (a.txt), labels and bounds as given.
    const std::vector<Component> model = load_model_file(root / "model.json");
    // Index 1 is the centre among the flat parameters. The comparison is exact, so the workbook
    // and the model file must both keep the fitted number without rounding.
    EXPECT_EQ(flat_param_values(model)[1], t.rows[2].find(6)->number);
    EXPECT_EQ(flat_param_bounds(model).lower[1], 500.0);

    // A second run takes the next number.
    const ProgramRun again = batch_fit({folder.path().string()});
    EXPECT_EQ(last_line(again.out), (folder / "batch_fit_results_2").string());
}

// The command runs the desktop chain: its last model equals the core chain's on the same files.
TEST_F(CliBatchFit, FilteredRunEqualsTheCoreChain) {
    // Filter parameters reach the command as text, and the core run below gets them as numbers;
    // equal models at the end show that both forms lead to the same filtering.
    const ProgramRun r = batch_fit({"--filter", "savitzky_golay", "--param", "window_length=7", "--param",
                                    "polyorder=2", folder.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;

    // The profile is read after the run, because the command writes this configuration file.
    const Json profiles = read_json_file(appdata / "Varelix" / "input_loader.json");
    BatchFitInputs in;
    in.profile = *profiles.find("Generic_TXT");
    in.profile_name = "Generic_TXT";
    in.workspace.components = load_model_file(kLorentzModel);
    // Must stay the same range as the one batch_fit passes, or the two fits would differ.
    in.workspace.batch_xlim = XRange{450, 600};
    Json params = Json::object();
    params.set("window_length", 7);
    params.set("polyorder", 2);
    in.workspace.active_filter = ActiveFilter{"savitzky_golay", params};
    in.files = list_batch_inputs(folder.path(), in.profile);
    TempDir scratch;
    // The core run writes into a folder of its own, apart from the results of the command that are
    // read below.
    in.folder = create_batch_fit_folder(scratch.path());
    const BatchFitRun core = batch_fit_files(in);
    // The command's model has been through a JSON file and the core's has not, so equality also
    // requires that writing and reading keep all values unchanged.
    EXPECT_EQ(load_model_file(folder / "batch_fit_results_1" / "model.json"), core.workspace.components);
}

TEST_F(CliBatchFit, NothingFittedExitsOneWithoutWorkbook) {
    // A centre bound pair that is not ordered: the solver refuses every file.
    Json model = read_json_file(kLorentzModel);
    // A reference into the document, so the assignment below changes the model itself before it is
    // written out.
    Json& center = *model.as_array()[0].find("bounds")->find("center");
    center = parse_json("[540.0, 500.0]");
    write_bytes(out / "refused.json", write_json_compact(model));
    // The call is spelled out because batch_fit fixes the model file. The folder has to stay last,
    // as it is replaced through args.back() further down.
    std::vector<std::string> args = {"--profile", "Generic_TXT", "--model", (out / "refused.json").string(),
                                     "--xmin", "450", "--xmax", "600", folder.path().string()};
    const ProgramRun r = run_command("batch-fit", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "skipped a.txt: the fit failed: ")) << r.err;
    EXPECT_EQ(last_line(r.err), "No successful fits to save.");
    // The results folder is made even when no fit succeeds and its path is still printed, but the
    // summary and the model are left out.
    const fs::path root = folder / "batch_fit_results_1";
    EXPECT_EQ(last_line(r.out), root.string());
    EXPECT_FALSE(fs::exists(root / "batch_summary.xlsx"));
    EXPECT_FALSE(fs::exists(root / "model.json"));

    // A folder without files of the kind: the folder stays, empty.
    TempDir empty;
    args.back() = empty.path().string();
    const ProgramRun none = run_command("batch-fit", args);
    EXPECT_EQ(none.status, 1);
    // The whole of standard error is compared, so no other message may appear beside this one.
    EXPECT_EQ(none.err, "No .txt files found in the selected folder.\n");
    EXPECT_TRUE(fs::is_directory(empty / "batch_fit_results_1" / "plots"));
}

TEST_F(CliBatchFit, WrongCallsExitTwoAndWriteNothing) {
    const std::string model = kLorentzModel.string(), dir = folder.path().string();
    // Each call has one mistake, so the message expected can be tied to it.
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"--profile", "Generic_TXT", "--model", model, dir}, "--xmin A, --xmax B or both are required"},
        {{"--profile", "Generic_TXT", "--xmin", "450", "--xmax", "600", dir}, "--model MODEL.json is required"},
        {{"--profile", "Generic_TXT", "--model", model, "--xmin", "450", "--xmax", "600"}, "FOLDER is required"},
        {{"--profile", "Generic_TXT", "--model", model, "--xmin", "600", "--xmax", "450", dir},
         "--xmin must not be above --xmax"},
        {{"--profile", "Generic_TXT", "--model", model, "--xmin", "nan", "--xmax", "600", dir},
         "--xmin needs a finite number"},
        {{"--profile", "Generic_TXT", "--model", model, "--xmin", "450", "--xmax", "600", "--param", "a=1", dir},
         "--param needs --filter NAME"},
        {{"--profile", "Generic_TXT", "--model", model, "--xmin", "450", "--xmax", "600", "--filter", "nope", dir},
         "Unknown filter 'nope'"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_command("batch-fit", c.args);
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_TRUE(contains(r.err, c.problem)) << r.err;
        EXPECT_TRUE(contains(r.err, "usage: varelix-cli batch-fit")) << c.problem;
    }
    // Checked after all the calls: had one of them got as far as making its results folder, it
    // would have taken number 1.
    EXPECT_FALSE(fs::exists(folder / "batch_fit_results_1"));

    const ProgramRun help = run_command("batch-fit", {"--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, while the usage text after a
    // wrong call goes to standard error with status 2.
    EXPECT_TRUE(help.out.starts_with("usage: varelix-cli batch-fit --profile NAME --model MODEL.json")) << help.out;
    // The two spaces on either side of the name match its entry in the command list, not a mention
    // inside a sentence.
    EXPECT_TRUE(contains(run_command("--help", {}).out, "  batch-fit  "));
}

// One end of the zoom range may be left open; the summary says so in its range columns.
TEST_F(CliBatchFit, AnOpenEndOfTheRangeShowsInTheSummary) {
    // Called directly because batch_fit sets both ends of the range.
    const ProgramRun r = run_command("batch-fit", {"--profile", "Generic_TXT", "--model", kLorentzModel.string(),
                                                   "--xmax", "600", folder.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const SheetTable t = read_workbook_sheet(folder / "batch_fit_results_1" / "batch_summary.xlsx", SheetSelector::at(0));
    ASSERT_EQ(t.row_count, 3u);
    // The open lower end is stored as the text "-inf", as a numeric cell cannot hold an infinity;
    // the given end stays a number.
    EXPECT_EQ(t.rows[1].find(1)->text, "-inf");
    EXPECT_EQ(t.rows[1].find(2)->number, 600.0);
    EXPECT_TRUE(near_rel(t.rows[2].find(6)->number, 520.0, 0, 0.05));  // Peak_center of a.txt
}
