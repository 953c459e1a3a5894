#pragma once
// Batch preprocessing: one step (a smoothing filter, minimum, linear or reference subtraction,
// normalisation to a region) applied to every spectrum file of a folder, each result written
// as a two-column text file into an output folder. The desktop commands and varelix-cli run
// the same folder runner, so they write the same files.
//
// Order of a run, as the callers drive it:
//   1. batch_resolve_profile        reads the loader profile afresh (fails before any folder is asked)
//   2. list_batch_inputs            the folder's files of the profile's kind, sorted
//      (empty: tell the user batch_no_files_message and stop)
//   3. batch_process_folder         reads, cuts, processes and writes each file; skips failures
//   4. batch_done_message           the closing text, shown also when nothing was written
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/data/spectrum.h"
#include "core/processing/baseline.h"

namespace varelix {

// What a step does to one file's spectrum (already cut to the run's X range). It returns the
// processed spectrum, or nullopt to skip the file; a thrown exception also skips the file, and
// its what() is recorded as the reason.
using BatchStepFunction = std::function<std::optional<Spectrum>(const Spectrum& data, const std::string& file_name)>;

struct BatchStep {
    std::string suffix;  // put between the input's name (without its last extension) and ".txt"
    BatchStepFunction apply;
};

// The steps of the Spectrum menu's batch commands.
// The filter by its registry name with its parameter map, as it was when the run was chosen.
// Suffix "_filtered".
BatchStep batch_filter_step(std::string function_name, Json params);
// Processing::substract_minimum. Suffix "_min_sub".
BatchStep batch_minimum_step();
// Processing::substract_linear. Suffix "_linear_sub".
BatchStep batch_linear_step();
// Processing::substract_spectrum(file, reference); a file without overlap is skipped.
// Suffix "_spectrum_sub".
BatchStep batch_subtract_step(Spectrum reference);
// Processing::norm_spectrum to the largest Y in [xmin, xmax], only for files whose X range
// covers the whole region (smallest X <= xmin and largest X >= xmax); others are skipped.
// Suffix "_norm".
BatchStep batch_normalize_step(double xmin, double xmax);
// The fitted baselines and spike removal. The method and the values are checked here
// (Baseline::check, Despike::check: they throw), so a wrong parameter fails the run before any
// file rather than skipping every file.
// Baseline::subtract with `method`: suffix "_baseline_sub".
BatchStep batch_baseline_step(std::string method, CorrectionValues values);
// Despike::apply: suffix "_despiked".
BatchStep batch_despike_step(CorrectionValues values);

// ---- Input files and output names ------------------------------------------------------------

// The extensions (lower case, with the dot) of a profile's files, by its `file_type` trimmed and
// lower-cased: {".csv"} for "csv", {".xlsx", ".xls"} for "excel" and "xlsx", {".txt"} for any
// other kind (also an absent or unsupported one; reading then fails per file).
std::vector<std::string> batch_input_extensions(const Json& profile);
// The same as the "No ... files found" message words it: ".csv", ".xlsx/.xls" or ".txt".
std::string batch_kind_text(const Json& profile);

// The regular files (or links to them) directly in `folder` whose names end, in any letter case,
// in one of the profile's extensions, sorted by name in ascending code-point order. Throws
// varelix::Error when the folder cannot be listed ("Cannot read the folder {folder}: {reason}").
std::vector<std::filesystem::path> list_batch_inputs(const std::filesystem::path& folder, const Json& profile);

// A file name without its last extension, as os.path.splitext splits it: "a.b.txt" -> "a.b";
// a name whose only dots lead it (".csv") keeps them all.
std::string name_without_extension(const std::string& name);

// The output file name for an input's file name: the name without its last extension (a name
// whose only dot leads it, ".csv", has none), then `suffix`, then ".txt" when output_format is
// "txt", else the input's own extension (".txt" when it has none).
// "s1.csv", "_min_sub" -> "s1_min_sub.txt"; "a.b.TXT" -> "a.b_min_sub.txt".
std::string batch_output_name(const std::string& input_name, const std::string& suffix,
                              const std::string& output_format = "txt");

// The text form of a written spectrum: no header, one line per point "X<TAB>Y" ending in
// kLineEnd. A column read as whole numbers writes its whole values without a point (100);
// everything else is the shortest decimal form that reads back to the same double (0.5, 100.0,
// 1e-05, nan, inf).
std::string spectrum_text(const Spectrum& data);

// ---- The run ---------------------------------------------------------------------------------

// Reads the named profile afresh from input_loader.json. Throws varelix::Error with the text
// "Cannot resolve profile '{profile_name}':\n{error}".
Json batch_resolve_profile(const std::string& profile_name);

struct BatchProgress {
    std::size_t done = 0;   // files handled so far (written or skipped)
    std::size_t total = 0;  // files in the run
    std::string file_name;  // the file just handled
};

struct BatchOptions {
    // X range every file is cut to first (both ends included); not set: the whole file.
    std::optional<std::pair<double, double>> limits;
    // "txt" writes ".txt" files; any other value keeps each input's extension.
    std::string output_format = "txt";
    // Optional; called after each file. It cannot change the run.
    std::function<void(const BatchProgress&)> progress;
    // Optional; checked before each file. A raised flag ends the run with the files done so far.
    const std::atomic<bool>* cancel = nullptr;
};

struct BatchSkip {
    std::string file_name;
    std::string reason;  // the failure's text, or why the step left nothing
};

struct BatchSummary {
    std::size_t found = 0;                 // input files in the run
    std::vector<std::string> written;      // output file names, in input order
    std::vector<BatchSkip> skipped;        // in input order
    bool cancelled = false;                // the cancel flag ended the run early
};

// For each input, in order: read it with `profile`, cut it to options.limits when set, skip it
// if no point remains, apply the step, skip it if the step gives nothing or an empty spectrum,
// and write spectrum_text of the result (atomically, replacing an existing file) into
// output_folder under batch_output_name. A failure while reading, processing or writing skips
// that file only; nothing is thrown for it.
BatchSummary batch_process_folder(const Json& profile, const std::string& profile_name,
                                  const std::vector<std::filesystem::path>& inputs,
                                  const std::filesystem::path& output_folder, const BatchStep& step,
                                  const BatchOptions& options = {});

// One skipped file on one line: "{file}: {reason}", the reason's line breaks turned into blanks.
std::string batch_skip_text(const BatchSkip& skip);
// What the closing box of a run shows as its details: "Skipped {k} of {found} files:" ("file"
// when found is 1), then one batch_skip_text line per skipped file, in run order, joined by
// "\n"; empty when nothing was skipped.
std::string batch_skip_details(const std::vector<BatchSkip>& skipped, std::size_t found);

// "No {kind} files found in:\n{folder}"
std::string batch_no_files_message(const Json& profile, const std::filesystem::path& folder);
// "Processed spectra saved to:\n{folder}"
std::string batch_done_message(const std::filesystem::path& output_folder);

}  // namespace varelix
