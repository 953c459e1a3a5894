// The batch-fit chain (declared in batch_fit.h).
#include "core/processing/batch_fit.h"

#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/fit/model_fit.h"
#include "core/io/loading.h"
#include "core/model/component.h"
#include "core/report/table_writers.h"

namespace fs = std::filesystem;

namespace varelix {

namespace {

// Column positions of one fitted row, built once per run: the model's labels and shapes do not
// change between files, only its values.
struct SummaryLayout {
    // A name's position here is also its column position in the summary table and its cell index
    // in each row.
    std::vector<std::string> names;
    // Per flat parameter: its value column and its error column.
    std::vector<std::pair<std::size_t, std::size_t>> columns;
};

SummaryLayout summary_layout(const std::vector<Component>& components) {
    SummaryLayout layout;
    // These four must stay at positions 0 to 3: empty_summary picks the text columns by index, and
    // batch_fit_files fills row[0] to row[3] directly.
    layout.names = {"file", "zoom_min", "zoom_max", "loader_profile"};
    std::map<std::string, std::size_t> index;
    auto column = [&](const std::string& name) {
        // emplace offers the next free position and leaves an existing entry alone. If two
        // Components labelled "A" share a parameter "w", the first gets columns 4 and 5 for "A_w"
        // and "A_w_err", and the second finds both names and gets 4 and 5 again.
        auto [it, added] = index.emplace(name, layout.names.size());
        if (added) layout.names.push_back(name);
        return it->second;
    };
    for (const FlatParam& fp : flat_param_names(components)) {
        const std::string base = components[fp.component].display_label() + "_" + std::string(fp.name);
        // The value column is claimed in its own statement because the evaluation order of
        // function arguments is not fixed; with both calls inside emplace_back the error column
        // could come first.
        const std::size_t value = column(base);
        layout.columns.emplace_back(value, column(base + "_err"));
    }
    return layout;
}

Table empty_summary(const SummaryLayout& layout) {
    Table t;
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        // File name and loader profile are text; the zoom limits and all parameter columns are
        // numbers.
        if (i == 0 || i == 3) t.add_text_column(layout.names[i]);
        else t.add_number_column(layout.names[i]);
    }
    t.set_row_key("file");
    return t;
}

std::string range_text(const XRange& r) { return num::shortest(r.first) + " to " + num::shortest(r.second); }

}  // namespace

Json batch_fit_resolve_profile(const std::string& profile_name) {
    try {
        return Loading::get_profile(profile_name, true);
    } catch (const std::exception& e) {
        throw Error("Cannot resolve loader profile '" + profile_name + "':\n" + e.what());
    }
}

namespace {
[[noreturn]] void folder_failure(const fs::path& parent, const std::string& reason) {
    throw Error("Cannot create the output folder in " + path_to_utf8(parent) + ": " + reason);
}
}  // namespace

BatchFitFolder create_batch_fit_folder(const fs::path& parent) {
    std::error_code ec;
    // With an error code passed in, a missing or unreadable parent gives false instead of an
    // exception, and so ends in the same message as a plain file.
    if (!fs::is_directory(parent, ec)) folder_failure(parent, "it is not a folder");
    for (unsigned long i = 1;; ++i) {
        const fs::path root = parent / ("batch_fit_results_" + std::to_string(i));
        // create_directory returns true only if this call made the folder. With folders 1 and 2
        // present, the first two passes return false and the third creates number 3.
        if (fs::create_directory(root, ec)) {
            const fs::path plots = root / kBatchFitPlotsName;
            if (!fs::create_directory(plots, ec)) folder_failure(parent, ec ? ec.message() : "the plots folder exists");
            return {root, plots};
        }
        // Taken by a file, a folder or a dangling link alike: try the next number.
        std::error_code st;
        // The link itself is examined, not its target. If the name is still free, creation failed
        // for another reason, such as missing write permission, and trying higher numbers could go
        // on without end.
        if (!fs::exists(fs::symlink_status(root, st))) folder_failure(parent, ec ? ec.message() : "unknown reason");
    }
}

std::vector<std::string> batch_fit_columns(const std::vector<Component>& components) {
    return summary_layout(components).names;
}

