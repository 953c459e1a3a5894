// `varelix-cli batch-fit`: a model file fitted to every spectrum file of a folder through the
// same chain as Advanced > Batch analysis, with the figures drawn offscreen, into the same
// numbered results folder.
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/model/model_file.h"
#include "core/processing/batch.h"
#include "core/processing/batch_fit.h"

namespace varelix::cli {

namespace {

constexpr const char* kBatchFitUsage =
    "usage: varelix-cli batch-fit --profile NAME --model MODEL.json [--xmin A] [--xmax B]\n"
    "                             [--filter NAME [--param KEY=VALUE]...] FOLDER\n"
    "\n"
    "Fits the model file MODEL.json to every spectrum file of FOLDER as Advanced >\n"
    "Batch analysis does: the files of the profile's kind (.csv for \"csv\", .xlsx and\n"
    ".xls for \"excel\", .txt otherwise, in any letter case) in name order, each cut to\n"
    "A <= X <= B (the zoom range), smoothed by the filter when one is given, and fitted\n"
    "from the values of the last successful fit (the first from the model file's).\n"
    "\n"
    "Writes the folder batch_fit_results_N inside FOLDER (N the smallest number not yet\n"
    "taken) holding plots/FILE.png for each fitted file (the main window's figure,\n"
    "6 x 4 inches at 150 dpi), batch_summary.xlsx (one row per fitted file: the file,\n"
    "the zoom range, the profile, each fitted value and its standard error) and\n"
    "model.json (the model with the values of the last fit).\n"
    "\n"
    "Options:\n"
    "  --profile NAME      the loader profile that reads every file (default: the first\n"
    "                      in case-insensitive order whose file type is the kind (.txt,\n"
    "                      .csv, .xlsx/.xls) of most of the folder's spectrum files,\n"
    "                      named on standard error)\n"
    "  --model FILE        the model file (as Model > Save Model writes it)\n"
    "  --xmin A, --xmax B  the zoom range every file is cut to: at least one of them,\n"
    "                      a missing end open (the summary shows -inf or inf there)\n"
    "  --filter NAME       fit each file smoothed by this filter (see\n"
    "                      varelix-cli filter --help for the names and parameters)\n"
    "  --param KEY=VALUE   one filter parameter, repeated for each, read as the Filter\n"
    "                      Data window reads its entries (5 an integer, 5.0 a double)\n"
    "  --help              show this text\n"
    "\n"
    "Output: the closing message and, on the last line, the results folder's path on\n"
    "standard output; one line \"skipped FILE: REASON\" per file that could not be read,\n"
    "had no point in the range or failed to fit, on standard error.\n"
    "Exit status: 0 at least one file was fitted, 1 none was (\"No successful fits to\n"
    "save.\") or the work failed, 2 a wrong call.\n";

// The call as typed: numbers and filter parameters are still text here and are converted in
// cmd_batch_fit, where a bad one can still end as a usage error.
struct Call {
    std::optional<std::string> profile, model, xmin, xmax, filter, folder;
    std::vector<std::pair<std::string, std::string>> params;
    bool help = false;
};

Call parse_call(const std::vector<std::string>& args) {
    Call c;
    c.help = read_options_and_file(args,
                                   {{"--profile", &c.profile}, {"--model", &c.model}, {"--xmin", &c.xmin},
                                    {"--xmax", &c.xmax}, {"--filter", &c.filter}},
                                   c.folder, param_taker(args, c.params));
    // Returns before the checks below, so --help works without the required options.
    if (c.help) return c;
    if (!c.model) throw UsageProblem{"--model MODEL.json is required"};
    if (!c.xmin && !c.xmax) throw UsageProblem{"--xmin A, --xmax B or both are required: every file is cut to them"};
    if (!c.folder) throw UsageProblem{"FOLDER is required"};
    // Parameters get their types from the chosen filter, so without one they could not be read.
    if (!c.params.empty() && !c.filter) throw UsageProblem{"--param needs --filter NAME"};
    return c;
}

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli batch-fit: " << problem << "\n\n" << kBatchFitUsage;
    return kExitUsage;
}

}  // namespace

