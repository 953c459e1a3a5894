// `varelix-cli map2d`: the 2D map window's computations on a WITec export or a folder of split
// spectra, through the same core code. Diagnostic lines go to standard error, so standard output
// holds only the result.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_outputs.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/io/loading.h"
#include "core/processing/batch.h"
#include "core/model/model_file.h"
#include "core/processing/processing.h"
#include "core/report/table_writers.h"
#if VARELIX_WITH_MPI
#include "app/cli/mpi/map_ranks.h"
#endif

namespace varelix::cli {

namespace {

// Turns the words after map2d into a Call, loads one map and runs one of four actions on it: a
// metric table, a fit table, an average spectrum or a heat map image. parse_call works on text;
// numbers are converted afterwards, still inside the first try block of cmd_map2d, so that a bad
// number ends as a wrong call with the usage text. Errors from loading, computing or writing end
// with the failure status and their message on standard error. Under an MPI launch, metric and fit
// leave this path before the map is loaded and go through tabulate_on_ranks.
constexpr const char* kMap2dUsage =
    "usage: varelix-cli map2d metric (--witec FILE | --folder DIR) [--shift-min A] [--shift-max B]\n"
    "                     --out TABLE\n"
    "       varelix-cli map2d fit (--witec FILE | --folder DIR) --model MODEL.json [--shift-min A]\n"
    "                     [--shift-max B] [--threads N] [--with-quality] --out TABLE\n"
    "       varelix-cli map2d average (--witec FILE | --folder DIR) [--shift-min A] [--shift-max B]\n"
    "                     [--x-min A] [--x-max B] [--y-min A] [--y-max B]\n"
    "       varelix-cli map2d image (--witec FILE | --folder DIR) (--metric NAME | --fit MODEL.json\n"
    "                     --variable NAME) [shift and pixel bounds] [--scale-min A]\n"
    "                     [--scale-max B] [--cmap NAME] [--interpolation NAME] --out IMAGE\n"
    "\n"
    "The 2D Map Analysis window's computations on one map: a WITec map export (--witec)\n"
    "or a folder of single-spectrum .txt files whose names hold the pixel as Y{x}_X{y}\n"
    "(--folder).\n"
    "\n"
    "  metric    writes the metric table: X, Y, area (Simpson's rule over the shift\n"
    "            region), maximum and max_position of every pixel\n"
    "  fit       fits the model file to every pixel as the window's Fit does and writes\n"
    "            the fit table (X, Y, then {label}_{parameter}); prints \"fitted K of N\n"
    "            pixels\" last\n"
    "  average   prints the average spectrum of the pixels within the X and Y bounds over\n"
    "            the shift region, one point a line (X TAB Y), as Plot Average in Main\n"
    "            hands it to the main window\n"
    "  image     draws the window's heat map of a metric (area, maximum, max_position)\n"
    "            or of a fit column (--fit and --variable: a fitted parameter such as\n"
    "            Peak_center, its standard error Peak_center_err, or R\u00b2, also spelt R2)\n"
    "            into IMAGE (.png at 300 dpi, .pdf or .svg), cropped to its content;\n"
    "            pixels whose fit failed stay empty\n"
    "\n"
    "Options:\n"
    "  --witec FILE            the WITec map export\n"
    "  --folder DIR            the folder of split spectra\n"
    "  --shift-min A, --shift-max B\n"
    "                          the shift region (default: the map's whole axis)\n"
    "  --x-min A, --x-max B, --y-min A, --y-max B\n"
    "                          the pixel bounds, each end included (default: no limit)\n"
    "  --model MODEL.json      the model file (as Model > Save Model writes it)\n"
    "  --threads N             worker threads for the fit (default 0: every core)\n"
    "  --with-quality          fit: after the values also {label}_{parameter}_err (the\n"
    "                          standard errors), R\u00b2 and fit_status (\"converged: RULE\" or\n"
    "                          \"failed: REASON\"), with a row for every pixel, a failed\n"
    "                          one with empty values\n"
    "  --metric NAME           area, maximum or max_position\n"
    "  --fit MODEL.json, --variable NAME\n"
    "                          the model to fit and the fit column to draw\n"
    "  --scale-min A, --scale-max B\n"
    "                          the colour range (default: the values' own range)\n"
    "  --cmap NAME             the colormap (default viridis; any registered name, \"_r\"\n"
    "                          for the reversed map)\n"
    "  --interpolation NAME    none (default), nearest, bilinear, bicubic, spline16,\n"
    "                          spline36, hanning, hamming, hermite, kaiser, quadric,\n"
    "                          catrom, gaussian, bessel, mitchell, sinc, lanczos\n"
    "  --out TABLE             a table: .xlsx a workbook as Save fit writes it, any other\n"
    "                          ending a CSV file (one header line, missing cells empty)\n"
    "  --out IMAGE             the image file\n"
    "  --help                  show this text\n"
    "\n"
    "The readers' diagnostic lines go to standard error. Exit status: 0 success, 1 the work\n"
    "failed (the map cannot be read, no data in the bounds; the message on standard\n"
    "error), 2 a wrong call.\n";

// The command line, still as text. An empty optional means that the option was not given, which
// later code uses to tell a default from a given value. Bounds, scale ends and threads become
// numbers in cmd_map2d, after parsing.
struct Call {
    std::string action;
    std::optional<std::string> witec, folder;
    std::optional<std::string> shift_min, shift_max, x_min, x_max, y_min, y_max;
    std::optional<std::string> metric, scale_min, scale_max, cmap, interpolation, out;
    std::optional<std::string> model, threads, fit, variable;
    bool with_quality = false;
    // When this is set, the checks on the other fields have been skipped, so nothing else in the
    // Call may be relied on.
    bool help = false;
};

// The options each action takes besides the map and the bounds.
const std::vector<std::pair<std::string, std::vector<std::string>>> kActions = {
    {"metric", {"--out"}},
    {"fit", {"--model", "--threads", "--out"}},
    {"average", {}},
    {"image", {"--metric", "--fit", "--variable", "--scale-min", "--scale-max", "--cmap", "--interpolation", "--out"}},
};

// Writes to standard error, so a caller that captures standard output gets no usage text mixed
// into a result. The returned status is passed on by cmd_map2d as its own.
int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli map2d: " << problem << "\n\n" << kMap2dUsage;
    return kExitUsage;
}

// An absent option stays absent instead of becoming a number, so that "no limit" and a limit of 0
// remain different. A text that is not a finite number ends as a UsageProblem, so this has to be
// called where that type is caught.
std::optional<double> number_option(const char* option, const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return finite_number(option, *text);
}

// Checks run in a fixed order: the action, the options, stray words, options of other actions,
// required options, then their values. The first problem is thrown as a UsageProblem. Later code
// leans on these checks when it dereferences out, model, fit or variable without testing them
// again.
Call parse_call(const std::vector<std::string>& args) {
    Call c;
    if (args.empty()) throw UsageProblem{"an action is required: metric, average or image"};
    if (args.front() == "--help" || args.front() == "-h") {
        c.help = true;
        return c;
    }
    c.action = args.front();
    // The iterator is kept after the lookup, because the option list beside the name is needed
    // again once the options have been read.
    const auto action = std::find_if(kActions.begin(), kActions.end(), [&](const auto& a) { return a.first == c.action; });
    if (action == kActions.end()) throw UsageProblem{"unknown action '" + c.action + "'"};
    // Every option is read, then those of other actions are refused by name.
    const std::vector<std::pair<std::string, std::optional<std::string>*>> own = {
        {"--metric", &c.metric}, {"--scale-min", &c.scale_min}, {"--scale-max", &c.scale_max},
        {"--cmap", &c.cmap}, {"--interpolation", &c.interpolation}, {"--out", &c.out},
        {"--model", &c.model}, {"--threads", &c.threads}, {"--fit", &c.fit}, {"--variable", &c.variable}};
    // The shared reader wants a place for a bare word, which is the input file in other commands.
    // map2d takes no such word, so whatever lands here is refused below.
    std::optional<std::string> stray;
    // Leaves out the action itself. The lambda below looks words up in rest by index, so the
    // reader has to be given this same vector and not args.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    c.help = read_options_and_file(rest,
                                   {{"--witec", &c.witec}, {"--folder", &c.folder}, {"--shift-min", &c.shift_min},
                                    {"--shift-max", &c.shift_max}, {"--x-min", &c.x_min}, {"--x-max", &c.x_max},
                                    {"--y-min", &c.y_min}, {"--y-max", &c.y_max}, {"--metric", &c.metric},
                                    {"--scale-min", &c.scale_min}, {"--scale-max", &c.scale_max}, {"--cmap", &c.cmap},
                                    {"--interpolation", &c.interpolation}, {"--out", &c.out}, {"--model", &c.model},
                                    {"--threads", &c.threads}, {"--fit", &c.fit}, {"--variable", &c.variable}},
                                   stray, [&](std::size_t& i) {
                                       // A switch without a value, so it cannot sit in the table
                                       // of options that store a text. The index is left alone
                                       // because no further word belongs to it.
                                       if (rest[i] != "--with-quality") return false;
                                       c.with_quality = true;
                                       return true;
                                   });
    // Help comes before the checks below, so "map2d fit --help" prints the usage although no map,
    // model or output was named.
    if (c.help) return c;
    if (stray) throw UsageProblem{"unexpected argument '" + *stray + "'"};
    // The switch is a bool and has no slot in the list of options, so the loop below cannot catch
    // it.
    if (c.with_quality && c.action != "fit") throw UsageProblem{"--with-quality is not an option of map2d " + c.action};
    // Compares the options that were given with the action's own list. For example, "average --out
    // t.csv" finds --out filled while the list of average is empty, so it is refused by name. The
    // map and bounds options are not in this list and pass for each action.
    for (const auto& [name, slot] : own) {
        if (slot->has_value() && std::find(action->second.begin(), action->second.end(), name) == action->second.end())
            throw UsageProblem{name + " is not an option of map2d " + c.action};
    }
    // One comparison catches both wrong cases: true == true when both sources are given, false ==
    // false when neither is. load_map relies on exactly one being set.
    if (c.witec.has_value() == c.folder.has_value()) throw UsageProblem{"give one of --witec FILE and --folder DIR"};
    if ((c.action == "metric" || c.action == "fit") && !c.out) throw UsageProblem{"--out TABLE is required"};
    // Has to follow the check for a missing --out, since the optional is dereferenced here.
    if (c.action == "metric" || c.action == "fit") check_table_path("--out", *c.out);
    if (c.action == "fit" && !c.model) throw UsageProblem{"--model MODEL.json is required"};
    if (c.action == "image") {
        if (c.metric.has_value() == c.fit.has_value())
            throw UsageProblem{"give one of --metric NAME and --fit MODEL.json --variable NAME"};
        // Also refuses --variable beside --metric: there the check above passes, but here fit is
        // absent and variable is present, so false != true.
        if (c.fit.has_value() != c.variable.has_value()) throw UsageProblem{"--fit and --variable go together"};
        // An empty optional compares unequal to a value, so this needs no test for a missing
        // --variable.
        if (c.variable == kFitStatusColumn)
            throw UsageProblem{"--variable: fit_status is text (how each fit ended) and cannot be drawn; draw R\u00b2 "
                               "or a {label}_{parameter}_err column"};
        const auto& names = MetricTable::kMetricNames;
        if (c.metric && std::find(std::begin(names), std::end(names), *c.metric) == std::end(names))
            throw UsageProblem{"--metric must be area, maximum or max_position, got '" + *c.metric + "'"};
        // Names are checked while parsing, so a misspelt colormap is reported as a wrong call at
        // once and not after a long fit.
        if (c.cmap && !is_colormap_name(*c.cmap)) throw UsageProblem{"--cmap: '" + *c.cmap + "' is not a known colormap name"};
        if (c.interpolation && !is_interpolation_name(*c.interpolation))
            throw UsageProblem{"--interpolation: '" + *c.interpolation + "' is not a known interpolation name"};
        if (!c.out) throw UsageProblem{"--out IMAGE is required"};
        if (!is_figure_path(*c.out))
            throw UsageProblem{"--out needs a file name ending in .png, .pdf or .svg, got '" + *c.out + "'"};
    }
    // The files this call reads, collected so that the output can be compared with them; writing
    // the result over the map or the model would destroy the input. Options that were not given
    // add nothing.
    std::vector<std::string> inputs;
    for (const auto* in : {&c.witec, &c.model, &c.fit})
        if (*in) inputs.push_back(**in);
    check_distinct_outputs({{"--out", &c.out}}, inputs);
    return c;
}

