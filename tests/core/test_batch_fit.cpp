// Batch fit: the numbered output folder, the chain from file to file (each fit starting from the
// last successful one), the summary's columns and cells, skips, cancel and the closing texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/config/file_utils.h"
#include "core/fit/model_fit.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "core/model/component.h"
#include "core/model/model_file.h"
#include "core/processing/batch_fit.h"
#include "core/processing/filtering.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::data_file;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// The raw string leaves the JSON escape in place, so the parser turns \\s+ into the regex \s+. The
// layout has to match what spectrum_text writes: no header line, X, whitespace, Y.
const Json kTxt =
    parse_json(R"({"file_type": "txt", "separator": "\\s+", "sep_is_regex": true, "header": null, "x_col": 0, "y_col": 1})");

// A Lorentzian near 520 on a line, X = 400 ... 640 by 2 (tests/data/cli).
const fs::path kSpectrum = data_file("cli/lorentz_linear.txt");

// Loads the file afresh for each call, so a test may fix parameters or drop bounds in its own copy
// without touching another's. The tests count on component 0 being the peak "Peak" and component 1
// the line "Base", five parameters together.
std::vector<Component> lorentz_model() { return load_model_file(data_file("cli/lorentz_linear_model.json")); }

// The fixture's lines with every Y scaled by `scale` and then lowered by `minus`; `bad_x` (when
// in the file) gets an infinite Y, which no fit accepts.
std::string spectrum_text(double scale, double bad_x = -1, double minus = 0) {
    std::istringstream in(read_bytes(kSpectrum));
    std::string out;
    double x, y;
    // Stops at the first pair that does not read as two numbers. Y is scaled before `minus` is
    // taken off, so 300 with scale 1.5 and minus 200 becomes 250. The exact comparison with bad_x
    // works because the X values are whole numbers, and the default -1 matches none of them. 1e999
    // is beyond the range of a double.
    while (in >> x >> y)
        out += num::shortest(x) + " " + (x == bad_x ? std::string("1e999") : num::shortest(y * scale - minus)) + "\n";
    return out;
}

// The default range keeps both of its ends, so the fixture's step of 2 leaves 76 points from 450
// to 600, well above the five parameters of the model.
Workspace workspace_with(std::vector<Component> model, XRange zoom = {450, 600}) {
    Workspace ws;
    ws.components = std::move(model);
    ws.batch_xlim = zoom;
    return ws;
}

// Everything one batch run needs. The constructor body writes into `in`, and the output folder
// lies inside that same directory; this does not disturb a run, because the input files are listed
// one by one in inputs.files. Running twice on one Fixture uses the same output folder again.
struct Fixture {
    TempConfig config;
    TempDir in;
    BatchFitInputs inputs;

    explicit Fixture(Workspace ws) {
        inputs.profile = kTxt;
        inputs.profile_name = "T";
        inputs.workspace = std::move(ws);
        inputs.folder = create_batch_fit_folder(in.path());
    }
    // The order of the calls is the order of the chain. A test that needs an unreadable file
    // pushes a path to inputs.files itself, without writing anything there.
    void file(const std::string& name, const std::string& text) {
        write_bytes(in / name, text);
        inputs.files.push_back(in / name);
    }
};

// The name must be a parameter of the component, as the result of find_param is dereferenced
// unchecked.
double param(const Component& c, const char* name) { return *c.find_param(name); }

// A cell that was never stored gives <empty>, while a row beyond the table throws from at().
// Numbers go through num::shortest, so a stored 514 compares as "514.0".
std::string cell_text(const SheetTable& t, std::uint32_t row, std::uint32_t col) {
    const SheetCell* c = t.rows.at(row).find(col);
    if (!c) return "<empty>";
    return c->kind == SheetCell::Kind::Text ? c->text : num::shortest(c->number);
}

}  // namespace

