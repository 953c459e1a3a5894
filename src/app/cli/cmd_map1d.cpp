// `varelix-cli map1d`: the 1D map window's work on a folder of spectra without a window: the
// SeriesTable, the per-spectrum fit and the two drawings.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_outputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/data/series_table.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "core/model/model_file.h"
#include "core/processing/processing.h"
#include "core/report/table_writers.h"
#if VARELIX_WITH_MPI
#include "app/cli/mpi/map_ranks.h"
#endif

namespace varelix::cli {

namespace {

// cmd_map1d prints it for --help, followed by a text on ranks in builds with MPI; usage_error
// prints it on standard error.
constexpr const char* kMap1DUsage =
    "usage: varelix-cli map1d table --folder DIR [--profile P] --axis NAME --out TABLE\n"
    "       varelix-cli map1d fit --folder DIR [--profile P] --axis NAME --model MODEL.json\n"
    "                             [--shift-min A] [--shift-max B] [--threads N] [--with-quality]\n"
    "                             --out TABLE\n"
    "       varelix-cli map1d image --folder DIR [--profile P] --axis NAME\n"
    "                               (--heatmap | --overlay OFFSET) [--shift-min A] [--shift-max B]\n"
    "                               [--index-min C] [--index-max D] [--correction None|Zero|Linear]\n"
    "                               [--orientation ascending|descending] [--cmap NAME]\n"
    "                               [--interpolation NAME] --out IMAGE\n"
    "\n"
    "Loads every spectrum file of DIR through the loader profile P, with the scan value of\n"
    "each file read from its name by the axis type NAME of input_1D_loader.json (or Index,\n"
    "the file's position), as the 1D map window does. Notes on skipped files go to standard\n"
    "error.\n"
    "\n"
    "  table   writes the series: the scan value first (named after the axis), then one column\n"
    "          per spectral value; TABLE ending in .xlsx is a workbook, anything else CSV\n"
    "  fit     fits the model file to every spectrum over the spectral range and writes one\n"
    "          row per fitted spectrum: the scan value, then {label}_{parameter} columns\n"
    "  image   draws the heat map (--heatmap) or the stacked lines (--overlay OFFSET, the\n"
    "          step between spectra in percent of the largest value) as the window draws\n"
    "          them, into IMAGE (.png at 300 dpi, .pdf or .svg)\n"
    "\n"
    "Options:\n"
    "  --folder DIR            the folder of spectra\n"
    "  --profile P             the loader profile that reads them (default: the first\n"
    "                          in case-insensitive order whose file type is the kind of\n"
    "                          most of the folder's spectrum files)\n"
    "  --axis NAME             the axis type (or Index)\n"
    "  --shift-min, --shift-max  the spectral range (default: the data's ends; the heat map\n"
    "                          leaves out the column at its lower end)\n"
    "  --index-min, --index-max  the range of scan values (default: the data's ends)\n"
    "  --correction MODE       None (default), Zero or Linear, per spectrum\n"
    "  --orientation O         ascending (default) or descending\n"
    "  --cmap NAME             the colormap (default viridis)\n"
    "  --interpolation NAME    the heat map's resampling (default none)\n"
    "  --model MODEL.json      the model file to fit (Components with values and bounds)\n"
    "  --threads N             fit on N workers (default 0: all cores); the results\n"
    "                          are the same for every N\n"
    "  --with-quality          fit: after the values also {label}_{parameter}_err (the\n"
    "                          standard errors), R\u00b2 and fit_status (\"converged: RULE\" or\n"
    "                          \"failed: REASON\"), with a row for every spectrum, a failed\n"
    "                          one with empty values\n"
    "  --out FILE              the table or image to write (a table: .xlsx a workbook,\n"
    "                          any other ending but .xls CSV)\n"
    "  --help                  show this text\n";

// One set of fields serves the three actions, and parse_call refuses those that do not belong to
// the chosen one. `extra` catches an argument that is no option, because this command takes no
// plain file name.
struct Call {
    std::string action;
    std::optional<std::string> folder, profile, axis, out, overlay, shift_min, shift_max, index_min, index_max,
        correction, orientation, cmap, interpolation, model, threads, extra;
    bool heatmap = false;
    bool with_quality = false;
    bool help = false;
};

int usage_error(const std::string& problem)
{
    std::cerr << "varelix-cli map1d: " << problem << "\n\n" << kMap1DUsage;
    return kExitUsage;
}

// The action must come first, and the options follow in free order. The checks run from what is
// common to the actions to what is special to one, and the first that fails throws UsageProblem.
Call parse_call(const std::vector<std::string>& args)
{
    Call c;
    if (args.empty()) throw UsageProblem{"an action is required: table, fit or image"};
    // Help in the place of the action is handled here, since the word would otherwise be refused
    // as an unknown action.
    if (args[0] == "--help" || args[0] == "-h") {
        c.help = true;
        return c;
    }
    c.action = args[0];
    if (c.action != "table" && c.action != "fit" && c.action != "image")
        throw UsageProblem{"unknown action '" + c.action + "' (use table, fit or image)"};
    // A copy without the action word. The callback below looks up `rest[i]`, so it depends on
    // read_options_and_file passing indexes into this same list.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    c.help = read_options_and_file(rest,
                                   {{"--folder", &c.folder}, {"--profile", &c.profile}, {"--axis", &c.axis},
                                    {"--out", &c.out}, {"--overlay", &c.overlay}, {"--shift-min", &c.shift_min},
                                    {"--shift-max", &c.shift_max}, {"--index-min", &c.index_min},
                                    {"--index-max", &c.index_max}, {"--correction", &c.correction},
                                    {"--orientation", &c.orientation}, {"--cmap", &c.cmap},
                                    {"--interpolation", &c.interpolation}, {"--model", &c.model},
                                    {"--threads", &c.threads}},
                                   c.extra, [&](std::size_t& i) {
                                       // Handles the options that take no value. Returning true
                                       // reports the argument as consumed, false leaves it to be
                                       // judged as something else.
                                       if (rest[i] == "--with-quality") c.with_quality = true;
                                       else if (rest[i] == "--heatmap") c.heatmap = true;
                                       else return false;
                                       return true;
                                   });
    if (c.help) return c;
    // Checked ahead of the required options, so a stray word is named first even when --folder is
    // missing as well.
    if (c.extra) throw UsageProblem{"unexpected argument '" + *c.extra + "'"};
    if (!c.folder) throw UsageProblem{"--folder DIR is required"};
    if (!c.axis) throw UsageProblem{"--axis NAME is required"};
    if (!c.out) throw UsageProblem{"--out FILE is required"};
    if (c.action != "image") {
        // The pointers go to the optionals themselves, so `*o` asks whether the option was given,
        // not what it holds. --heatmap is a plain bool and is tested alongside.
        for (const auto* o : {&c.overlay, &c.index_min, &c.index_max, &c.correction, &c.orientation, &c.cmap,
                              &c.interpolation})
            if (*o || c.heatmap) throw UsageProblem{"map1d " + c.action + " takes no drawing options"};
    }
    if (c.action != "fit" && (c.model || c.threads)) throw UsageProblem{"--model and --threads belong to map1d fit"};
    if (c.action != "fit" && c.with_quality) throw UsageProblem{"--with-quality belongs to map1d fit"};
    // The spectral range remains open to fit and image; table writes the series without a range.
    if (c.action == "table" && (c.shift_min || c.shift_max)) throw UsageProblem{"map1d table takes no range options"};
    if (c.action == "fit" && !c.model) throw UsageProblem{"--model MODEL.json is required"};
    // Tables and images have different rules for the ending, so an image is checked further down
    // by is_figure_path instead.
    if (c.action != "image") check_table_path("--out", *c.out);
    // Only the model can clash with --out as an input file, and it is present only for the fit, so
    // the list may be empty.
    std::vector<std::string> inputs;
    if (c.model) inputs.push_back(*c.model);
    check_distinct_outputs({{"--out", &c.out}}, inputs);
    if (c.action == "image") {
        // Equal values mean a wrong call: false and false is neither drawing, true and true is
        // both. Exactly one of them given makes the two sides differ.
        if (c.heatmap == c.overlay.has_value()) throw UsageProblem{"give one of --heatmap and --overlay OFFSET"};
        if (!is_figure_path(*c.out))
            throw UsageProblem{"--out needs a file name ending in .png, .pdf or .svg, got '" + *c.out + "'"};
        // The comparison is exact, so "zero" is refused where "Zero" is accepted.
        if (c.correction && *c.correction != "None" && *c.correction != "Zero" && *c.correction != "Linear")
            throw UsageProblem{"--correction must be None, Zero or Linear, got '" + *c.correction + "'"};
        if (c.orientation && *c.orientation != "ascending" && *c.orientation != "descending")
            throw UsageProblem{"--orientation must be ascending or descending, got '" + *c.orientation + "'"};
    }
    return c;
}

// Keeps a missing option as an empty optional, so later steps can tell "use the data's end" from a
// number that was typed, 0 included.
std::optional<double> number_option(const char* option, const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return finite_number(option, *text);
}

// Needs folder, axis and profile to be set. parse_call guarantees the first two; the profile may
// be missing until cmd_map1d fills it in through profile_for_folder, so that step has to come
// first.
SeriesTable load_series(const Call& c)
{
    SeriesLoadOptions options;
    // Notes from loading go to standard error as they arrive, apart from the result.
    options.note = [](const std::string& note) { std::cerr << note << "\n"; };
    return *Loading::load_1D(utf8_to_path(*c.folder), *c.profile, *c.axis, options);
}

void write_table(const std::string& out, const Table& table)
{
    // Only .xlsx selects the workbook, and any other ending that check_table_path let through
    // becomes CSV.
    if (has_extension(out, ".xlsx")) write_table_xlsx(utf8_to_path(out), table);
    else write_table_csv(utf8_to_path(out), table);
}

std::vector<Component> model_of(const Call& c)
{
    std::vector<Component> model = load_model_file(utf8_to_path(*c.model));
    // An empty model is refused here with the file's name, before any spectrum is fitted.
    if (model.empty()) throw Error("The model file holds no Component: " + *c.model);
    return model;
}

// The fit table of `series` (all of it, or one rank's block).
Table fit_rows(const Call& c, const SeriesTable& series, const std::vector<Component>& model,
               const Series1DSettings& ranges, unsigned threads)
{
    // A thread count of 0 is passed on as it is and stands for all cores. The range ends are
    // handed over as optionals, so an end that was not given stays open.
    ParallelOptions options;
    options.threads = threads;
    return *Processing::compute_1d_fit(series, model, ranges.lower_shift, ranges.upper_shift, options,
                                       c.with_quality ? MapFitContent::with_quality : MapFitContent::values);
}

void write_fit(const Call& c, const Table& result)
{
    // With quality a run in which every fit failed still writes why each did, and fails.
    if (!result.empty()) write_table(*c.out, result);
    if (converged_rows(result) == 0) throw Error("Fitting failed for all spectra.");
}

// Takes one of two paths to the same table: split into blocks over MPI ranks when the program was
// launched that way, or a single fit of the whole series in this process. Both go through fit_rows
// and write_fit, so a change to the table's form belongs there.
int fit_series(const Call& c, const Series1DSettings& ranges, unsigned threads)
{
#if VARELIX_WITH_MPI
    if (mpi::launched_by_mpi()) {
        // Filled by `prepare` and read by `tabulate` through a shared reference, so `prepare` must
        // have run in the same process before any block is fitted. It is declared outside the
        // callbacks to outlive them.
        std::vector<Component> model;
        mpi::SeriesJob job;
        job.read_series = [&] { return load_series(c); };
        // An empty series checks the model as a fit does.
        job.prepare = [&] {
            model = model_of(c);
            fit_rows(c, SeriesTable{}, model, ranges, threads);
        };
        // Fits one block with the same model, range and thread count as the rest, so the rows of
        // different blocks belong to one table.
        job.tabulate = [&](const SeriesTable& block) { return fit_rows(c, block, model, ranges, threads); };
        job.write = [&](const Table& result) { write_fit(c, result); };
        job.count_unit = "spectra";
        job.count_only_on_ranks = true;
        // The callbacks refer to locals of this function and its arguments, so they may be called
        // only until this call returns. Its result becomes the exit status.
        return mpi::run_series_job(job);
    }
#endif
    // The model is read before the folder, so a bad model file is reported without loading the
    // spectra.
    const std::vector<Component> model = model_of(c);
    write_fit(c, fit_rows(c, load_series(c), model, ranges, threads));
    return kExitOk;
}

// Takes the settings by value because the missing ends are filled in below, and the caller's copy
// is to stay as the user gave it.
int draw_image(const Call& c, Series1DSettings settings)
{
    const SeriesTable series = load_series(c);
    // For stacked lines the missing ends are passed on empty; only the heat map gets them filled
    // in.
    if (c.heatmap) {
        // The heat map needs all four ends; a missing one is the data's own.
        const auto [smin, smax] = std::minmax_element(series.shifts.begin(), series.shifts.end());
        // An end given by the user is kept. With data from 100 to 900 and --shift-min 200, the
        // range becomes 200 to 900.
        if (!settings.lower_shift) settings.lower_shift = *smin;
        if (!settings.upper_shift) settings.upper_shift = *smax;
        // First and last key are taken as the lowest and highest scan value, which relies on the
        // series being ordered by key; the shifts above are searched and need no order.
        if (!settings.lower_index) settings.lower_index = series.keys.front();
        if (!settings.upper_index) settings.upper_index = series.keys.back();
    }
    // Blanks around the axis name are trimmed before the label is looked up, so a padded name gets
    // the same label as the plain one.
    save_1d_map_image(*c.out, series, settings, Loading::axis_label_of(std::string(profile::trim_blanks(*c.axis))),
                      c.heatmap);
    return kExitOk;
}

}  // namespace