// The number is read as a double and must equal its own floor: 2.5 fails because its floor is 2.
// The range is tested before the cast, since converting a negative or too large double to unsigned
// is undefined behaviour. An absent option gives 0, which the usage text describes as every core.
unsigned thread_count(const std::optional<std::string>& text) {
    if (!text) return 0;
    const double v = finite_number("--threads", *text);
    if (v < 0 || v != std::floor(v) || v > 4096) throw UsageProblem{"--threads needs a whole number from 0 to 4096, got '" + *text + "'"};
    return static_cast<unsigned>(v);
}

// Each end is converted independently, so a range may be open on one side: --x-min 3 alone leaves
// x_max empty.
MapBounds read_bounds(const Call& c) {
    MapBounds b;
    b.shift_min = number_option("--shift-min", c.shift_min);
    b.shift_max = number_option("--shift-max", c.shift_max);
    b.x_min = number_option("--x-min", c.x_min);
    b.x_max = number_option("--x-max", c.x_max);
    b.y_min = number_option("--y-min", c.y_min);
    b.y_max = number_option("--y-max", c.y_max);
    return b;
}

// An absent --witec implies that --folder is set, because parse_call lets exactly one of them
// through. Both readers get standard error for their diagnostic lines, which keeps standard output
// for the result. Callers have to catch what the readers throw.
MapTable load_map(const Call& c) {
    if (c.witec) return Loading::load_witec_map(utf8_to_path(*c.witec), std::cerr).table;
    return Loading::load_horiba_split_2D(utf8_to_path(*c.folder), std::cerr);
}