TEST(BatchFitFolder, TakesTheSmallestFreeNumber) {
    struct Case {
        std::vector<std::string> present;  // a trailing '/' makes a folder, else a file
        const char* expected;
    };
    // The search starts at 1 and looks at names only, so neither the highest number present nor
    // the kind of entry matters.
    const Case cases[] = {
        {{}, "batch_fit_results_1"},
        {{"batch_fit_results_1/", "batch_fit_results_2/"}, "batch_fit_results_3"},
        {{"batch_fit_results_2/"}, "batch_fit_results_1"},  // a gap is filled
        {{"batch_fit_results_1"}, "batch_fit_results_2"},   // a file counts as taken
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, or the folder made by one case would count as taken in
        // the next.
        TempDir dir;
        for (const std::string& p : c.present) {
            // The slash only marks the kind of entry and is cut off before the name is used.
            if (p.back() == '/') fs::create_directory(dir / p.substr(0, p.size() - 1));
            else write_bytes(dir / p, "x");
        }
        const BatchFitFolder f = create_batch_fit_folder(dir.path());
        EXPECT_EQ(f.root, dir / c.expected);
        EXPECT_EQ(f.plots, dir / c.expected / "plots");
        EXPECT_TRUE(fs::is_directory(f.plots));
    }
    // A parent that is itself a file is refused with a message that gives its path.
    TempDir dir;
    write_bytes(dir / "file", "x");
    EXPECT_EQ(error_of([&] { create_batch_fit_folder(dir / "file"); }),
              "Cannot create the output folder in " + path_to_utf8(dir / "file") + ": it is not a folder");
}

TEST(BatchFitColumns, PairsPerParameterAndSharedLabelsShareColumns) {
    auto make = [](const char* shape, const char* label) {
        Component c;
        c.model_name = shape;
        if (label) c.label = label;
        return c;
    };
    // The first and third component share the label P. The Voigt therefore adds only its sigma and
    // gamma pairs, placed after the line's columns, and the total is 4 + 6 + 4 + 4 = 18. The
    // component without a label takes its model name as the prefix.
    const std::vector<Component> model = {make("Lorentzian", "P"), make("Linear", nullptr), make("Voigt", "P")};
    const std::vector<std::string> expected = {
        "file", "zoom_min", "zoom_max", "loader_profile",
        "P_intensity", "P_intensity_err", "P_center", "P_center_err", "P_fwhm", "P_fwhm_err",
        "Linear_slope", "Linear_slope_err", "Linear_intercept", "Linear_intercept_err",
        "P_sigma", "P_sigma_err", "P_gamma", "P_gamma_err"};
    EXPECT_EQ(batch_fit_columns(model), expected);
}

