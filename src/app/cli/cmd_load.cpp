// `varelix-cli load`: one spectrum file read through a loader profile.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/data/spectrum.h"
#include "core/io/loading.h"

namespace varelix::cli {

namespace {

// Shared by --help, which prints it on standard output with success, and usage_error, which prints
// it on standard error with the usage status.
constexpr const char* kLoadUsage =
    "usage: varelix-cli load --profile NAME FILE [--summary]\n"
    "       varelix-cli load FILE [--summary]\n"
    "\n"
    "Reads FILE through the loader profile NAME of input_loader.json and prints one\n"
    "line per point, X and Y separated by a tab, in the file's row order.\n"
    "\n"
    "Options:\n"
    "  --profile NAME  the loader profile (exact name, as in the Load Data dialog;\n"
    "                  default: the first in case-insensitive order whose file type\n"
    "                  matches FILE's extension, named on standard error)\n"
    "  --summary       print the number of points and the X and Y ranges instead:\n"
    "                    points: N\n"
    "                    x: MIN MAX\n"
    "                    y: MIN MAX\n"
    "                  (MIN MAX is \"none\" when the file holds no point)\n"
    "  --help          show this text\n";

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli load: " << problem << "\n\n" << kLoadUsage;
    return kExitUsage;
}

// Whole-number columns print without a point (100), others in the shortest exact form (100.5).
std::string cell(const Column& column, double v) { return num::column_cell(v, column.is_integer); }

// Finds both ends in one pass and prints them in the column's own number form, so the range looks
// like the cells of the full listing.
std::string range_text(const Column& column) {
    std::optional<double> lo, hi;
    for (double v : column.values) {
        // A NaN must be skipped: taken as the first value it would stay, since no comparison with
        // NaN is true. NaN, 3, 1 therefore gives 1 and 3.
        if (std::isnan(v)) continue;
        if (!lo || v < *lo) lo = v;
        if (!hi || v > *hi) hi = v;
    }
    // Reached with no value set, which happens for an empty column and also for one that holds
    // nothing but NaN.
    if (!lo) return "none";
    return cell(column, *lo) + " " + cell(column, *hi);
}

}  // namespace

// Parses its arguments in place and returns from the first wrong one, so the file is not opened
// until the whole call has been accepted.
int cmd_load(const std::vector<std::string>& args) {
    std::optional<std::string> profile;
    std::optional<std::string> file;
    bool summary = false;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--help" || a == "-h")) {
            std::cout << kLoadUsage;
            return kExitOk;
        } else if (!options_done && a == "--summary") {
            summary = true;
        } else if (!options_done && a == "--profile") {
            // The next argument is taken as the name whatever it looks like, so "--profile
            // --summary" asks for a profile called "--summary". When the option is repeated the
            // last name counts.
            if (i + 1 >= args.size()) return usage_error("--profile needs a profile name");
            profile = args[++i];
        } else if (!options_done && a.rfind("--profile=", 0) == 0) {
            // Ten is the length of "--profile=", so the rest is the name.
            profile = a.substr(10);
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and is read as FILE.
            return usage_error("unknown option '" + a + "'");
        } else if (file) {
            return usage_error("only one FILE can be given");
        } else {
            file = a;
        }
    }
    if (!file) return usage_error("FILE is required");

    LoadResult result;
    try {
        const auto path = utf8_to_path(*file);
        result = Loading::load_by_profile(path, profile_for_file(profile, path, std::cerr));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(profile);
        return kExitFailure;
    }

    const Spectrum& s = result.data;
    std::string out;
    if (summary) {
        // Counts the NaN points too, although range_text leaves them out.
        out += "points: " + std::to_string(s.size()) + "\n";
        out += "x: " + range_text(s.x) + "\n";
        out += "y: " + range_text(s.y) + "\n";
    } else {
        // Room for about 24 bytes a line, 24000 for 1000 points, to spare repeated growth; longer
        // lines still fit because the string grows as needed.
        out.reserve(s.size() * 24);
        for (std::size_t i = 0; i < s.size(); ++i) {
            out += cell(s.x, s.x[i]);
            out += '\t';
            out += cell(s.y, s.y[i]);
            out += '\n';
        }
    }
    std::cout << out << std::flush;
    // Tested after the flush, so a failed write ends with the failure status.
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
