// varelix-cli: the headless front end on the same core as the desktop application.
//
// The same main() serves two executables: varelix-cli, which links no Qt and so starts in a few
// milliseconds, and varelix-cli-draw beside it, which links the plot layer. A call that draws
// (kCommands' `draws`) is handed by varelix-cli to varelix-cli-draw with the same arguments
// before anything is read or written, so it runs there exactly as a single program would.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/cli/commands.h"
#include "app/cli/figures.h"
#include "core/base/error.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"

namespace {

using varelix::cli::kExitFailure;
using varelix::cli::kExitOk;
using varelix::cli::kExitUsage;

using Args = std::vector<std::string>;

// Whether a call may draw an image, from its arguments after the command's name. It may say yes
// to a call that draws nothing (that call merely starts slower); it must never say no to one
// that draws.
bool always(const Args&) { return true; }
bool first_is_image(const Args& args) { return !args.empty() && args.front() == "image"; }
bool first_is_run(const Args& args) { return !args.empty() && args.front() == "run"; }
bool has_plot_option(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--plot" || a.starts_with("--plot=")) return true;
    }
    return false;
}

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
    bool (*draws)(const Args& args) = nullptr;  // nullptr: never draws
};

// One row per command, in the order `--help` lists them.
constexpr Command kCommands[] = {
    {"load", "read a spectrum file through a loader profile and print its points",
     varelix::cli::cmd_load},
    {"filter", "smooth a spectrum file with a filter and print the filtered points",
     varelix::cli::cmd_filter},
    {"eval", "evaluate a model file on a grid of x and print every Component",
     varelix::cli::cmd_eval},
    {"baseline", "fit a baseline (als, arpls, polynomial, rubberband) to a spectrum file and print it",
     varelix::cli::cmd_baseline},
    {"preprocess", "apply one preprocessing step to every spectrum file of a folder",
     varelix::cli::cmd_preprocess},
    {"fit", "fit a model file to a spectrum file and write the report, model, figure or workbook",
     varelix::cli::cmd_fit, has_plot_option},
    {"plot", "draw the main window's figure for a spectrum file into a PNG, PDF or SVG image",
     varelix::cli::cmd_plot, always},
    {"map2d", "metrics, per-pixel fits, average spectra and heat maps of a 2D map",
     varelix::cli::cmd_map2d, first_is_image},
    {"profiles", "list the loader profiles, one line each: NAME, a tab, FILE_TYPE",
     varelix::cli::cmd_profiles},
    {"profile", "propose a loader profile from a sample file (profile detect FILE)",
     varelix::cli::cmd_profile},
    {"batch-fit", "fit a model file to every spectrum file of a folder, with an image and a summary workbook",
     varelix::cli::cmd_batch_fit, always},
    {"map1d", "a folder of spectra along a scan axis: its table, per-spectrum fits or images",
     varelix::cli::cmd_map1d, first_is_image},
    {"cluster", "cluster the rows of a workbook's first sheet by two columns and write the table",
     varelix::cli::cmd_cluster},
    {"scatter", "draw the spreadsheet plot window's scatter of two workbook columns into an image",
     varelix::cli::cmd_scatter, always},
    {"pca", "principal component analysis of a folder of spectra, and reconstruction from a model",
     varelix::cli::cmd_pca, first_is_run},
};

void print_usage(std::ostream& out) {
    out << "usage: varelix-cli COMMAND [ARGS...]\n"
           "       varelix-cli COMMAND --help\n"
           "       varelix-cli --help | --version\n"
           "\n"
           "Commands:\n";
    std::size_t width = 0;
    for (const Command& c : kCommands) width = std::max(width, std::string_view(c.name).size());
    for (const Command& c : kCommands) {
        out << "  " << c.name << std::string(width - std::string_view(c.name).size() + 2, ' ')
            << c.summary << "\n";
    }
    out << "\n"
           "Settings come from the user's configuration folder ($APPDATA/Varelix, or\n"
           "$HOME/Varelix when APPDATA is unset), created with defaults when missing.\n"
           "Exit status: 0 success, 1 the work failed, 2 a wrong call.\n";
}

std::filesystem::path executable_dir(const char* argv0) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv0 && *argv0) exe = std::filesystem::absolute(argv0, ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// Replaces this process with varelix-cli-draw beside the executable, handing on the arguments,
// the environment and the standard streams; returns only when that cannot be done.
int run_in_drawing_executable(const std::filesystem::path& dir, char** argv) {
    // Never a bare name: that would run whatever program of that name the working folder holds.
    if (dir.empty()) {
        std::cerr << "varelix-cli: cannot find its own folder, which holds varelix-cli-draw (it draws the images)\n";
        return kExitFailure;
    }
    const std::filesystem::path drawing = dir / "varelix-cli-draw";
#ifndef _WIN32
    execv(drawing.c_str(), argv);
#endif
    std::cerr << "varelix-cli: cannot start " << drawing.string() << " (it draws the images): "
              << std::strerror(errno) << "\n";
    return kExitFailure;
}

// The configuration folder and its default files, as the desktop application prepares them.
bool prepare_config() {
    try {
        varelix::ensure_user_config();
        varelix::Loading::set_config_paths();
        return true;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        print_usage(std::cerr);
        return kExitUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(std::cout);
        return kExitOk;
    }
    if (name == "--version") {
        std::cout << "varelix-cli " << varelix::VERSION << "\n";
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        const std::filesystem::path dir = executable_dir(argv[0]);
        if (c.draws && c.draws(rest) && !varelix::cli::draws_in_this_process())
            return run_in_drawing_executable(dir, argv);
        varelix::File_utils::set_executable_dir(dir);
        if (!prepare_config()) return kExitFailure;
        try {
            return c.run(rest);
        } catch (const std::exception& e) {
            // Commands report their own failures; this catches what slipped through.
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
    }
    std::cerr << "varelix-cli: unknown command '" << name << "'\n\n";
    print_usage(std::cerr);
    return kExitUsage;
}