// Three files of which the second fails to fit, one without a point in the range and one that
// cannot be read: the third starts from the first's fitted values, and two rows remain.
TEST(BatchFitChain, EachFileStartsFromTheLastSuccessfulFit) {
    Fixture f(workspace_with(lorentz_model()));
    // Values left over from earlier work, planted to show after the run which fields it keeps
    // (raw_data) and which it resets (corrections).
    f.inputs.workspace.raw_data = Spectrum{{{1, 2}}, {{3, 4}}};
    f.inputs.workspace.corrections = {"minimum subtracted"};
    f.file("a.txt", spectrum_text(1.0));
    f.file("b.txt", spectrum_text(2.0, 520));
    f.file("c.txt", spectrum_text(1.5));
    f.file("d.txt", "100 1\n200 2\n");
    // Listed but never written, so loading it fails.
    f.inputs.files.push_back(f.in / "missing.txt");

    std::vector<std::vector<Component>> at_start;  // the model as each file is shown
    std::vector<std::string> labels, images;
    std::vector<std::size_t> progress;
    // Called for each listed file before its outcome is known, with k counting from 1; the missing
    // file is announced too.
    f.inputs.starting = [&](std::size_t k, std::size_t n, const std::string& file) {
        labels.push_back(file + " " + std::to_string(k) + "/" + std::to_string(n));
    };
    // Called once a file is read and cut but before it is fitted. That is why b.txt is recorded
    // here although its fit fails, and why the components seen are the start values.
    f.inputs.shown = [&](const Workspace& ws) {
        at_start.push_back(ws.components);
        EXPECT_FALSE(ws.display_data->x.is_integer);  // read as doubles
    };
    // Called only for a file whose fit succeeded, which the list of images below confirms.
    f.inputs.save_image = [&](const Workspace& ws, const fs::path& path) {
        EXPECT_FALSE(ws.filtered_data);
        EXPECT_EQ(path.parent_path(), f.inputs.folder.plots);
        images.push_back(path.filename().string());
    };
    // `done` counts the files dealt with, whether fitted or skipped, so it climbs to 5 with only
    // two fits.
    f.inputs.progress = [&](const BatchProgress& p) { progress.push_back(p.done); };
    const BatchFitRun run = batch_fit_files(f.inputs);

    EXPECT_EQ(labels, (std::vector<std::string>{"a.txt 1/5", "b.txt 2/5", "c.txt 3/5", "d.txt 4/5", "missing.txt 5/5"}));
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(run.fitted, (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(images, (std::vector<std::string>{"a.txt.png", "c.txt.png"}));
    ASSERT_EQ(run.skipped.size(), 3u);
    EXPECT_EQ(run.skipped[0].file_name, "b.txt");
    // rfind with position 0 tests for a prefix. The rest of the reason comes from the fit and is
    // only printed if the check fails.
    EXPECT_EQ(run.skipped[0].reason.rfind("the fit failed: ", 0), 0u) << run.skipped[0].reason;
    EXPECT_EQ(run.skipped[1].reason, "no point lies in the zoom range 450.0 to 600.0");
    EXPECT_EQ(run.skipped[2].file_name, "missing.txt");

    // The second and third file start where the first fit ended.
    const Spectrum a = cut_to_range(Loading::load_with_profile(f.in / "a.txt", kTxt).data, 450, 600);
    // The reference repeats the run's own steps by hand (load, cut, fit from the same start), so
    // the values can be compared exactly, without a tolerance.
    const ModelFitOutcome fit_a = fit_components(a.x.values, a.y.values, lorentz_model());
    ASSERT_EQ(at_start.size(), 3u);  // neither d.txt nor the missing file is ever shown
    EXPECT_EQ(at_start[0], lorentz_model());
    EXPECT_EQ(at_start[1], fitted_components(lorentz_model(), fit_a.popt));
    // The failed fit of b.txt leaves the model alone, so c.txt starts from the values of a.txt
    // just as b.txt did.
    EXPECT_EQ(at_start[2], at_start[1]);

    // Rows: the fitted values with their errors, in the columns of batch_fit_columns.
    const Table& t = run.summary;
    ASSERT_EQ(t.row_count(), 2u);
    // Skipped files leave no blank row: c.txt is third in the list but sits in row 1.
    EXPECT_EQ(*t.find("file")->texts[1], "c.txt");
    EXPECT_EQ(t.find("zoom_min")->values, (std::vector<double>{450, 450}));
    EXPECT_EQ(t.find("zoom_max")->values, (std::vector<double>{600, 600}));
    EXPECT_EQ(*t.find("loader_profile")->texts[0], "T");
    // popt and errors run through the parameters in column order, component by component:
    // intensity 0, center 1, fwhm 2.
    EXPECT_EQ(t.find("Peak_center")->values[0], fit_a.popt[1]);
    EXPECT_EQ(t.find("Peak_center_err")->values[0], fit_a.errors[1]);
    // Row 1 is the last successful fit, so its values are also those of the model the run hands
    // back.
    EXPECT_EQ(t.find("Base_intercept")->values[1], param(run.workspace.components[1], "intercept"));

    // After the run: the last file read and cut (d.txt had no point to show) with the last
    // fit's model; what the run does not touch stays.
    const Workspace& ws = run.workspace;
    EXPECT_EQ(ws.filename, "c.txt");
    EXPECT_EQ(ws.display_data->x.values.front(), 450);
    EXPECT_EQ(ws.raw_data->x.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(ws.batch_xlim, XRange(450, 600));
    EXPECT_TRUE(ws.corrections.empty());  // the file as read, not the spectrum corrected before
    EXPECT_FALSE(ws.fit_statistic);
    EXPECT_EQ(param(ws.components[0], "center"), t.find("Peak_center")->values[1]);
}

TEST(BatchFitChain, FilteredCopyIsFittedAndAFailingFilterWarns) {
    Workspace ws = workspace_with(lorentz_model());
    Json params = Json::object();
    params.set("window_size", 5);
    ws.active_filter = ActiveFilter{"moving_average", params};
    // The fixture takes a copy, so later changes go through f.inputs.workspace and not through ws.
    Fixture f(ws);
    f.file("a.txt", spectrum_text(1.0));
    bool had_copy = false;
    // The copy has to be observed here, while the file is being processed, since it is gone from
    // the returned workspace.
    f.inputs.shown = [&](const Workspace& w) { had_copy = w.filtered_data.has_value(); };
    const BatchFitRun run = batch_fit_files(f.inputs);
    ASSERT_EQ(run.fitted.size(), 1u);
    EXPECT_TRUE(had_copy);
    EXPECT_FALSE(run.workspace.filtered_data);  // cleared after the fit
    EXPECT_TRUE(run.workspace.active_filter);

    Spectrum cut = cut_to_range(Loading::load_with_profile(f.in / "a.txt", kTxt).data, 450, 600);
    // Cut first, then filter, as the run does. In the other order the window would draw on points
    // outside 450 to 600 at the edges and the fit would differ.
    cut.y.values = Filtering::apply_filter_by_name("moving_average", params, cut).y.values;
    const ModelFitOutcome filtered = fit_components(cut.x.values, cut.y.values, lorentz_model());
    // A moving average broadens a peak, so the width tells a filtered fit from an unfiltered one.
    EXPECT_EQ(run.summary.find("Peak_fwhm")->values[0], filtered.popt[2]);

    // A filter that fails on the file: one warning, and the unfiltered slice is fitted.
    Json bad = Json::object();
    // A negative window makes the filter fail when it is applied to the file.
    bad.set("window_size", -3);
    f.inputs.workspace.active_filter = ActiveFilter{"median_filter", bad};
    std::vector<WorkspaceWarning> warnings;
    f.inputs.warn = [&](const WorkspaceWarning& w) { warnings.push_back(w); };
    const BatchFitRun unfiltered = batch_fit_files(f.inputs);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Filter Warning");
    EXPECT_EQ(warnings[0].text.rfind("Could not reapply filter to a.txt: ", 0), 0u) << warnings[0].text;
    EXPECT_NE(warnings[0].text.find("\nProceeding with unfiltered slice."), std::string::npos);
    EXPECT_EQ(unfiltered.fitted.size(), 1u);
}

TEST(BatchFitChain, CancelKeepsTheFilesDoneAndFailingImagesSkip) {
    Fixture f(workspace_with(lorentz_model()));
    // Identical contents, so the different fates of the files come from the callbacks alone.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) f.file(n, spectrum_text(1.0));
    std::atomic<bool> cancel{false};
    f.inputs.cancel = &cancel;
    // Raised after the second file is finished, so the run stops before it begins c.txt.
    f.inputs.progress = [&](const BatchProgress& p) { cancel = p.done == 2; };
    // The fit of b.txt itself succeeds. An error while saving its image still moves it to the
    // skipped files, and its row is left out of the summary.
    f.inputs.save_image = [](const Workspace& ws, const fs::path&) {
        if (ws.filename == "b.txt") throw Error("disk full");
    };
    const BatchFitRun run = batch_fit_files(f.inputs);
    EXPECT_TRUE(run.cancelled);
    // Skipped files count as handled: one fitted and one skipped make 2, while c.txt appears in
    // neither list.
    EXPECT_EQ(run.handled, 2u);
    EXPECT_EQ(run.fitted, std::vector<std::string>{"a.txt"});
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_EQ(run.skipped[0].reason, "disk full");
    EXPECT_EQ(run.summary.row_count(), 1u);

    const fs::path book = save_batch_fit_summary(run);
    EXPECT_EQ(book, f.inputs.folder.root / "batch_summary.xlsx");
    // Two different counts meet in this text: 2 of 3 are the files handled, 1 is the number of
    // rows saved.
    EXPECT_EQ(batch_fit_done_message(run, book),
              "Batch fitting was cancelled after 2 of 3 files.\n\nSaved 1 fit results to:\n" + path_to_utf8(book) +
                  "\nSaved plots under:\n" + path_to_utf8(f.inputs.folder.plots));
    EXPECT_EQ(batch_fit_nothing_message(run), "Batch fitting was cancelled after 2 of 3 files.\n\nNo successful fits to save.");
    // Clearing the flag on a copy tests the wording for a finished run without fitting again.
    BatchFitRun finished = run;
    finished.cancelled = false;
    EXPECT_EQ(batch_fit_done_message(finished, book).rfind("Batch fitting finished!\n\nSaved 1 fit results to:\n", 0), 0u);
    EXPECT_EQ(batch_fit_nothing_message(finished), "No successful fits to save.");
}

// With as many points as parameters no error can be estimated: the workbook holds the text
// inf there, the numbers as numbers, and the header in column order.
TEST(BatchFitSummary, WorkbookStoresInfiniteErrorsAsText) {
    Fixture f(workspace_with(lorentz_model(), {514, 522}));
    f.file("five.txt", spectrum_text(1.0));  // 514, 516, 518, 520, 522: five points, five parameters
    const BatchFitRun run = batch_fit_files(f.inputs);
    // The check for an empty list keeps the failure message from indexing skipped[0] when nothing
    // was skipped.
    ASSERT_EQ(run.fitted.size(), 1u) << (run.skipped.empty() ? "" : run.skipped[0].reason);
    // Reads the saved file back, so the test covers what reached the disk and not just the table
    // in memory.
    const SheetTable t = read_workbook_sheet(save_batch_fit_summary(run), SheetSelector::at(0));
    EXPECT_EQ(t.name, "Sheet1");
    const std::vector<std::string> columns = batch_fit_columns(lorentz_model());
    ASSERT_EQ(t.column_count, columns.size());
    // Row 0 is the header, so the only fit is in row 1.
    for (std::uint32_t c = 0; c < columns.size(); ++c) EXPECT_EQ(cell_text(t, 0, c), columns[c]);
    EXPECT_EQ(cell_text(t, 1, 0), "five.txt");
    EXPECT_EQ(cell_text(t, 1, 1), "514.0");
    EXPECT_EQ(cell_text(t, 1, 3), "T");
    // Four leading columns and the intensity pair fill 0 to 5, which puts Peak_center at 6 and its
    // error at 7.
    EXPECT_EQ(cell_text(t, 1, 6), num::shortest(param(run.workspace.components[0], "center")));
    EXPECT_EQ(cell_text(t, 1, 7), "inf");
}

TEST(BatchFitChain, RefusesWithoutZoomRangeOrModelAndFailsEveryFileOfABrokenModel) {
    Fixture f(workspace_with(lorentz_model()));
    f.file("a.txt", spectrum_text(1.0));
    // A missing range or an empty model throws out of the whole call, unlike trouble with a single
    // file, which becomes a skip.
    f.inputs.workspace.batch_xlim.reset();
    EXPECT_EQ(error_of([&] { batch_fit_files(f.inputs); }),
              "A batch fit needs a zoom range: every spectrum is cut to it before the fit.");
    // workspace_with sets the range again, so the empty model is the only thing left to refuse.
    f.inputs.workspace = workspace_with({});
    EXPECT_EQ(error_of([&] { batch_fit_files(f.inputs); }), "No model components defined.");

    std::vector<Component> no_bounds = lorentz_model();
    // A component without bounds does not stop the run: the file is read, then skipped with a
    // reason that names the component, and it still ends up in the workspace.
    no_bounds[0].bounds.reset();
    f.inputs.workspace = workspace_with(no_bounds);
    const BatchFitRun run = batch_fit_files(f.inputs);
    EXPECT_TRUE(run.fitted.empty());
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_NE(run.skipped[0].reason.find("Peak"), std::string::npos) << run.skipped[0].reason;
    EXPECT_EQ(run.workspace.filename, "a.txt");
}

TEST(BatchFitProfile, ResolvesAfreshWithItsOwnMessage) {
    TempConfig config;
    // The user config has to be in place and the loader's paths set before a profile name can be
    // resolved.
    ensure_user_config();
    Loading::set_config_paths();
    // The extensions in the text follow the resolved profile, one for CSV and two for Excel.
    EXPECT_EQ(batch_fit_no_files_message(batch_fit_resolve_profile("Generic_CSV")),
              "No .csv files found in the selected folder.");
    EXPECT_EQ(batch_fit_no_files_message(batch_fit_resolve_profile("Generic_Excel")),
              "No .xlsx/.xls files found in the selected folder.");
    // Only the opening is compared; the cause follows on the next line.
    EXPECT_EQ(error_of([] { batch_fit_resolve_profile("nope"); }).rfind("Cannot resolve loader profile 'nope':\n", 0), 0u);
}

// A fixed line holds through the whole chain: every row is the batch fit of the peak alone to
// the files less that line, with the fixed values and errors 0 in the line's columns; a fixed
// value outside its bounds skips every file with the fit's refusal.
TEST(BatchFitChain, FixedParametersGiveTheRunOfTheReducedModel) {
    std::vector<Component> model = lorentz_model();  // the line starts at slope 0, intercept 200
    // Fixing both line parameters leaves three of the five free, the same three that the reduced
    // model has.
    varelix::test::fix_params(model[1], {"slope", "intercept"});
    Fixture f(workspace_with(model));
    Fixture reduced(workspace_with({model[0]}));
    for (const double scale : {1.0, 1.5, 0.8}) {
        const std::string name = "s" + num::shortest(scale) + ".txt";
        f.file(name, spectrum_text(scale));
        // Why the two runs must agree: y - (peak + 200) equals (y - 200) - peak, so both fits see
        // the same residuals. The 200 comes off after scaling because the fixed line stays at 200
        // for every scale.
        reduced.file(name, spectrum_text(scale, -1, 200));
    }
    const BatchFitRun run = batch_fit_files(f.inputs);
    const BatchFitRun ref = batch_fit_files(reduced.inputs);
    ASSERT_EQ(run.fitted.size(), 3u);
    ASSERT_EQ(ref.fitted.size(), 3u);
    // Fixed parameters keep their columns, so the summary has the same layout whatever is held.
    EXPECT_EQ(batch_fit_columns(run.workspace.components), batch_fit_columns(lorentz_model()));
    const Table& t = run.summary;
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(t.find("Base_slope")->values[r], 0.0);
        EXPECT_EQ(t.find("Base_intercept")->values[r], 200.0);
        EXPECT_EQ(t.find("Base_slope_err")->values[r], 0.0);
        EXPECT_EQ(t.find("Base_intercept_err")->values[r], 0.0);
        for (const char* column : {"Peak_intensity", "Peak_center", "Peak_fwhm"}) {
            const double got = t.find(column)->values[r], want = ref.summary.find(column)->values[r];
            EXPECT_TRUE(varelix::test::near_rel(got, want, 1e-8)) << column << " " << r << ": " << got << " vs " << want;
            const std::string err = std::string(column) + "_err";
            EXPECT_TRUE(varelix::test::near_rel(t.find(err)->values[r], ref.summary.find(err)->values[r], 1e-5)) << err;
        }
    }
    EXPECT_EQ(param(run.workspace.components[1], "intercept"), 200.0);

    // 560 lies within the zoom range of 450 to 600 but above the upper bound of 540, so the
    // refusal comes from the bounds and not from the cut.
    f.inputs.workspace.components[0].set_param("center", 560.0);
    varelix::test::fix_params(f.inputs.workspace.components[0], {"center"});
    const BatchFitRun refused = batch_fit_files(f.inputs);
    EXPECT_TRUE(refused.fitted.empty());
    ASSERT_EQ(refused.skipped.size(), 3u);
    // The last of the three files carries the reason too: no fit succeeded, so the value was never
    // replaced along the chain. Components are numbered from 1 in this text.
    EXPECT_EQ(refused.skipped[2].reason,
              "the fit failed: The fixed value 560.0 of Component 1 (\"Peak\") \"center\" lies outside its bounds "
              "500.0 to 540.0.");
}
