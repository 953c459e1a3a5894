// `varelix-cli preprocess`: one preprocessing step applied to every spectrum file of a folder,
// through the same folder runner (and so into the same files) as the Spectrum menu's batch
// commands.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/data/spectrum.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"
#include "core/processing/batch.h"
#include "core/processing/despike.h"
#include "core/processing/filtering.h"

namespace varelix::cli {

namespace {

// Runs one preprocessing step over a folder in three stages: parse_call turns the arguments into a
// checked Call, cmd_preprocess turns the Call into a BatchStep, and batch_process_folder applies
// that step to the listed files. A wrong call travels as UsageProblem and ends in status 2 with
// the usage text; failed work travels as an exception and ends in status 1. Options are checked
// before the disk is touched, and the step, with its reference spectrum if it has one, is built
// before the output folder is created, so an error in either creates no folder.
constexpr const char* kPreprocessUsage =
    "usage: varelix-cli preprocess --step STEP --profile NAME --out DIR [OPTIONS] INPUT_FOLDER\n"
    "\n"
    "Applies one preprocessing step to every spectrum file of INPUT_FOLDER and writes each\n"
    "result into DIR as the Spectrum menu's batch commands do: the input's name without its\n"
    "last extension, the step's suffix and \".txt\", holding one line \"X<tab>Y\" per point.\n"
    "The files taken are those of the profile's kind (.csv for \"csv\", .xlsx and .xls for\n"
    "\"excel\", .txt otherwise), in any letter case, in name order. A file that cannot be read\n"
    "or processed is skipped and listed; the run still counts as finished.\n"
    "\n"
    "Steps (suffix):\n"
    "  filter     the smoothing filter --filter NAME with its --param values  (_filtered)\n"
    "  min        subtract the minimum                                        (_min_sub)\n"
    "  linear     subtract the line through the first and last point          (_linear_sub)\n"
    "  subtract   subtract the reference spectrum --reference FILE            (_spectrum_sub)\n"
    "  normalize  divide by the largest Y in --region XMIN:XMAX               (_norm)\n"
    "  baseline   subtract a fitted baseline: --param method=NAME and its     (_baseline_sub)\n"
    "             parameters (als: lam p niter; arpls: lam ratio niter;\n"
    "             polynomial: degree iterations; rubberband: parabola)\n"
    "  despike    remove cosmic-ray spikes: --param threshold, window         (_despiked)\n"
    "\n"
    "Options:\n"
    "  --step STEP         one of the steps above\n"
    "  --profile NAME      the loader profile that reads every file (and the reference);\n"
    "                      default: the first in case-insensitive order whose file type\n"
    "                      is the kind (.txt, .csv, .xlsx/.xls) of most of the folder's\n"
    "                      spectrum files, named on standard error\n"
    "  --out DIR           the output folder, created when missing; files of the same\n"
    "                      name are replaced\n"
    "  --filter NAME       savitzky_golay, moving_average, median_filter or fft_lowpass\n"
    "  --param KEY=VALUE   one parameter, repeated for each. For filter: 5 is an integer\n"
    "                      and 5.0 a double, as typed into the Filter Data window; for\n"
    "                      baseline and despike any number form (lam=1e5), parameters\n"
    "                      not given taking their defaults\n"
    "  --reference FILE    the spectrum to subtract, read with --profile and cut to the\n"
    "                      X range like every file\n"
    "  --region XMIN:XMAX  the normalisation region; a file whose X range (after the cut)\n"
    "                      does not cover it is skipped\n"
    "  --xmin A, --xmax B  cut every file to A <= X <= B first (the zoom range); either\n"
    "                      may be left out for an open end\n"
    "  --help              show this text\n"
    "\n"
    "Output: one line \"skipped NAME: REASON\" per skipped file, then\n"
    "  Processed spectra saved to:\n"
    "  DIR\n"
    "  W written, S skipped of N files\n"
    "Exit status: 0 a finished run (also with skipped files, or none found), 1 the work\n"
    "failed (unknown profile, unreadable folder or reference), 2 a wrong call.\n";

// Returns the status so that a caller can leave with a single return statement. The problem is
// printed above the long usage text, and both go to standard error, which keeps standard output
// free of anything but results and requested help.
int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli preprocess: " << problem << "\n\n" << kPreprocessUsage;
    return kExitUsage;
}

// NaN is refused here because the later range checks cannot catch it: every comparison with NaN is
// false, so neither lo > hi nor *c.xmin > *c.xmax would trigger. An infinity is not refused by
// this test.
double number_arg(const std::string& option, const std::string& text) {
    const auto v = num::parse_double(text);
    if (!v || std::isnan(*v)) throw UsageProblem{option + " needs a number, got '" + text + "'"};
    return *v;
}

// What one call asks for. The optionals tell "not given" from a given value, which the checks
// between step and options rely on. When parse_call returns with help false, step is one of the
// seven names, out and input are set, and so is the option the step needs; cmd_preprocess
// dereferences them on that promise. With help true the other fields may still be unset.
struct Call {
    std::string step;
    std::optional<std::string> profile;
    std::optional<std::string> out;
    std::optional<std::string> input;
    std::optional<std::string> filter;
    // Kept as text until all arguments are read, because --param may stand before --step and it is
    // the step that decides how the values are typed.
    std::vector<std::pair<std::string, std::string>> given_params;  // as given: key, value text
    Json params = Json::object();                                   // typed for --step filter
    CorrectionCall correction;                                       // for baseline and despike
    std::optional<std::string> reference;
    std::optional<std::pair<double, double>> region;
    std::optional<double> xmin, xmax;
    bool help = false;
};

// Reads the arguments; throws UsageProblem.
Call parse_call(const std::vector<std::string>& args) {
    Call c;
    // Set by a bare "--". From then on an argument is taken as the folder even if it starts with a
    // dash, so "-- -data" gives the input "-data".
    bool options_done = false;
    std::optional<std::string> given;  // the value of the option just taken
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--help" || a == "-h")) {
            // Returns before the checks for required options, so help works in an incomplete call.
            // A mistake in an earlier argument is still thrown first, because the arguments are
            // read in order.
            c.help = true;
            return c;
        } else if (!options_done && take_option(args, i, "--step", given)) {
            // A repeated --step replaces the earlier one, so the last one counts.
            c.step = *given;
        } else if (!options_done &&
                   (take_option(args, i, "--profile", c.profile) || take_option(args, i, "--out", c.out) ||
                    take_option(args, i, "--filter", c.filter) || take_option(args, i, "--reference", c.reference))) {
            // stored by take_option
        } else if (!options_done && take_option(args, i, "--param", given)) {
            c.given_params.push_back(split_param(*given));
        } else if (!options_done && take_option(args, i, "--region", given)) {
            const std::string& r = *given;
            // Splits at the first colon: "400:1800" gives lo 400 and hi 1800, while "1:2:3" hands
            // "2:3" to number_arg as the upper end.
            const std::size_t colon = r.find(':');
            if (colon == std::string::npos) throw UsageProblem{"--region needs XMIN:XMAX, got '" + r + "'"};
            const double lo = number_arg("--region", r.substr(0, colon));
            const double hi = number_arg("--region", r.substr(colon + 1));
            // Equal ends pass, so a region may be a single X value.
            if (lo > hi) throw UsageProblem{"--region needs XMIN <= XMAX, got '" + r + "'"};
            c.region = std::make_pair(lo, hi);
        } else if (!options_done && take_option(args, i, "--xmin", given)) {
            c.xmin = number_arg("--xmin", *given);
        } else if (!options_done && take_option(args, i, "--xmax", given)) {
            c.xmax = number_arg("--xmax", *given);
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            // Must stay below the option branches, since it takes whatever dashed argument they
            // have declined. A lone "-" is too short for the test and falls through to become the
            // folder name.
            throw UsageProblem{"unknown option '" + a + "'"};
        } else if (c.input) {
            throw UsageProblem{"only one INPUT_FOLDER can be given"};
        } else {
            c.input = a;
        }
    }

    // step is a plain string, not an optional, so an empty value is reported as a missing option.
    if (c.step.empty()) throw UsageProblem{"--step STEP is required"};
    // These names must match the branches in cmd_preprocess, whose final else treats whatever is
    // left as subtract. A name added here without a branch there would end up in that else and
    // dereference a reference that is not set.
    if (c.step != "filter" && c.step != "min" && c.step != "linear" && c.step != "subtract" &&
        c.step != "normalize" && c.step != "baseline" && c.step != "despike")
        throw UsageProblem{"unknown step '" + c.step +
                           "' (filter, min, linear, subtract, normalize, baseline or despike)"};
    if (!c.out) throw UsageProblem{"--out DIR is required"};
    if (!c.input) throw UsageProblem{"INPUT_FOLDER is required"};
    // Compared only when both ends are given; one end alone leaves the range open. Equal ends
    // pass.
    if (c.xmin && c.xmax && *c.xmin > *c.xmax) throw UsageProblem{"--xmin must not be above --xmax"};

    // Options of one step are refused with the others, so a mistyped step is not run silently.
    if (c.step == "filter") {
        if (!c.filter) throw UsageProblem{"--step filter needs --filter NAME"};
        for (const auto& [key, text] : c.given_params) {
            const auto value = Filtering::parse_param_text(text);
            if (!value) throw UsageProblem{"invalid number for parameter '" + key + "': '" + text + "'"};
            // Tested before set, so "--param a=3 --param a=5" is a usage error and neither value
            // silently wins.
            if (c.params.contains(key)) throw UsageProblem{"parameter '" + key + "' is given twice"};
            c.params.set(key, *value);
        }
        // check_params reports through Error. Rethrown as UsageProblem, a bad filter name or
        // parameter counts as a wrong call with status 2 instead of failed work with status 1.
        try {
            Filtering::check_params(*c.filter, c.params);
        } catch (const Error& e) {
            throw UsageProblem{e.what()};
        }
    } else if (c.filter) {
        // Stands ahead of the baseline and despike branch, so a stray --filter is refused for
        // every step but filter, before any parameters are looked at.
        throw UsageProblem{"--filter belongs to --step filter"};
    } else if (c.step == "baseline" || c.step == "despike") {
        // The second argument is the key that carries the method name. Only baseline has one;
        // despike passes nullptr, and its check below uses the values alone.
        c.correction = correction_params(c.given_params, c.step == "baseline" ? "method" : nullptr);
        if (c.step == "baseline" && !c.correction.method)
            throw UsageProblem{"--step baseline needs --param method=NAME (als, arpls, polynomial or rubberband)"};
        // Same translation as for filter: Error becomes UsageProblem. The method can be
        // dereferenced because the test above has already thrown for a baseline without one.
        try {
            if (c.step == "baseline") Baseline::check(*c.correction.method, c.correction.values);
            else Despike::check(c.correction.values);
        } catch (const Error& e) {
            throw UsageProblem{e.what()};
        }
    } else if (!c.given_params.empty()) {
        // Reached for min, linear, subtract and normalize, which take no parameters.
        throw UsageProblem{"--param belongs to --step filter, baseline or despike"};
    }
    // Two pairs tie --reference and --region to their steps in both directions: missing where
    // needed, refused elsewhere. The dereferences of reference and region in cmd_preprocess depend
    // on the first test of each pair.
    if (c.step == "subtract" && !c.reference) throw UsageProblem{"--step subtract needs --reference FILE"};
    if (c.step != "subtract" && c.reference) throw UsageProblem{"--reference belongs to --step subtract"};
    if (c.step == "normalize" && !c.region) throw UsageProblem{"--step normalize needs --region XMIN:XMAX"};
    if (c.step != "normalize" && c.region) throw UsageProblem{"--region belongs to --step normalize"};
    return c;
}

}  // namespace

