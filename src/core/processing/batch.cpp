// The folder runner of batch preprocessing and its five steps (declared in batch.h).
#include "core/processing/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "core/processing/despike.h"
#include "core/processing/filtering.h"
#include "core/processing/processing.h"

namespace fs = std::filesystem;

namespace varelix {
namespace {

// Position of the last extension's dot, or npos: as os.path.splitext splits, a name whose
// characters before its last dot are all dots (".csv", "..txt") has no extension.
std::size_t extension_dot(const std::string& name) {
    // An extension counts only if some character before the last dot is not itself a dot. For
    // "..a.txt" the last dot is at 3, the loop passes two dots, meets 'a' at 2 and returns 3.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return dot;
    for (std::size_t i = 0; i < dot; ++i) {
        if (name[i] != '.') return dot;
    }
    return std::string::npos;
}

// Whole numbers of an integer column print without a point; a column that stopped being whole
// (a cell no longer whole or not finite) prints that cell in the shortest form.
void append_cell(std::string& out, const Column& column, double v) { out += num::column_cell(v, column.is_integer); }

std::string range_text(double a, double b) { return num::shortest(a) + " to " + num::shortest(b); }

}  // namespace

// ---- Steps ---------------------------------------------------------------------------------

BatchStep batch_filter_step(std::string function_name, Json params) {
    // The step owns its copies of the name and parameters, so later changes on the caller's side
    // do not reach a run already set up.
    return {"_filtered", [name = std::move(function_name), params = std::move(params)](
                             const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                return Filtering::apply_filter_by_name(name, params, data);
            }};
}

BatchStep batch_minimum_step() {
    return {"_min_sub", [](const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                return Processing::substract_minimum(data);
            }};
}

BatchStep batch_linear_step() {
    return {"_linear_sub", [](const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                return Processing::substract_linear(data);
            }};
}

BatchStep batch_subtract_step(Spectrum reference) {
    // The reference moves into the closure and is shared by every file of the run. It is only
    // read, so no file's result depends on the files before it.
    return {"_spectrum_sub", [ref = std::move(reference)](const Spectrum& data,
                                                          const std::string&) -> std::optional<Spectrum> {
                auto [x, y] = Processing::substract_spectrum(data.x, data.y, ref.x, ref.y);
                Spectrum out;
                out.x = std::move(x);
                out.y = std::move(y);
                return out;
            }};
}

BatchStep batch_normalize_step(double xmin, double xmax) {
    return {"_norm", [xmin, xmax](const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                // The inverted infinities make a spectrum without a usable X fail the coverage
                // test below for any finite region, so an empty extent needs no case of its own.
                double lo = INFINITY, hi = -INFINITY;
                for (double v : data.x.values) {
                    if (std::isnan(v)) continue;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                // Written as a negated "covers" test so that a NaN bound is refused too, since
                // every comparison with it is false. The extent is that of the spectrum after the
                // run's cut: with limits 500 to 900 and a region 400 to 600, lo is at least 500
                // and the file is skipped even if its uncut data reached 400.
                if (!(lo <= xmin && hi >= xmax)) {
                    throw Error("its X range does not cover the normalization region " + range_text(xmin, xmax));
                }
                return Processing::norm_spectrum(data, xmin, xmax);
            }};
}

BatchStep batch_baseline_step(std::string method, CorrectionValues values) {
    // The check must stay ahead of the return, whose captures move method and values away. It runs
    // once, when the step is built, and its exception reaches whoever builds the step, not the
    // skip list.
    Baseline::check(method, values);
    return {"_baseline_sub", [method = std::move(method), values = std::move(values)](
                                 const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                return Baseline::subtract(method, values, data);
            }};
}

BatchStep batch_despike_step(CorrectionValues values) {
    // As for the baseline step, this has to run before values is moved into the closure.
    Despike::check(values);
    return {"_despiked", [values = std::move(values)](const Spectrum& data, const std::string&) -> std::optional<Spectrum> {
                return Despike::apply(values, data);
            }};
}

// ---- Input files and output names ------------------------------------------------------------

std::vector<std::string> batch_input_extensions(const Json& profile) {
    // The kind comes from the profile alone; the files are not looked at. batch_kind_text and
    // list_batch_inputs both go through this method, so the message about missing files names the
    // same extensions that were searched for.
    const std::string kind = profile::file_type_text(profile.find("file_type"));
    if (kind == "csv") return {".csv"};
    if (kind == "excel" || kind == "xlsx") return {".xlsx", ".xls"};
    return {".txt"};
}

std::string batch_kind_text(const Json& profile) {
    std::string out;
    // The separator depends on out being empty, so it appears from the second extension on:
    // ".xlsx", then ".xlsx/.xls".
    for (const std::string& e : batch_input_extensions(profile)) out += (out.empty() ? "" : "/") + e;
    return out;
}

std::vector<fs::path> list_batch_inputs(const fs::path& folder, const Json& profile) {
    // The order of this list becomes the run order. A batch fit started from it also depends on
    // that order, because each fit begins at the values of an earlier one.
    return list_files_by_suffix(folder, batch_input_extensions(profile));
}

std::string name_without_extension(const std::string& name) {
    const std::size_t dot = extension_dot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string batch_output_name(const std::string& input_name, const std::string& suffix,
                              const std::string& output_format) {
    const std::size_t dot = extension_dot(input_name);
    const std::string stem = name_without_extension(input_name);
    std::string extension = ".txt";
    // The kept extension is cut from the input name with its letter case unchanged: "a.TXT" with
    // "_norm" gives "a_norm.TXT" here, but "a_norm.txt" when the format is "txt".
    if (output_format != "txt" && dot != std::string::npos) extension = input_name.substr(dot);
    return stem + suffix + extension;
}

std::string spectrum_text(const Spectrum& data) {
    std::string out;
    // The 24 bytes per point are only a size estimate to save reallocations; longer numbers still
    // fit, as the string grows.
    out.reserve(data.size() * 24);
    // Stopping at the shorter column keeps both indexes in range; surplus values of the longer one
    // are not written.
    const std::size_t n = std::min(data.x.size(), data.y.size());
    for (std::size_t i = 0; i < n; ++i) {
        append_cell(out, data.x, data.x[i]);
        out += '\t';
        append_cell(out, data.y, data.y[i]);
        out += kLineEnd;
    }
    return out;
}

// ---- The run ---------------------------------------------------------------------------------

Json batch_resolve_profile(const std::string& profile_name) {
    try {
        return Loading::get_profile(profile_name, true);
    } catch (const std::exception& e) {
        // Any failure is turned into an Error that names the profile, with the original text on
        // the next line.
        throw Error("Cannot resolve profile '" + profile_name + "':\n" + e.what());
    }
}

BatchSummary batch_process_folder(const Json& profile, const std::string& profile_name,
                                  const std::vector<fs::path>& inputs, const fs::path& output_folder,
                                  const BatchStep& step, const BatchOptions& options) {
    BatchSummary summary;
    summary.found = inputs.size();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The flag is read between files only, so a file already begun is finished. After a
        // cancel, written and skipped together hold fewer entries than found.
        if (options.cancel && options.cancel->load()) {
            summary.cancelled = true;
            break;
        }
        const std::string name = base_name(inputs[i]);
        // Batch runs skip a file that cannot be done by design; the reason is kept for the summary.
        try {
            Spectrum data = Loading::load_with_profile(inputs[i], profile, profile_name).data;
            // Cutting comes before the emptiness test, so one test serves both a file without
            // points and a range that misses them all; only the reason differs.
            if (options.limits) data = cut_to_range(data, options.limits->first, options.limits->second);
            if (data.empty()) {
                summary.skipped.push_back(
                    {name, options.limits ? "no point lies in the X range " +
                                                range_text(options.limits->first, options.limits->second)
                                          : std::string("the file holds no point")});
            } else {
                // A step without a function counts as one that returned nothing. Calling an empty
                // std::function would throw, and the skip reason would then be the library's text.
                std::optional<Spectrum> result = step.apply ? step.apply(data, name) : std::nullopt;
                if (!result || result->empty()) {
                    summary.skipped.push_back({name, "the step left no point"});
                } else {
                    const std::string out_name = batch_output_name(name, step.suffix, options.output_format);
                    // The name is recorded only after the write has returned, so a failed write
                    // ends up in skipped and never in written.
                    write_file_atomic(output_folder / utf8_to_path(out_name), spectrum_text(*result));
                    summary.written.push_back(out_name);
                }
            }
        } catch (const std::bad_alloc&) {
            summary.skipped.push_back({name, "not enough memory"});
        } catch (const std::exception& e) {
            summary.skipped.push_back({name, e.what()});
        }
        // This is outside the try block, so an exception from the callback ends the whole run
        // instead of skipping a file. It is called for skipped files too, and in a run that is not
        // cancelled the last call has done equal to total.
        if (options.progress) options.progress({i + 1, inputs.size(), name});
    }
    return summary;
}

std::string batch_skip_text(const BatchSkip& skip) {
    std::string reason = skip.reason;
    // Characters are replaced one for one, so "\r\n" becomes two blanks and the length stays the
    // same.
    for (char& ch : reason)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return skip.file_name + ": " + reason;
}

std::string batch_skip_details(const std::vector<BatchSkip>& skipped, std::size_t found) {
    if (skipped.empty()) return {};
    // The plural follows found, not the number skipped: one skip among five files reads "Skipped 1
    // of 5 files:".
    std::string text = "Skipped " + std::to_string(skipped.size()) + " of " + std::to_string(found) +
                       (found == 1 ? " file:" : " files:");
    for (const BatchSkip& s : skipped) text += "\n" + batch_skip_text(s);
    return text;
}

std::string batch_no_files_message(const Json& profile, const fs::path& folder) {
    return "No " + batch_kind_text(profile) + " files found in:\n" + path_to_utf8(folder);
}

std::string batch_done_message(const fs::path& output_folder) {
    return "Processed spectra saved to:\n" + path_to_utf8(output_folder);
}

}  // namespace varelix
