#pragma once
// Batch fit: the workspace's model fitted to every spectrum file of a folder, each cut to the
// zoom range, one after the other, each fit starting from the values of the last successful
// one. Every fit gets an image and a row of the summary workbook. The desktop command and
// varelix-cli batch-fit run this same chain; only the drawing of the images is theirs.
//
// Order of a run, as the callers drive it:
//   1. batch_fit_resolve_profile   the loader profile, read afresh
//   2. create_batch_fit_folder     "batch_fit_results_{i}" with its "plots" folder
//   3. list_batch_inputs           (core/processing/batch.h) the folder's files of the
//                                  profile's kind; none: tell batch_fit_no_files_message
//   4. batch_fit_files             the chain over the files
//   5. save_batch_fit_summary      the workbook, when at least one file was fitted
//   6. batch_fit_done_message      (or kNoSuccessfulFits when nothing was fitted)
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/data/table.h"
#include "core/data/workspace.h"
#include "core/processing/batch.h"
#include "core/processing/workspace_transitions.h"

namespace varelix {

// Pixels per inch of every batch-fit image.
inline constexpr double kBatchFitImageDpi = 150.0;

inline constexpr const char* kBatchFitSummaryName = "batch_summary.xlsx";
inline constexpr const char* kBatchFitPlotsName = "plots";
inline constexpr const char* kNoSuccessfulFits = "No successful fits to save.";

// Reads the named profile afresh from input_loader.json. Throws varelix::Error with the text
// "Cannot resolve loader profile '{profile_name}':\n{error}".
Json batch_fit_resolve_profile(const std::string& profile_name);

struct BatchFitFolder {
    std::filesystem::path root;   // <parent>/batch_fit_results_{i}
    std::filesystem::path plots;  // root / "plots"
};

// Creates "batch_fit_results_{i}" inside `parent`, i the smallest integer from 1 up for which
// no file or folder of that name exists, and its "plots" folder. Creating is the test of
// existence, so two runs at once never share a folder. Throws varelix::Error ("Cannot create
// the output folder in {parent}: {reason}") when `parent` is not a writable folder.
BatchFitFolder create_batch_fit_folder(const std::filesystem::path& parent);

// The summary's header, left to right: "file", "zoom_min", "zoom_max", "loader_profile", then
// for each Component in model order and each parameter of its shape in registry order the pair
// "{label}_{parameter}", "{label}_{parameter}_err" ({label}: display_label()). A name seen
// before keeps its first place and is not repeated, so Components sharing a label share
// columns and the later one's values stand in them. Throws varelix::Error for an unknown shape.
std::vector<std::string> batch_fit_columns(const std::vector<Component>& components);

// The image of a fitted file: `ws` as the main window would show it after the fit (the file's
// cut spectrum as display_data, no filtered copy, the fitted Components), to be saved at `path`
// (PNG, kBatchFitImageDpi). Throws on failure; the file is then skipped.
using BatchFitImageFunction = std::function<void(const Workspace& ws, const std::filesystem::path& path)>;

struct BatchFitInputs {
    Json profile;              // as batch_fit_resolve_profile gave it
    std::string profile_name;  // for reading and the "loader_profile" column
    // The starting workspace: its Components (with their values and bounds), active filter,
    // model switch and zoom range batch_xlim, which must be set (the run cuts every file to it;
    // without one it throws varelix::Error before touching anything).
    Workspace workspace;
    std::vector<std::filesystem::path> files;  // in run order (list_batch_inputs)
    BatchFitFolder folder;                      // where the images go

    // All optional; none of them changes the numbers.
    // Before each file: k counting from 1, of n.
    std::function<void(std::size_t k, std::size_t n, const std::string& file)> starting;
    // The file's cut spectrum has become the displayed one, with its filtered copy (the main
    // window redraws here). A throw skips the file.
    std::function<void(const Workspace& ws)> shown;
    // A warning to show: the active filter failed on a file, which is then fitted unfiltered:
    // "Filter Warning" / "Could not reapply filter to {file}: {error}\nProceeding with
    // unfiltered slice.".
    std::function<void(const WorkspaceWarning& warning)> warn;
    // Draws and saves the image of each fitted file; without it no images are made.
    BatchFitImageFunction save_image;
    // After each file, fitted or skipped.
    std::function<void(const BatchProgress& progress)> progress;
    // Checked before each file: a raised flag ends the run with the files done so far.
    const std::atomic<bool>* cancel = nullptr;
};

struct BatchFitRun {
    BatchFitFolder folder;
    std::size_t found = 0;             // files in the run
    std::size_t handled = 0;           // files fitted or skipped before the run ended
    bool cancelled = false;            // the cancel flag ended the run early
    std::vector<std::string> fitted;   // file names, in run order
    std::vector<BatchSkip> skipped;    // in run order, with the reason
    // One row per fitted file, columns as batch_fit_columns. Numbers are numbers; a standard
    // error that cannot be estimated is +inf (the workbook shows the text inf), a not-a-number
    // value a missing cell.
    Table summary;
    // The workspace after the run: display_data and filename of the last file read and cut
    // (fitted or not), its filtered copy as the run left it, the Components with the values of
    // the last successful fit; raw_data, compare spectrum, zoom range, active filter,
    // statistics and uncertainties as they were.
    Workspace workspace;
};

// The chain, per file in order: read it with the profile; keep the points with
// zoom_min <= X <= zoom_max (none: skip); make it the displayed spectrum with the active filter
// re-applied; fit the filtered copy when there is one, else the cut spectrum, from the current
// Component values within their bounds, the parameters their "locks" fix held (their columns
// keep the fixed value and the error 0), with the model's shared solver settings; write the fitted
// values into the Components; clear the filtered copy; save the image; add the row. A file that
// cannot be read, has no point in the range, fails to fit, or whose image fails is skipped
// (its reason kept); after a failed fit the Components keep their values. Nothing is thrown for
// a file. Throws varelix::Error when the workspace has no zoom range or no Component.
BatchFitRun batch_fit_files(const BatchFitInputs& inputs);

// Writes run.summary as folder.root / "batch_summary.xlsx" (one sheet "Sheet1", header row in
// the workbook style; written beside the target and renamed, so nothing half-written stays).
// Returns the workbook's path. Throws varelix::Error ("Cannot write {path}: {reason}").
std::filesystem::path save_batch_fit_summary(const BatchFitRun& run);

// "No {kind} files found in the selected folder." ({kind}: ".csv", ".xlsx/.xls" or ".txt").
std::string batch_fit_no_files_message(const Json& profile);
// "Batch fitting finished!\n\nSaved {count} fit results to:\n{workbook}\nSaved plots under:\n
// {plots}". A cancelled run begins "Batch fitting was cancelled after {handled} of {found}
// files.\n\n" instead of "Batch fitting finished!\n\n".
std::string batch_fit_done_message(const BatchFitRun& run, const std::filesystem::path& workbook);
// kNoSuccessfulFits, after the same cancel line when the run was cancelled.
std::string batch_fit_nothing_message(const BatchFitRun& run);

}  // namespace varelix