// Two try blocks keep the kinds of failure apart: the first turns UsageProblem into status 2, the
// second turns exceptions from the work into status 1. A folder without matching files and a run
// with skipped files both return 0.
int cmd_preprocess(const std::vector<std::string>& args) {
    Call call;
    try {
        call = parse_call(args);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }
    if (call.help) {
        std::cout << kPreprocessUsage;
        return kExitOk;
    }

    BatchOptions options;
    // A missing end becomes an infinity: --xmin 400 alone gives the limits 400 and +infinity. With
    // neither end given the limits stay unset, which also leaves the reference uncut below.
    if (call.xmin || call.xmax)
        options.limits = std::make_pair(call.xmin.value_or(-INFINITY), call.xmax.value_or(INFINITY));

    try {
        const std::filesystem::path input = utf8_to_path(*call.input);
        const std::filesystem::path out = utf8_to_path(*call.out);
        // With ec these calls report trouble instead of throwing. A path whose existence cannot be
        // determined passes this early test and is met again when the folder is created.
        std::error_code ec;
        // A file in the way of the output folder is found before the reference is read.
        if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec))
            throw Error("Cannot create the output folder " + *call.out + ": a file is in the way");
        // call.profile may be unset; a profile is then chosen from the folder's files and named on
        // standard error, away from the results.
        const std::string profile_name = profile_for_folder(call.profile, input, std::cerr);
        // Resolved once and then used for the reference, the file listing and the run, so all
        // three follow the same profile.
        const Json profile = batch_resolve_profile(profile_name);

        BatchStep step;
        if (call.step == "filter") {
            step = batch_filter_step(*call.filter, call.params);
        } else if (call.step == "min") {
            step = batch_minimum_step();
        } else if (call.step == "linear") {
            step = batch_linear_step();
        } else if (call.step == "normalize") {
            step = batch_normalize_step(call.region->first, call.region->second);
        } else if (call.step == "baseline") {
            step = batch_baseline_step(*call.correction.method, call.correction.values);
        } else if (call.step == "despike") {
            step = batch_despike_step(call.correction.values);
        } else {
            // The reference is what the main window would display: read, then cut to the range.
            Spectrum reference = Loading::load_with_profile(utf8_to_path(*call.reference), profile, profile_name).data;
            // The reference gets the same limits as the files, so both sides of the subtraction
            // are cut to one X range.
            if (options.limits) reference = cut_to_range(reference, options.limits->first, options.limits->second);
            // Tested after the cut, because the limits can remove every point of a reference that
            // was read without trouble; the message then names the X range as the cause.
            if (reference.empty()) throw Error("No data to subtract: the reference spectrum holds no point" +
                                               std::string(options.limits ? " in the X range." : "."));
            step = batch_subtract_step(std::move(reference));
        }

        // The list is fixed before anything is written, so results saved into the input folder
        // itself are not picked up as inputs of the same run. An empty list ends the call before
        // DIR is created.
        const std::vector<std::filesystem::path> files = list_batch_inputs(input, profile);
        if (files.empty()) {
            std::cout << batch_no_files_message(profile, input) << "\n";
            return kExitOk;
        }
        std::filesystem::create_directories(out, ec);
        // An existing folder is no error for create_directories, so a repeated run passes. The
        // second test insists that a folder is really there and supplies the reason when ec holds
        // none.
        if (ec || !std::filesystem::is_directory(out))
            throw Error("Cannot create the output folder " + *call.out + ": " +
                        (ec ? ec.message() : std::string("a file is in the way")));

        const BatchSummary summary = batch_process_folder(profile, profile_name, files, out, step, options);
        // The report is collected and written in one go after the run, skipped files first and the
        // counts last, for example "8 written, 2 skipped of 10 files". If the run throws, standard
        // output stays empty.
        std::string text;
        for (const BatchSkip& s : summary.skipped) text += skip_line(s);
        text += batch_done_message(out) + "\n";
        text += std::to_string(summary.written.size()) + " written, " + std::to_string(summary.skipped.size()) +
                " skipped of " + std::to_string(summary.found) + " files\n";
        std::cout << text << std::flush;
        // Tested after the flush, since buffered text can fail only when it is written out. A
        // report that cannot be delivered gives status 1 even though the spectra have been saved.
        return std::cout ? kExitOk : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(call.profile);
        return kExitFailure;
    }
}

}  // namespace varelix::cli
