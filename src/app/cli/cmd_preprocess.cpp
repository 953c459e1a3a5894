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

#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/data/spectrum.h"
#include "core/io/loading.h"
#include "core/processing/batch.h"
#include "core/processing/filtering.h"

namespace varelix::cli {

namespace {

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
    "\n"
    "Options:\n"
    "  --step STEP         one of the steps above\n"
    "  --profile NAME      the loader profile that reads every file (and the reference)\n"
    "  --out DIR           the output folder, created when missing; files of the same\n"
    "                      name are replaced\n"
    "  --filter NAME       savitzky_golay, moving_average, median_filter or fft_lowpass\n"
    "  --param KEY=VALUE   one filter parameter, repeated for each; 5 is an integer and\n"
    "                      5.0 a double, as typed into the Filter Data window\n"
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

struct UsageError {
    std::string problem;
};

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli preprocess: " << problem << "\n\n" << kPreprocessUsage;
    return kExitUsage;
}

double number_arg(const std::string& option, const std::string& text) {
    const auto v = num::parse_double(text);
    if (!v || std::isnan(*v)) throw UsageError{option + " needs a number, got '" + text + "'"};
    return *v;
}

struct Call {
    std::string step;
    std::optional<std::string> profile;
    std::optional<std::string> out;
    std::optional<std::string> input;
    std::optional<std::string> filter;
    Json params = Json::object();
    bool any_param = false;
    std::optional<std::string> reference;
    std::optional<std::pair<double, double>> region;
    std::optional<double> xmin, xmax;
    bool help = false;
};

// Reads the arguments; throws UsageError.
Call parse_call(const std::vector<std::string>& args) {
    Call c;
    bool options_done = false;
    auto value_of = [&](std::size_t& i, const std::string& option) -> std::string {
        const std::string& a = args[i];
        if (a.size() > option.size() && a.compare(0, option.size() + 1, option + "=") == 0)
            return a.substr(option.size() + 1);
        if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
        return args[++i];
    };
    auto is = [](const std::string& a, const std::string& option) {
        return a == option || a.rfind(option + "=", 0) == 0;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--help" || a == "-h")) {
            c.help = true;
            return c;
        } else if (!options_done && is(a, "--step")) {
            c.step = value_of(i, "--step");
        } else if (!options_done && is(a, "--profile")) {
            c.profile = value_of(i, "--profile");
        } else if (!options_done && is(a, "--out")) {
            c.out = value_of(i, "--out");
        } else if (!options_done && is(a, "--filter")) {
            c.filter = value_of(i, "--filter");
        } else if (!options_done && is(a, "--param")) {
            const std::string kv = value_of(i, "--param");
            const std::size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) throw UsageError{"--param needs KEY=VALUE, got '" + kv + "'"};
            const std::string key = kv.substr(0, eq);
            const auto value = Filtering::parse_param_text(kv.substr(eq + 1));
            if (!value) throw UsageError{"invalid number for parameter '" + key + "': '" + kv.substr(eq + 1) + "'"};
            if (c.params.contains(key)) throw UsageError{"parameter '" + key + "' is given twice"};
            c.params.set(key, *value);
            c.any_param = true;
        } else if (!options_done && is(a, "--reference")) {
            c.reference = value_of(i, "--reference");
        } else if (!options_done && is(a, "--region")) {
            const std::string r = value_of(i, "--region");
            const std::size_t colon = r.find(':');
            if (colon == std::string::npos) throw UsageError{"--region needs XMIN:XMAX, got '" + r + "'"};
            const double lo = number_arg("--region", r.substr(0, colon));
            const double hi = number_arg("--region", r.substr(colon + 1));
            if (lo > hi) throw UsageError{"--region needs XMIN <= XMAX, got '" + r + "'"};
            c.region = std::make_pair(lo, hi);
        } else if (!options_done && is(a, "--xmin")) {
            c.xmin = number_arg("--xmin", value_of(i, "--xmin"));
        } else if (!options_done && is(a, "--xmax")) {
            c.xmax = number_arg("--xmax", value_of(i, "--xmax"));
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "'"};
        } else if (c.input) {
            throw UsageError{"only one INPUT_FOLDER can be given"};
        } else {
            c.input = a;
        }
    }

    if (c.step.empty()) throw UsageError{"--step STEP is required"};
    if (c.step != "filter" && c.step != "min" && c.step != "linear" && c.step != "subtract" &&
        c.step != "normalize")
        throw UsageError{"unknown step '" + c.step + "' (filter, min, linear, subtract or normalize)"};
    if (!c.profile) throw UsageError{"--profile NAME is required"};
    if (!c.out) throw UsageError{"--out DIR is required"};
    if (!c.input) throw UsageError{"INPUT_FOLDER is required"};
    if (c.xmin && c.xmax && *c.xmin > *c.xmax) throw UsageError{"--xmin must not be above --xmax"};

    // Options of one step are refused with the others, so a mistyped step is not run silently.
    if (c.step == "filter") {
        if (!c.filter) throw UsageError{"--step filter needs --filter NAME"};
        try {
            Filtering::check_params(*c.filter, c.params);
        } catch (const Error& e) {
            throw UsageError{e.what()};
        }
    } else if (c.filter || c.any_param) {
        throw UsageError{"--filter and --param belong to --step filter"};
    }
    if (c.step == "subtract" && !c.reference) throw UsageError{"--step subtract needs --reference FILE"};
    if (c.step != "subtract" && c.reference) throw UsageError{"--reference belongs to --step subtract"};
    if (c.step == "normalize" && !c.region) throw UsageError{"--step normalize needs --region XMIN:XMAX"};
    if (c.step != "normalize" && c.region) throw UsageError{"--region belongs to --step normalize"};
    return c;
}

}  // namespace