// The window's Fit: the model file fitted to every pixel over the shift region.
std::optional<PixelFitTable> fit_map(const MapTable& map, const std::string& model_path, const MapBounds& bounds,
                                     unsigned threads, MapFitContent content = MapFitContent::values) {
    // Reading the model stays outside the try block below, so a problem with the file keeps its
    // own message. Just the errors of the fit itself get the "2D fitting failed" prefix.
    const std::vector<Component> components = load_model_file(utf8_to_path(model_path));
    if (components.empty()) throw Error("Define a composite model in the main window before fitting");
    MapRunOptions o;
    o.threads = threads;
    try {
        return Processing::compute_2d_fit(map, components, bounds.shift_min, bounds.shift_max, o, content);
    } catch (const std::exception& e) {
        throw Error(std::string("2D fitting failed:\n") + e.what());
    }
}

// .xlsx (any case): the workbook; anything else: CSV.
void write_table(const std::string& out, const Table& table) {
    if (has_extension(out, ".xlsx")) write_table_xlsx(utf8_to_path(out), table);
    else write_table_csv(utf8_to_path(out), table);
}

// The window's heat map: its 6 x 6 inch figure, saved at 300 dpi, cropped tight.
void save_heatmap(const std::string& path, const PixelValues& values, const MapBounds& bounds, const Call& c,
                  std::optional<double> scale_min, std::optional<double> scale_max) {
    HeatmapStyle style;
    // These two defaults are also stated in the usage text, so a change here needs the same change
    // there.
    style.cmap_name = c.cmap.value_or("viridis");
    style.interp = c.interpolation.value_or("none");
    // The scale ends come in as numbers because the fields in c still hold text. An end left empty
    // stays empty, which selects the values' own range.
    style.range_min = scale_min;
    style.range_max = scale_max;
    save_2d_heatmap(path, values, bounds, style);
}