// Works in three stages: the call is checked, then the model, profile and file list are prepared,
// then the files are fitted and the results saved. Only the first stage ends with kExitUsage;
// later problems return kExitFailure.
int cmd_batch_fit(const std::vector<std::string>& args) {
    Call call;
    Workspace ws;
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << kBatchFitUsage;
            return kExitOk;
        }
        // A missing end becomes an infinity, so --xmin 400 alone gives the range 400 to inf.
        // Values that are given go through finite_number.
        const XRange zoom{call.xmin ? finite_number("--xmin", *call.xmin) : -INFINITY,
                          call.xmax ? finite_number("--xmax", *call.xmax) : INFINITY};
        // Equal ends pass: --xmin 5 --xmax 5 keeps the points at exactly 5.
        if (zoom.first > zoom.second) throw UsageProblem{"--xmin must not be above --xmax"};
        ws.batch_xlim = zoom;
        if (call.filter) {
            const FilterInfo& filter = filter_by_name(*call.filter);
            // The parameters are typed against the filter's own description, so this has to follow
            // the lookup by name.
            ws.active_filter = ActiveFilter{filter.name, typed_filter_params(filter, call.params)};
        }
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }

    BatchFitInputs inputs;
    try {
        ws.components = load_model_file(utf8_to_path(*call.model));
        // Stops before a results folder is created, since without components there is nothing to
        // fit.
        if (ws.components.empty()) throw Error("No model components defined.");
        const std::filesystem::path folder = utf8_to_path(*call.folder);
        inputs.profile_name = profile_for_folder(call.profile, folder, std::cerr);
        // Resolved before the folder is created, so a profile that cannot be resolved leaves no
        // numbered folder behind.
        inputs.profile = batch_fit_resolve_profile(inputs.profile_name);
        // `ws` is moved from here on; later code has to use inputs.workspace or the workspace that
        // the run returns.
        inputs.workspace = std::move(ws);
        // Comes before the files are listed, so a folder without matching files still gets a
        // results folder, and its path is printed below.
        inputs.folder = create_batch_fit_folder(folder);
        inputs.files = list_batch_inputs(folder, inputs.profile);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(call.profile);
        return kExitFailure;
    }
    // Taken once here because each exit below prints it as the last line on standard output, also
    // after a failure, so a calling script can find the folder.
    const std::string root = path_to_utf8(inputs.folder.root);
    if (inputs.files.empty()) {
        std::cerr << batch_fit_no_files_message(inputs.profile) << "\n";
        std::cout << root << std::endl;
        return kExitFailure;
    }

    try {
        // save_image holds a reference to this writer, which ends with the try block, while
        // `inputs` lives on. The callback must not be called after the block.
        MainFigureWriter figure(kFigureWidthInches, kFigureHeightInches);
        figure.set_fast_png(true);
        inputs.save_image = [&figure](const Workspace& w, const std::filesystem::path& path) {
            // Holds pointers into the workspace passed in, so it is filled anew for each image and
            // used only during this call. display_data must be set by then, as it is dereferenced
            // unchecked.
            FigureInputs drawn;
            drawn.display = &*w.display_data;
            drawn.filename = w.filename.value_or(std::string());
            drawn.components = &w.components;
            // Null when the workspace has no filtered data, as in a run without --filter.
            drawn.filtered = w.filtered_data ? &*w.filtered_data : nullptr;
            figure.save(path_to_utf8(path), kBatchFitImageDpi, drawn);
        };
        inputs.warn = [](const WorkspaceWarning& w) { std::cerr << w.text << "\n"; };
        const BatchFitRun run = batch_fit_files(inputs);
        // Skips are reported together after the whole run, not as they happen. No line end is
        // added here, unlike for the other messages.
        for (const BatchSkip& s : run.skipped) std::cerr << skip_line(s);

        // With no fitted file, neither the workbook nor model.json is written, and the folder's
        // path is still printed.
        if (run.fitted.empty()) {
            std::cerr << batch_fit_nothing_message(run) << "\n";
            std::cout << root << std::endl;
            return kExitFailure;
        }
        const std::filesystem::path workbook = save_batch_fit_summary(run);
        // Saves the components from the run's own workspace, which carry the fitted values, not
        // those loaded from the model file.
        save_model_file(inputs.folder.root / "model.json", run.workspace.components);
        // The path comes after the message so that it stays on the last line; std::endl flushes,
        // so the status below reflects the actual write.
        std::cout << batch_fit_done_message(run, workbook) << "\n" << root << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        std::cout << root << std::endl;
        return kExitFailure;
    }
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
