// `varelix-cli fit`: one spectrum file fitted with a model file as Model > Optimize Model fits
// the spectrum on screen, with the results written as the main window's Save commands write them.
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_outputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/data/spectrum.h"
#include "core/fit/fit_warnings.h"
#include "core/fit/model_fit.h"
#include "core/io/loading.h"
#include "core/model/component.h"
#include "core/model/model_file.h"
#include "core/processing/filtering.h"
#include "core/processing/workspace_transitions.h"
#include "core/report/export.h"

namespace varelix::cli {

namespace {

// Printed on standard output for --help and on standard error after a wrong call. The option names
// here are repeated by hand in parse_call, so a change to one needs the same change in the other.
constexpr const char* kFitUsage =
    "usage: varelix-cli fit --model MODEL.json [--profile NAME] [--xmin A] [--xmax B]\n"
    "                       [--filter NAME [--param KEY=VALUE]...] [--report OUT]\n"
    "                       [--model-out OUT.json] [--plot IMAGE] [--data OUT.xlsx] FILE\n"
    "\n"
    "Reads FILE through a loader profile, fits the model file MODEL.json to it as\n"
    "Model > Optimize Model does (every parameter within its bounds, starting from the\n"
    "stored values) and prints the fit's R² with 4 decimals (R² = 0.9987).\n"
    "\n"
    "Options:\n"
    "  --model FILE         the model file (as Model > Save Model writes it)\n"
    "  --profile NAME       the loader profile (default: the first in case-insensitive\n"
    "                       order whose file type matches FILE's extension)\n"
    "  --xmin A, --xmax B   fit only the points with A <= X <= B, as a zoom does;\n"
    "                       either may be left out for an open end\n"
    "  --filter NAME        fit the spectrum smoothed by this filter (see\n"
    "                       varelix-cli filter --help for the names and parameters)\n"
    "  --param KEY=VALUE    one filter parameter, repeated for each, read as the Filter\n"
    "                       Data window reads its entries (5 an integer, 5.0 a double)\n"
    "  --report OUT         the fit report, as Save Report writes it: .txt text, .json\n"
    "                       JSON, any other ending CSV\n"
    "  --model-out FILE     the model with the fitted values, as a model file\n"
    "  --plot IMAGE         the figure as the main window draws it (.png at 300 dpi,\n"
    "                       .pdf or .svg), 6 x 4 inches or larger when the legend\n"
    "                       needs it\n"
    "  --data OUT.xlsx      the data workbook, as Save data writes it\n"
    "  --help               show this text\n"
    "\n"
    "The outputs are checked before the fit: a wrong ending, an output that names an\n"
    "input or another output is a wrong call, a missing folder a failure.\n"
    "Exit status: 0 success, 1 the work failed (an unreadable file, a fit that fails:\n"
    "\"Model optimization failed:\" and the reason, an output that cannot be written),\n"
    "2 a wrong call.\n";

// Handed to MainFigureWriter::save whatever the image's ending is.
constexpr double kPlotDpi = 300.0;
// The largest side the figure grows to for its legend.
constexpr double kMaxLegendFigureInches = 20.0;

// The options as typed, before any conversion; an empty optional means not given. cmd_fit turns
// the numbers and filter parameters into values later, inside the same try block that reports
// wrong calls.
struct Call {
    std::optional<std::string> model, profile, xmin, xmax, filter, report, model_out, plot, data, file;
    std::vector<std::pair<std::string, std::string>> params;
    bool help = false;
};

// Pairs each output option with a pointer into `c`, so the list is valid only while that Call
// lives and stays in place. parse_call uses it to compare names, cmd_fit to check folders.
std::vector<OutputPath> outputs(const Call& c) {
    return {{"--report", &c.report}, {"--model-out", &c.model_out}, {"--plot", &c.plot}, {"--data", &c.data}};
}

Call parse_call(const std::vector<std::string>& args) {
    Call c;
    // The table binds each option to the field that receives its text. --param is handled by the
    // callback from param_taker instead, because it may be repeated and collects into a list.
    c.help = read_options_and_file(args,
                                   {{"--model", &c.model}, {"--profile", &c.profile}, {"--xmin", &c.xmin},
                                    {"--xmax", &c.xmax}, {"--filter", &c.filter}, {"--report", &c.report},
                                    {"--model-out", &c.model_out}, {"--plot", &c.plot}, {"--data", &c.data}},
                                   c.file, param_taker(args, c.params));
    // Help leaves before the checks below, so "fit --help" is accepted without a model or FILE.
    if (c.help) return c;
    if (!c.model) throw UsageProblem{"--model MODEL.json is required"};
    if (!c.file) throw UsageProblem{"FILE is required"};
    // Parameters are read only when a filter is set, so without this check a stray --param would
    // be ignored in silence.
    if (!c.params.empty() && !c.filter) throw UsageProblem{"--param needs --filter NAME"};
    if (c.plot && !is_figure_path(*c.plot))
        throw UsageProblem{"--plot needs a file name ending in .png, .pdf or .svg, got '" + *c.plot + "'"};
    if (c.data && !has_extension(*c.data, ".xlsx"))
        throw UsageProblem{"--data needs a file name ending in .xlsx, got '" + *c.data + "'"};
    // Two checks are needed because --model-out may name the model file while the other outputs
    // may not. With "--model m.json --model-out m.json" both pass; with "--model m.json --report
    // m.json" the second one refuses the call.
    check_distinct_outputs(outputs(c), {*c.file});
    // Fitted values written back over the model file itself are asked for on purpose.
    check_distinct_outputs({{"--report", &c.report}, {"--plot", &c.plot}, {"--data", &c.data}}, {*c.model});
    return c;
}

// "The range A to B holds no point of the spectrum.", with an open end said as such.
std::string empty_range_message(const std::pair<double, double>& range) {
    // An infinite end stands for an option that was not given. Both ends cannot be infinite here,
    // since cmd_fit sets a range only when at least one of them was typed as a finite number; with
    // --xmax 100 alone the first branch answers.
    if (!std::isfinite(range.first))
        return "No point of the spectrum lies at or below X = " + num::shortest(range.second) + ".";
    if (!std::isfinite(range.second))
        return "No point of the spectrum lies at or above X = " + num::shortest(range.first) + ".";
    return "The range " + num::shortest(range.first) + " to " + num::shortest(range.second) +
           " holds no point of the spectrum.";
}

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli fit: " << problem << "\n\n" << kFitUsage;
    return kExitUsage;
}

}  // namespace