#if VARELIX_WITH_MPI
// The metric or fit table on the ranks of an MPI job, as one process would write it.
int tabulate_on_ranks(const Call& c, const MapBounds& bounds, unsigned threads) {
    const bool fit = c.action == "fit";
    // The callbacks below capture the parameters and locals by reference, so the job must not
    // outlive this function.
    mpi::MapJob job;
    // Either a path or a reading callback is set: a WITec export is handed over by its path, a
    // folder of spectra is read through load_map.
    if (c.witec) job.witec = utf8_to_path(*c.witec);
    else job.read_map = [&] { return load_map(c); };
    const MapFitContent content = c.with_quality ? MapFitContent::with_quality : MapFitContent::values;
    job.prepare = [&] {
        // Rank 0 writes the table, so its folder is checked there, before any work.
        if (mpi::first_rank()) check_output_folders({{"--out", &c.out}});
        // A map without pixels checks the model file as a fit does.
        if (fit) fit_map(MapTable(), *c.model, bounds, threads, content);
    };
    // Makes the same core calls as the single-process path in cmd_map2d, on one block of the map.
    // A change to the computation in one place has to be made in the other too, or the tables
    // would differ. For a fit the model file is read again on each call.
    job.tabulate = [&](const MapTable& block) {
        if (fit) return fit_map(block, *c.model, bounds, threads, content)->to_table();
        return Processing::compute_2d_metric(block, bounds.shift_min, bounds.shift_max).to_table();
    };
    job.write = [&](const Table& table) { write_table(*c.out, table); };
    // Set for a fit alone, the action whose single-process path also ends with a count of pixels.
    if (fit) job.count_unit = "pixels";
    return mpi::run_map_job(job);
}
#endif

}  // namespace

