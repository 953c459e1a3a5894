// `varelix-cli plot`: the main window's figure for a spectrum file (with a model and a compare
// spectrum when given), written as an image without opening a window.
#include <algorithm>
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
#include "core/data/spectrum.h"
#include "core/io/loading.h"
#include "core/model/component.h"
#include "core/model/model_file.h"

namespace varelix::cli {

namespace {

// Loads a spectrum, and a model and a second spectrum when given, and draws them into one image
// file. The command line is checked completely, including the pixel count of the image, before the
// first file is loaded, so a wrong call ends early with the usage text. After that, errors are
// printed and give the failure status. The figure receives pointers to the loaded data, which
// therefore has to stay in place until the image is saved.
constexpr const char* kPlotUsage =
    "usage: varelix-cli plot [--profile NAME] FILE [--model MODEL.json] [--compare FILE2]\n"
    "                        --out IMAGE [--dpi N] [--size WxH]\n"
    "\n"
    "Draws the figure the main window shows for FILE, read through the loader profile\n"
    "NAME, with the labels, colours and switches of plot_config.json, and writes it to\n"
    "IMAGE in the form its extension names: .png, .pdf or .svg, cropped to the drawn\n"
    "content.\n"
    "\n"
    "Options:\n"
    "  --profile NAME     the loader profile that reads FILE and FILE2 (default: for\n"
    "                     each file the first in case-insensitive order whose file\n"
    "                     type matches its extension)\n"
    "  --model FILE       a model file: its Components, their sum and the residual are\n"
    "                     drawn with their stored values\n"
    "  --compare FILE2    a second spectrum drawn beside FILE, as Compare spectrum does\n"
    "  --out IMAGE        the image file (.png, .pdf or .svg)\n"
    "  --dpi N            dots per inch of a PNG (default 300)\n"
    "  --size WxH         the figure's size in inches (default 6x4, taller or wider\n"
    "                     when the legend needs it to fit inside the plot)\n"
    "  --help             show this text\n";

constexpr double kDefaultDpi = 300.0;
// A PNG beyond this would take gigabytes to render; nobody asks for it on purpose.
constexpr double kMaxPixels = 100e6;
// Limits a side given with --size and also how far the figure may grow for its legend.
constexpr double kMaxInches = 100.0;

// Options as given, still text. Whether size is present matters after parsing too: a given size is
// kept, while the default one may grow to fit the legend.
struct Call {
    std::optional<std::string> profile, model, compare, out, dpi, size, file;
    bool help = false;
};

Call parse_call(const std::vector<std::string>& args) {
    Call c;
    c.help = read_options_and_file(args,
                                   {{"--profile", &c.profile}, {"--model", &c.model}, {"--compare", &c.compare},
                                    {"--out", &c.out}, {"--dpi", &c.dpi}, {"--size", &c.size}},
                                   c.file);
    if (c.help) return c;
    if (!c.file) throw UsageProblem{"FILE is required"};
    if (!c.out) throw UsageProblem{"--out IMAGE is required"};
    if (!is_figure_path(*c.out))
        throw UsageProblem{"--out needs a file name ending in .png, .pdf or .svg, got '" + *c.out + "'"};
    std::vector<std::string> inputs = {*c.file};
    if (c.compare) inputs.push_back(*c.compare);
    if (c.model) inputs.push_back(*c.model);
    // The spectra and the model are passed along so that the image cannot be aimed at a file this
    // call reads.
    check_distinct_outputs({{"--out", &c.out}}, inputs);
    return c;
}

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli plot: " << problem << "\n\n" << kPlotUsage;
    return kExitUsage;
}

// "WxH" in inches, both above 0 and at most kMaxInches.
std::pair<double, double> parse_size(const std::string& text) {
    // Splits at the first x of either case: "6x4" gives the width "6" and the height "4". Anything
    // after a second x stays in the height text.
    const std::size_t x = text.find_first_of("xX");
    const std::string problem = "--size needs WIDTHxHEIGHT in inches (such as 6x4), got '" + text + "'";
    if (x == std::string::npos) throw UsageProblem{problem};
    double w = 0, h = 0;
    // finite_number sees just one half of the text, so its error is replaced by one that quotes
    // the whole argument and shows the expected form.
    try {
        w = finite_number("--size", text.substr(0, x));
        h = finite_number("--size", text.substr(x + 1));
    } catch (const UsageProblem&) {
        throw UsageProblem{problem};
    }
    // Written as !(w > 0) rather than w <= 0, a form that would also refuse a NaN.
    if (!(w > 0) || !(h > 0) || w > kMaxInches || h > kMaxInches)
        throw UsageProblem{"--size: each side must be above 0 and at most " + std::to_string(int(kMaxInches)) +
                           " inches, got '" + text + "'"};
    return {w, h};
}

}  // namespace

