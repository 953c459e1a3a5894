// `varelix-cli filter`: one spectrum file smoothed by a filter of the registry, printed in the
// form batch filtering writes.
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
#include "core/base/json.h"
#include "core/data/spectrum.h"
#include "core/io/loading.h"
#include "core/processing/batch.h"
#include "core/processing/filtering.h"

namespace varelix::cli {

namespace {

// The filter list is built from the registry on each call, so a filter added there appears in the
// help without an edit here. The same text serves --help on standard output and usage_error on
// standard error.
std::string filter_usage() {
    std::string text =
        "usage: varelix-cli filter --filter NAME [--param KEY=VALUE]... [--profile NAME] FILE\n"
        "\n"
        "Reads FILE through a loader profile, smooths Y with the filter NAME and prints one\n"
        "line per point: X, a tab and the filtered Y, as batch filtering writes them (a\n"
        "whole-number X column without a point, every filtered Y with one: 5.0, 1e-05).\n"
        "\n"
        "Filters and their parameters, in order:\n";
    for (const std::string& name : Filtering::filter_names_sorted()) {
        const FilterInfo* f = Filtering::find_filter(name);
        std::string line = "  " + name;
        // Pads the indent and the name to 18 columns so that the parameters line up: two blanks
        // and a six-letter name are followed by ten more blanks.
        line.resize(18, ' ');
        for (std::size_t i = 0; i < f->params.size(); ++i) line += (i ? " " : "") + f->params[i].name;
        text += line + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --filter NAME      the filter, by its name above\n"
        "  --param KEY=VALUE  one parameter, repeated for each; read as the Filter Data\n"
        "                     window reads its entries: a value with a point is a double\n"
        "                     (5.0, 0.02), any other an integer (5); 1e-3 is refused\n"
        "  --profile NAME     the loader profile (default: the first in case-insensitive\n"
        "                     order whose file type matches FILE's extension)\n"
        "  --help             show this text\n";
    return text;
}

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli filter: " << problem << "\n\n" << filter_usage();
    return kExitUsage;
}

// An empty optional means the option was not given, which lets parse_call tell a missing --filter
// or FILE from one given as an empty text.
struct Call {
    std::optional<std::string> filter;
    std::vector<std::pair<std::string, std::string>> params;  // as given: key, value text
    std::optional<std::string> profile;
    std::optional<std::string> file;
    bool help = false;
};

// Reads the arguments from left to right and throws UsageProblem at the first one that does not
// fit. --help returns at once, before the checks for required values, so it works without a filter
// or FILE.
Call parse_call(const std::vector<std::string>& args) {
    Call c;
    bool options_done = false;
    std::optional<std::string> param;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After a bare "--" the option branches are switched off, so "-- -a.txt" names the file
        // "-a.txt". A lone "-" also counts as FILE, because an unknown option needs more than one
        // character.
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--help" || a == "-h")) {
            c.help = true;
            return c;
        } else if (!options_done &&
                   (take_option(args, i, "--filter", c.filter) || take_option(args, i, "--profile", c.profile))) {
            // stored by take_option
        } else if (!options_done && take_option(args, i, "--param", param)) {
            // Pairs are kept in the order given, repeated keys included; they stay text until
            // typed_filter_params reads them against the chosen filter.
            c.params.push_back(split_param(*param));
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            throw UsageProblem{"unknown option '" + a + "'"};
        } else if (c.file) {
            throw UsageProblem{"only one FILE can be given"};
        } else {
            c.file = a;
        }
    }
    if (!c.filter) throw UsageProblem{"--filter NAME is required"};
    if (!c.file) throw UsageProblem{"FILE is required"};
    return c;
}

}  // namespace

int cmd_filter(const std::vector<std::string>& args) {
    Call call;
    Json params;
    const FilterInfo* info = nullptr;
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << filter_usage();
            return kExitOk;
        }
        // Name and parameters are settled before FILE is opened, so a mistake in them ends as a
        // wrong call with the usage text and costs no load.
        info = &filter_by_name(*call.filter);
        params = typed_filter_params(*info, call.params);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }

    Spectrum filtered;
    try {
        const auto path = utf8_to_path(*call.file);
        // Messages about the profile go to standard error, which keeps standard output to the
        // points alone.
        const LoadResult loaded = Loading::load_by_profile(path, profile_for_file(call.profile, path, std::cerr));
        filtered = Filtering::apply_filter_by_name(info->name, params, loaded.data);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(call.profile);
        return kExitFailure;
    }
    std::cout << spectrum_text(filtered) << std::flush;
    // The stream is tested after the flush, so output that could not be written, to a full disk
    // for example, gives the failure status.
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