BatchFitRun batch_fit_files(const BatchFitInputs& in) {
    if (!in.workspace.batch_xlim)
        throw Error("A batch fit needs a zoom range: every spectrum is cut to it before the fit.");
    if (in.workspace.components.empty()) throw Error("No model components defined.");
    const XRange zoom = *in.workspace.batch_xlim;

    BatchFitRun run;
    run.folder = in.folder;
    run.found = in.files.size();
    // The run changes this copy only; the caller's workspace stays as it was and the result is
    // handed back in run.
    run.workspace = in.workspace;
    const SummaryLayout layout = summary_layout(run.workspace.components);
    run.summary = empty_summary(layout);

    // The bounds do not change during the run, so one fitter serves every file; a model that
    // cannot be prepared fails every file with the same reason.
    std::optional<ModelFitter> fitter;
    std::vector<double> p0;
    std::string model_problem;
    try {
        // A failure here is kept as text and thrown again inside the loop, so it is reported as
        // the skip reason of each file that can be read and cut.
        fitter.emplace(run.workspace.components);
        p0 = flat_param_values(run.workspace.components);
    } catch (const std::exception& e) {
        model_problem = e.what();
    }

    // A reference, so what the loop does to ws is what the returned run.workspace holds.
    Workspace& ws = run.workspace;
    for (std::size_t i = 0; i < in.files.size(); ++i) {
        if (in.cancel && in.cancel->load()) {
            run.cancelled = true;
            break;
        }
        const std::string name = base_name(in.files[i]);
        if (in.starting) in.starting(i + 1, in.files.size(), name);
        // Batch runs skip a file that cannot be done by design; the reason is kept.
        try {
            Spectrum data = Loading::load_with_profile(in.files[i], in.profile, in.profile_name).data;
            data = cut_to_range(data, zoom.first, zoom.second);
            if (data.empty()) throw Error("no point lies in the zoom range " + range_text(zoom));
            // Read as doubles: the cut spectrum is not shown as whole numbers.
            data.x.is_integer = data.y.is_integer = false;

            // The new spectrum, the emptied corrections and the file name must be in place before
            // the filter is reapplied, since that works on ws.
            ws.display_data = std::move(data);
            ws.corrections.clear();
            ws.filename = name;
            if (const std::optional<std::string> failure = transitions::reapply_filter(ws, FilterTargets::Main)) {
                if (in.warn)
                    in.warn({"Filter Warning", "Could not reapply filter to " + name + ": " + *failure +
                                                   "\nProceeding with unfiltered slice."});
            }
            if (in.shown) in.shown(ws);

            if (!fitter) throw Error(model_problem);
            // A reference into ws, so filtered_data may only be reset after the fit has read it.
            const Spectrum& target = ws.filtered_data ? *ws.filtered_data : *ws.display_data;
            ModelFitOutcome fit;
            try {
                fit = fitter->fit(target.x.values, target.y.values, p0);
            } catch (const Error& e) {
                throw Error(std::string("the fit failed: ") + e.what());
            }
            // Reached only after a successful fit. If file 2 fails to fit, p0 is untouched and
            // file 3 starts from the values of file 1.
            set_flat_param_values(ws.components, fit.popt);
            p0 = fit.popt;
            ws.filtered_data.reset();
            // The input's extension stays in the image name, so "s1.csv" gives "s1.csv.png". If
            // saving throws, the file gets no row, yet its fitted values remain the start for the
            // next file.
            if (in.save_image) in.save_image(ws, in.folder.plots / utf8_to_path(name + ".png"));

            std::vector<TableCell> row(layout.names.size());
            row[0] = name;
            row[1] = zoom.first;
            row[2] = zoom.second;
            row[3] = in.profile_name;
            // popt, errors and layout.columns all follow the flat parameter order, so one index
            // serves the three. Where Components share a column, the later one overwrites the
            // earlier.
            for (std::size_t k = 0; k < layout.columns.size(); ++k) {
                row[layout.columns[k].first] = fit.popt[k];
                row[layout.columns[k].second] = fit.errors[k];
            }
            // The row and the name are added together as the last steps, so the summary and fitted
            // stay in the same order.
            run.summary.add_row(row);
            run.fitted.push_back(name);
        } catch (const std::bad_alloc&) {
            run.skipped.push_back({name, "not enough memory"});
        } catch (const std::exception& e) {
            run.skipped.push_back({name, e.what()});
        }
        // Counted for fitted and skipped files alike. If the flag is raised during the third of
        // ten files, handled is 3 and the closing text says "after 3 of 10 files".
        run.handled = i + 1;
        if (in.progress) in.progress({i + 1, in.files.size(), name});
    }
    return run;
}

fs::path save_batch_fit_summary(const BatchFitRun& run) {
    const fs::path path = run.folder.root / kBatchFitSummaryName;
    write_table_xlsx(path, run.summary);
    return path;
}

std::string batch_fit_no_files_message(const Json& profile) {
    return "No " + batch_kind_text(profile) + " files found in the selected folder.";
}

namespace {
std::string cancel_line(const BatchFitRun& run) {
    return "Batch fitting was cancelled after " + std::to_string(run.handled) + " of " + std::to_string(run.found) +
           " files.\n\n";
}
}  // namespace

// The count is of fitted files, so skipped ones make it smaller than handled.
std::string batch_fit_done_message(const BatchFitRun& run, const fs::path& workbook) {
    return (run.cancelled ? cancel_line(run) : std::string("Batch fitting finished!\n\n")) + "Saved " +
           std::to_string(run.fitted.size()) + " fit results to:\n" + path_to_utf8(workbook) +
           "\nSaved plots under:\n" + path_to_utf8(run.folder.plots);
}

std::string batch_fit_nothing_message(const BatchFitRun& run) {
    return (run.cancelled ? cancel_line(run) : std::string()) + kNoSuccessfulFits;
}

}  // namespace varelix