// Works in stages that fail differently: a problem in the command line gives the usage status,
// while a problem with the output folder, the map or the action gives the failure status. Standard
// output is written late, once the result exists.
int cmd_map2d(const std::vector<std::string>& args) {
#if VARELIX_WITH_MPI
    // Placed before parsing, so that the help text or a usage error is not repeated by every rank.
    mpi::quiet_unless_first_rank();
#endif
    // Declared ahead of the try block because the later stages still use the parsed values.
    Call call;
    MapBounds bounds;
    std::optional<double> scale_min, scale_max;
    unsigned threads = 0;
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << kMap2dUsage;
#if VARELIX_WITH_MPI
            std::cout << mpi::ranks_help("map2d metric and fit");
#endif
            return kExitOk;
        }
        // Converting the numbers before the map is loaded reports a mistyped bound without waiting
        // for a large file.
        bounds = read_bounds(call);
        scale_min = number_option("--scale-min", call.scale_min);
        scale_max = number_option("--scale-max", call.scale_max);
        threads = thread_count(call.threads);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }
#if VARELIX_WITH_MPI
    // A build with MPI can also be started as an ordinary process; it then skips this block and
    // takes the path below.
    if (mpi::launched_by_mpi()) {
        if (call.action == "metric" || call.action == "fit") return tabulate_on_ranks(call, bounds, threads);
        // One process's work: the first rank does it, so the others do not write the same file.
        if (!mpi::first_rank()) return kExitOk;
    }
