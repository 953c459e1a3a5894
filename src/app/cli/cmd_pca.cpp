// `varelix-cli pca run|reconstruct`: the PCA window's two commands. A run writes the same
// output folder as the window; a reconstruction reads the model archive from disk, since a
// fresh process has no model in memory.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/analysis/pca.h"
#include "core/base/files.h"
#include "core/io/profile_values.h"

namespace varelix::cli {

namespace {

// Runs a principal component analysis on a folder of spectra, or rebuilds spectra from a model
// saved earlier. cmd_pca picks the subcommand from the first word and hands the remaining words to
// run or reconstruct, which read their own options. A wrong call leaves them as a UsageProblem
// that cmd_pca turns into the usage text, while errors of the work are caught inside them and give
// the failure status. The two meet on disk alone: the --output folder of a run serves as the
// --model-dir of a reconstruction.
constexpr const char* kPcaUsage =
    "usage: varelix-cli pca run [--profile NAME] --input DIR --output DIR [--components K] [--scaling]\n"
    "       varelix-cli pca reconstruct --model-dir DIR --pcs LIST --out DIR [--no-mean]\n"
    "\n"
    "run: principal component analysis of every .txt, .csv, .xlsx and .xls file directly in\n"
    "the input folder, read through the loader profile NAME; all files must share one X axis.\n"
    "Writes into the output folder (created when missing) what the PCA window writes:\n"
    "scree_plot.png, scores/ (scores.xlsx and the score plots of every pair of components),\n"
    "loadings/ (PC{i}_loading.txt and loading_PC{i}.png) and pca_model.npz.\n"
    "  --profile NAME    the loader profile (exact name; default: the first in\n"
    "                    case-insensitive order whose file type is the kind of most\n"
    "                    of the folder's spectrum files, named on standard error)\n"
    "  --input DIR       the folder of spectra\n"
    "  --output DIR      the output folder\n"
    "  --components K    components to keep, a whole number >= 1 (default 10; at most the\n"
    "                    number of spectra and of points)\n"
    "  --scaling         standardise every X position over the spectra first\n"
    "\n"
    "reconstruct: rebuilds every spectrum of the model in DIR/pca_model.npz from the listed\n"
    "components and writes {name}_recon.txt (\"X<tab>value\", 6 decimals) into --out.\n"
    "  --model-dir DIR   the folder holding pca_model.npz\n"
    "  --pcs LIST        component numbers separated by commas (\"1,2,3\"); pieces that are\n"
    "                    not whole numbers are ignored, numbers beyond the model too\n"
    "  --out DIR         the folder for the reconstructed spectra\n"
    "  --no-mean         leave the mean spectrum out\n"
    "\n"
    "Output: the window's message; for reconstruct it ends with the number of listed\n"
    "components the model has. Exit status: 0 done, 1 the work failed (message on\n"
    "standard error), 2 a wrong call.\n";

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli pca: " << problem << "\n\n" << kPcaUsage;
    return kExitUsage;
}

// The number counts when the whole text was consumed: "12x" stops after 2 of 3 characters and is
// refused. The sign is tested by hand because std::stoull accepts one and would turn "-1" into a
// huge positive number.
std::size_t component_count(const std::string& text) {
    std::size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(text, &used);
    } catch (const std::exception&) {
        // No text with characters has size 0, so a failed or overflowing conversion falls into the
        // same message as a partly read one. The empty text needs its own test, as 0 would equal
        // its size.
        used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-' || text[0] == '+' || v < 1)
        throw UsageProblem{"--components needs a whole number >= 1, got '" + text + "'"};
    return static_cast<std::size_t>(v);
}

int run(const std::vector<std::string>& args) {
    std::optional<std::string> profile, input, output, components, stray;
    bool scaling = false;
    // In the lambda, && reaches the assignment just when the word matches. The assignment then
    // yields true, so one expression both sets the flag and reports the word as taken.
    const bool help = read_options_and_file(
        args, {{"--profile", &profile}, {"--input", &input}, {"--output", &output}, {"--components", &components}},
        stray, [&](std::size_t& i) { return args[i] == "--scaling" && (scaling = true); });
    if (help) {
        std::cout << kPcaUsage;
        return kExitOk;
    }
    if (stray) throw UsageProblem{"unexpected argument '" + *stray + "'"};
    if (!input) throw UsageProblem{"--input DIR is required"};
    if (!output) throw UsageProblem{"--output DIR is required"};
    // Stays outside the try block below, so that a bad count reaches cmd_pca as a UsageProblem and
    // prints the usage.
    const std::size_t k = components ? component_count(*components) : 10;

    try {
        // Declared before the image writer and therefore destroyed after it, since locals go in
        // reverse order.
        FigureSession session;
        const std::unique_ptr<PcaFigureWriter> images = pca_image_writer();
        PcaRunOptions options;
        // A plain pointer: images keeps the ownership and has to live until the calculation has
        // returned.
        options.figures = images.get();
        const std::string name = profile_for_folder(profile, utf8_to_path(*input), std::cerr);
        const auto out = run_pca_calculation(pca_profile_loader(name), utf8_to_path(*input), utf8_to_path(*output),
                                             k, scaling, options);
        std::cout << pca_done_message(out) << "\n" << std::flush;
        // The message was flushed just before, so a failed write to standard output is already
        // visible here.
        return std::cout ? kExitOk : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(profile);
        return kExitFailure;
    }
}

int reconstruct(const std::vector<std::string>& args) {
    std::optional<std::string> model_dir, pcs, out, stray;
    bool no_mean = false;
    const bool help = read_options_and_file(args, {{"--model-dir", &model_dir}, {"--pcs", &pcs}, {"--out", &out}}, stray,
                                            [&](std::size_t& i) { return args[i] == "--no-mean" && (no_mean = true); });
    if (help) {
        std::cout << kPcaUsage;
        return kExitOk;
    }
    if (stray) throw UsageProblem{"unexpected argument '" + *stray + "'"};
    if (!model_dir) throw UsageProblem{"--model-dir DIR is required"};
    if (!pcs) throw UsageProblem{"--pcs LIST is required"};
    if (!out) throw UsageProblem{"--out DIR is required"};
    // An empty argument still counts as given and passes the presence check above, so it is
    // refused separately.
    if (model_dir->empty()) throw UsageProblem{"--model-dir needs a folder"};

    try {
        // Trimmed once and used for both the calculation and the closing message, so the two refer
        // to the same list.
        const std::string list(profile::trim_blanks(*pcs));
        // The option is worded negatively and the argument positively, so a call without --no-mean
        // passes true and keeps the mean spectrum. The result is the count that the closing
        // message reports.
        const std::size_t used = run_reconstruction(list, utf8_to_path(*out), utf8_to_path(*model_dir), true, !no_mean);
        std::cout << reconstruction_done_message(list, utf8_to_path(*out), used) << "\n" << std::flush;
        return std::cout ? kExitOk : kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace

// UsageProblem is the one type caught here, because run and reconstruct deal with the errors of
// their work themselves. No word at all is refused first, since front() on an empty vector is
// undefined.
int cmd_pca(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("run or reconstruct is required");
    const std::string& what = args.front();
    if (what == "--help" || what == "-h") {
        std::cout << kPcaUsage;
        return kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (what == "run") return run(rest);
        if (what == "reconstruct") return reconstruct(rest);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }
    // Reached when the first word matched neither subcommand, as both branches above return.
    return usage_error("unknown subcommand '" + what + "' (run or reconstruct)");
}

}  // namespace varelix::cli