// Converts the options first, then does the work for the chosen action. Wrong calls end with the
// usage status, exceptions from the work with the failure status, and nothing is loaded before the
// whole call has been accepted.
int cmd_map1d(const std::vector<std::string>& args)
{
#if VARELIX_WITH_MPI
    // Comes before anything can be printed, so that help and error messages are not repeated by
    // each rank.
    mpi::quiet_unless_first_rank();
#endif
    Call call;
    Series1DSettings settings;
    unsigned threads = 0;
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << kMap1DUsage;
#if VARELIX_WITH_MPI
            std::cout << mpi::ranks_help("map1d fit");
#endif
            return kExitOk;
        }
        // The four ends are converted whatever the action is; those not given stay empty.
        // parse_call has already refused the ones that do not belong to the action.
        settings.lower_shift = number_option("--shift-min", call.shift_min);
        settings.upper_shift = number_option("--shift-max", call.shift_max);
        settings.lower_index = number_option("--index-min", call.index_min);
        settings.upper_index = number_option("--index-max", call.index_max);
        if (call.overlay) settings.offset_percent = finite_number("--overlay", *call.overlay);
        // Set only when given, so the defaults of Series1DSettings stand otherwise.
        if (call.correction) settings.correction = *call.correction;
        if (call.orientation) settings.orientation = *call.orientation;
        if (call.cmap) settings.cmap_name = *call.cmap;
        if (call.interpolation) settings.interpolation = *call.interpolation;
        if (call.threads) {
            const double n = finite_number("--threads", *call.threads);
            // The number arrives as a double, so whole numbers are found by comparing with the
            // floor: 2.5 differs from 2 and is refused, 8 passes. The limits also make the cast to
            // unsigned below exact.
            if (n < 0 || n != std::floor(n) || n > 4096)
                throw UsageProblem{"--threads needs a whole number from 0 to 4096, got '" + *call.threads + "'"};
            threads = static_cast<unsigned>(n);
        }
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }
#if VARELIX_WITH_MPI
    // Only the fit is spread over ranks; the first rank alone draws or writes the series.
    if (call.action != "fit" && !mpi::first_rank()) return kExitOk;
#endif
    // Kept because call.profile is overwritten with the profile that was found. The hint after an
    // error has to know whether the user named one, and the overwritten field could no longer
    // tell.
    const std::optional<std::string> given_profile = call.profile;
    try {
        // Done before the folder is read, so a missing output folder does not cost the loading or
        // the fit.
        check_output_folders({{"--out", &call.out}});
        // Settles the profile once for the three actions; load_series dereferences it without a
        // check.
        call.profile = profile_for_folder(call.profile, utf8_to_path(*call.folder), std::cerr);
        if (call.action == "table") {
            write_table(*call.out, series_as_table(load_series(call)));
            return kExitOk;
        }
        if (call.action == "fit") return fit_series(call, settings, threads);
        return draw_image(call, settings);
    } catch (const std::exception& e) {
        // Errors from loading, fitting, drawing and writing meet here, so the helpers above throw
        // instead of printing and returning a status themselves.
        std::cerr << e.what() << "\n" << profile_hint(given_profile);
        return kExitFailure;
    }
}

}  // namespace varelix::cli