int cmd_plot(const std::vector<std::string>& args) {
    Call call;
    double dpi = kDefaultDpi;
    std::pair<double, double> size{kFigureWidthInches, kFigureHeightInches};
    try {
        call = parse_call(args);
        if (call.help) {
            std::cout << kPlotUsage;
            return kExitOk;
        }
        if (call.size) size = parse_size(*call.size);
        if (call.dpi) {
            dpi = finite_number("--dpi", *call.dpi);
            if (!(dpi > 0)) throw UsageProblem{"--dpi must be above 0, got '" + *call.dpi + "'"};
        }
        // Applies to the default size too, so a high --dpi alone can exceed it: 6x4 inches at 2100
        // dpi is 12600 x 8400, about 106 million pixels, and is refused, while 300 dpi gives 1800
        // x 1200.
        if (size.first * dpi * size.second * dpi > kMaxPixels)
            throw UsageProblem{"the image would have more than 100 million pixels; lower --dpi or --size"};
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    }

    try {
        check_output_folders({{"--out", &call.out}});
        const auto path = utf8_to_path(*call.file);
        const LoadResult main = Loading::load_by_profile(path, profile_for_file(call.profile, path, std::cerr));
        if (main.data.empty()) throw Error("The spectrum file holds no data point: " + *call.file);
        // Lives outside the if block below because the figure inputs point into it until the image
        // is saved.
        std::optional<LoadResult> compare;
        if (call.compare) {
            const auto compare_path = utf8_to_path(*call.compare);
            // The profile is chosen anew for this file, so without --profile two files with
            // different extensions can be read through different profiles.
            compare = Loading::load_by_profile(compare_path, profile_for_file(call.profile, compare_path, std::cerr));
        }
        // Stays empty without --model; the inputs point at it either way.
        std::vector<Component> components;
        if (call.model) components = load_model_file(utf8_to_path(*call.model));

        FigureInputs inputs;
        inputs.display = &main.data;
        inputs.filename = main.base_name;
        inputs.components = &components;
        if (compare) {
            inputs.compare = &compare->data;
            inputs.compare_filename = compare->base_name;
        }
        MainFigureWriter figure(size.first, size.second);
        // Only the default size may grow. At 300 dpi the limit is 10000 / 300, about 33.3 inches a
        // side, and a square of that size just reaches 100 million pixels. At 50 dpi the quotient
        // is 200, so kMaxInches holds it at 100.
        if (!call.size) {
            // Grown no further than the pixel limit allows at this resolution.
            figure.grow_to_fit_legend(inputs, std::min(kMaxInches, std::sqrt(kMaxPixels) / dpi));
        } else if (!figure.legend_fits(inputs)) {
            // A size the user chose is kept. This is a hint and not an error: the image is still
            // saved and the exit status stays success.
            std::cerr << "The legend does not fit inside the plot at " << *call.size
                      << " inches; a larger --size, or none, makes room for it.\n";
        }
        figure.save(*call.out, dpi, inputs);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(call.profile);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace varelix::cli