int cmd_preprocess(const std::vector<std::string>& args) {
    Call call;
    try {
        call = parse_call(args);
    } catch (const UsageError& e) {
        return usage_error(e.problem);
    }
    if (call.help) {
        std::cout << kPreprocessUsage;
        return kExitOk;
    }

    BatchOptions options;
    if (call.xmin || call.xmax)
        options.limits = std::make_pair(call.xmin.value_or(-INFINITY), call.xmax.value_or(INFINITY));

    try {
        const Json profile = batch_resolve_profile(*call.profile);

        BatchStep step;
        if (call.step == "filter") {
            step = batch_filter_step(*call.filter, call.params);
        } else if (call.step == "min") {
            step = batch_minimum_step();
        } else if (call.step == "linear") {
            step = batch_linear_step();
        } else if (call.step == "normalize") {
            step = batch_normalize_step(call.region->first, call.region->second);
        } else {
            // The reference is what the main window would display: read, then cut to the range.
            Spectrum reference = Loading::load_with_profile(utf8_to_path(*call.reference), profile, *call.profile).data;
            if (options.limits) reference = cut_to_range(reference, options.limits->first, options.limits->second);
            if (reference.empty()) throw Error("No data to subtract: the reference spectrum holds no point" +
                                               std::string(options.limits ? " in the X range." : "."));
            step = batch_subtract_step(std::move(reference));
        }

        const std::filesystem::path input = utf8_to_path(*call.input);
        const std::filesystem::path out = utf8_to_path(*call.out);
        const std::vector<std::filesystem::path> files = list_batch_inputs(input, profile);
        if (files.empty()) {
            std::cout << batch_no_files_message(profile, input) << "\n";
            return kExitOk;
        }
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        if (ec || !std::filesystem::is_directory(out))
            throw Error("Cannot create the output folder " + *call.out + ": " +
                        (ec ? ec.message() : std::string("a file is in the way")));

        const BatchSummary summary = batch_process_folder(profile, *call.profile, files, out, step, options);
        std::string text;
        for (const BatchSkip& s : summary.skipped) {
            std::string reason = s.reason;  // one line per skipped file
            for (char& ch : reason) if (ch == '\n' || ch == '\r') ch = ' ';
            text += "skipped " + s.file_name + ": " + reason + "\n";
        }
        text += batch_done_message(out) + "\n";
        text += std::to_string(summary.written.size()) + " written, " + std::to_string(summary.skipped.size()) +
                " skipped of " + std::to_string(summary.found) + " files\n";
        std::cout << text << std::flush;
        return std::cout ? kExitOk : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace varelix::cli