// Runs in stages: read the call, load the model and the spectrum, filter if asked, fit, then write
// the outputs. Only the first stage ends with the usage status; a failure in loading, filtering or
// fitting stops the run before any output file is written.
int cmd_fit(const std::vector<std::string>& args) {
    Call call;
    // Doubles as the flag for filtering further down: it stays null unless --filter was given and
    // its name was accepted.
    const FilterInfo* filter = nullptr;
    Json filter_params;
    // Set when --xmin or --xmax is given; a missing end is open.
    std::optional<std::pair<double, double>> range;
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << kFitUsage;
            return kExitOk;
        }
        if (call.filter) {
            filter = &filter_by_name(*call.filter);
            filter_params = typed_filter_params(*filter, call.params);
        }
        if (call.xmin || call.xmax) {
            // The missing end becomes an infinity, so --xmin 100 alone gives the range from 100 to
            // infinity and the comparison below needs no special case.
            range.emplace(call.xmin ? finite_number("--xmin", *call.xmin) : -INFINITY,
                          call.xmax ? finite_number("--xmax", *call.xmax) : INFINITY);
            // Equal ends are accepted and select the points at that single X.
            if (range->first > range->second) throw UsageProblem{"--xmin must not be above --xmax"};
        }
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }

    // The workspace as the main window would hold it before Optimize Model.
    std::vector<Component> components;
    // Holds the points within the range before smoothing. It stays unchanged next to `filtered`,
    // because the figure and the workbook take both.
    Spectrum display;
    std::optional<Spectrum> filtered;
    std::string filename;
    try {
        // Comes before loading and fitting so that a missing folder is reported without a long fit
        // being lost.
        check_output_folders(outputs(call));
        components = load_model_file(utf8_to_path(*call.model));
        const auto path = utf8_to_path(*call.file);
        const LoadResult loaded = Loading::load_by_profile(path, profile_for_file(call.profile, path, std::cerr));
        filename = loaded.base_name;
        // The cut is made before the filter runs, so the filter sees only the points in the range,
        // and points outside it have no influence on the smoothed values near the ends.
        display = range ? cut_to_range(loaded.data, range->first, range->second) : loaded.data;
        // Tested ahead of the general message for an empty spectrum, which would otherwise hide
        // that the chosen range is the reason.
        if (range && display.empty()) throw Error(empty_range_message(*range));
        if (display.empty()) throw Error("No data to fit—please load and zoom or reset first.");
        if (components.empty()) throw Error("No model components defined.");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(call.profile);
        return kExitFailure;
    }
    if (filter) {
        // Filtered as the main window re-applies its active filter to a loaded spectrum.
        Workspace ws;
        ws.display_data = display;
        ws.active_filter = ActiveFilter{filter->name, filter_params};
        // An engaged result is the error text, an empty one means success; the smoothed spectrum
        // is then found in the workspace and moved out of it.
        if (const auto error = transitions::reapply_filter(ws, FilterTargets::Main)) {
            std::cerr << "Could not apply filter:\n" << *error << "\n";
            return kExitFailure;
        }
        filtered = std::move(ws.filtered_data);
    }

    // The fit runs on the smoothed points when there is a filter and on the plain ones otherwise.
    // The reference points at one of two locals that outlive it, so nothing is copied.
    const Spectrum& data = filtered ? *filtered : display;
    ModelFitOutcome fit;
    std::vector<Component> fitted;
    try {
        fit = fit_components(data.x.values, data.y.values, components);
        // Builds a separate list with the fitted values. `components` keeps the starting model,
        // which fit_warnings needs below together with the fit.
        fitted = fitted_components(components, fit.popt);
    } catch (const std::exception& e) {
        std::cerr << "Model optimization failed:\n" << e.what() << "\n";
        return kExitFailure;
    }
    // Flushed here so that the result is visible before the outputs are written, and stays printed
    // even if one of them fails.
    std::cout << "R² = " << num::fixed(fit.statistic.r2, 4) << std::endl;
    // Warnings go to standard error and leave the exit status as it is.
    for (const std::string& w : fit_warnings(components, fit)) std::cerr << "warning: " << w << "\n";

    // Every output asked for is attempted, so one that cannot be written does not cost the others.
    bool all_written = true;
    // Does nothing for an output that was not asked for. An exception from the writer is printed
    // after `prefix` and noted in all_written, and control returns normally so that the next
    // output gets its turn.
    auto attempt = [&](const std::optional<std::string>& out, const char* prefix, auto&& write) {
        if (!out) return;
        try {
            write(*out);
        } catch (const std::exception& e) {
            std::cerr << prefix << e.what() << "\n";
            all_written = false;
        }
    };
    // The prefix is empty for the report and the figure, so their errors appear with the writer's
    // own message alone.
    attempt(call.report, "", [&](const std::string& path) {
        write_report(utf8_to_path(path), fitted, fit.errors, fit.statistic);
    });
    attempt(call.model_out, "Could not save model:\n",
            [&](const std::string& path) { save_model_file(utf8_to_path(path), fitted); });
    attempt(call.plot, "", [&](const std::string& path) {
        FigureInputs inputs;
        // FigureInputs takes addresses, not copies, so `display`, `fitted` and `filtered` must
        // stay alive and unchanged until save has returned.
        inputs.display = &display;
        inputs.filename = filename;
        inputs.components = &fitted;
        inputs.filtered = filtered ? &*filtered : nullptr;
        MainFigureWriter figure(kFigureWidthInches, kFigureHeightInches);
        // Has to come before save, since it settles the figure's size from the same inputs that
        // are then drawn.
        figure.grow_to_fit_legend(inputs, kMaxLegendFigureInches);
        figure.save(path, kPlotDpi, inputs);
    });
    attempt(call.data, "Could not save:\n", [&](const std::string& path) {
        // A null pointer tells the writer that there is no smoothed spectrum.
        write_data_workbook(utf8_to_path(path), display, filtered ? &*filtered : nullptr, fitted);
    });
    // Success needs both the files and the printed R²: a failed standard output gives the failure
    // status even when each file was written.
    return all_written && std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