#endif

    MapTable map;
    try {
        // Checked before loading, since otherwise a long fit could end with nowhere to write its
        // table. For average there is no output file, because parse_call refuses --out there.
        check_output_folders({{"--out", &call.out}});
        map = load_map(call);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }

    if (call.action == "metric") {
        try {
            // Just the shift bounds are passed on, in line with the usage text, which lists no
            // pixel bounds for metric.
            write_table(*call.out, Processing::compute_2d_metric(map, bounds.shift_min, bounds.shift_max).to_table());
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
        return kExitOk;
    }
    if (call.action == "fit") {
        try {
            const std::optional<PixelFitTable> fit =
                fit_map(map, *call.model, bounds, threads,
                        call.with_quality ? MapFitContent::with_quality : MapFitContent::values);
            write_table(*call.out, fit->to_table());
            // Printed after the table has been written, so a call whose table could not be written
            // does not report a count.
            std::cout << "fitted " << fit->fitted_count() << " of " << map.coordinate_pixels() << " pixels" << std::endl;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
        // std::endl has flushed the line, so a failed write, such as to a full disk, already shows
        // in the stream's state and turns the exit status into a failure.
        return std::cout ? kExitOk : kExitFailure;
    }
    if (call.action == "image") {
        try {
            // Filled by one of the two branches before save_heatmap dereferences it. The metric
            // name was checked in parse_call; a fit column that does not exist throws below.
            std::optional<PixelValues> values;
            if (call.metric) {
                values = Processing::compute_2d_metric(map, bounds.shift_min, bounds.shift_max).column(*call.metric);
            } else {
                // An error or R² is drawn from a fit with quality; its failed pixels stay empty.
                const std::string variable = *call.variable == "R2" ? std::string(kFitR2Column) : *call.variable;
                // The column decides how much the fit has to deliver: a fitted parameter such as
                // Peak_center needs just the values, while Peak_center_err or R² needs the fit
                // with quality.
                const MapFitContent content =
                    is_map_fit_quality_column(variable) ? MapFitContent::with_quality : MapFitContent::values;
                const std::optional<PixelFitTable> fit = fit_map(map, *call.fit, bounds, threads, content);
                // Tested before the column is looked up, so a map on which no pixel could be
                // fitted gives this message and not an empty image.
                if (fit->fitted_count() == 0)
                    throw Error("No pixel could be fitted, so there is no " + variable + " to draw.");
                values = fit->column(variable);
                // Column names come from the fit's result, so a wrong --variable is found here,
                // after the fit has run. The message lists the names that would have worked.
                if (!values) {
                    std::string names;
                    // The separator goes in front of a name unless the list is still empty, so a
                    // and b give "a, b" with no comma at either end.
                    for (const std::string& n : fit->columns) names += (names.empty() ? "" : ", ") + n;
                    // A fit with values alone was not asked for these columns, but a call that
                    // names one of them would get it.
                    if (content == MapFitContent::values) names += ", each with its _err, and R\u00b2";
                    throw Error("The fit has no variable '" + variable + "'; it has " + names + ".");
                }
            }
            save_heatmap(*call.out, *values, bounds, call, scale_min, scale_max);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
        return kExitOk;
    }

    // What remains is average, because parse_call lets no action through that is not in kActions.
    // A new entry there needs its own branch above, or it would end up here.
    try {
        // The whole bounds are passed here, so the pixel limits count as well as the shift region.
        auto [shift, mean] = Processing::compute_average(map, bounds, std::cerr);
        Spectrum s;
        s.x.values = std::move(shift);
        s.y.values = std::move(mean);
        // Flushed by hand so that the check of std::cout after the block sees a failed write,
        // which could otherwise go unnoticed until the program exits.
        std::cout << spectrum_text(s) << std::flush;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
