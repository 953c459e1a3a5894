// `varelix-cli cluster` and `varelix-cli scatter`: the spreadsheet plot window's clustering and
// scatter plot for the first sheet of a workbook, without opening a window.
#include <cmath>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_outputs.h"
#include "app/cli/commands.h"
#include "core/analysis/clustering.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/spreadsheet.h"
#include "core/report/table_writers.h"

namespace varelix::cli {

namespace {

// Joins the names with ", " and is shared by the help and the unknown-algorithm message, so both
// show the same list.
std::string algorithm_list() {
    std::string out;
    for (const auto& a : cluster_algorithms()) out += (out.empty() ? "" : ", ") + a.name;
    return out;
}

// Assembled at run time because the names, templates and parameters come from
// cluster_algorithms(); an algorithm added there appears here by itself.
std::string cluster_usage() {
    std::string u =
        "usage: varelix-cli cluster --algorithm NAME [--params TEXT] --x COLUMN --y COLUMN\n"
        "                           BOOK.xlsx --out TABLE\n"
        "\n"
        "Clusters the rows of the first sheet of BOOK (.xlsx or .xls) by the columns COLUMN of\n"
        "--x and --y, standardised, as the spreadsheet plot window's \"Clustering\" does, and\n"
        "writes the sheet's columns with the column cluster_id added: as a workbook when TABLE\n"
        "ends in .xlsx (as \"Save clustering\" writes it), else as CSV with a header line.\n"
        "Rows without two numbers get no label. Prints the number of rows of each cluster.\n"
        "\n"
        "Options:\n"
        "  --algorithm NAME   " + algorithm_list() + " (any case)\n"
        "  --params TEXT      parameters as in the window's \"Clustering input:\" field, such as\n"
        "                     \"n_clusters=4; linkage=ward\" or \"0.5, 3\"; default: the\n"
        "                     algorithm's template\n"
        "  --x COLUMN, --y COLUMN   the column names, as the header row gives them\n"
        "  --out TABLE        the result table (.xlsx or CSV)\n"
        "  --help             show this text\n"
        "\n"
        "Algorithms, templates and parameters:\n";
    for (const auto& a : cluster_algorithms()) {
        u += "  " + a.name + "  (template \"" + a.template_text + "\")\n";
        for (const auto& p : a.params)
            u += "      " + p.name + (p.positional.empty() ? "" : " (" + p.positional + ")") + ": " + p.meaning + "\n";
    }
    return u;
}

constexpr const char* kScatterUsage =
    "usage: varelix-cli scatter --x COLUMN --y COLUMN [--color COLUMN] [--colormap NAME]\n"
    "                           [--xlabel TEXT] [--ylabel TEXT] [--title TEXT] [--clabel TEXT]\n"
    "                           BOOK.xlsx --out IMAGE\n"
    "\n"
    "Draws the spreadsheet plot window's scatter of the first sheet of BOOK: COLUMN of --y\n"
    "against COLUMN of --x, coloured by the --color column through the colormap with a colour\n"
    "bar, with the grid and font sizes of plot_config.json, and writes it to IMAGE (.png at\n"
    "100 dpi, .pdf or .svg), cropped to the drawn content. Rows without a number in X or Y are\n"
    "not drawn.\n"
    "\n"
    "Options:\n"
    "  --x COLUMN, --y COLUMN   the column names, as the header row gives them\n"
    "  --color COLUMN     colour the points by this column\n"
    "  --colormap NAME    a colormap name (default viridis)\n"
    "  --xlabel, --ylabel, --title, --clabel TEXT   as the window's label fields (default:\n"
    "                     the column names; no title)\n"
    "  --out IMAGE        the image file (.png, .pdf or .svg)\n"
    "  --help             show this text\n";

// Serves both commands in this file, which is why the command name and its usage text are passed
// in.
int usage_error(const char* command, const std::string& usage, const std::string& problem) {
    std::cerr << "varelix-cli " << command << ": " << problem << "\n\n" << usage;
    return kExitUsage;
}

}  // namespace

// Checks the call first, then reads the sheet, clusters it, saves the table and last prints the
// counts. A summary on standard output therefore means that the table was already written.
int cmd_cluster(const std::vector<std::string>& args) {
    std::optional<std::string> algorithm, params, x, y, out, file;
    // Set inside the first try block and used in the second. It cannot be null there, since an
    // unknown name throws and returns first.
    const ClusterAlgorithm* algo = nullptr;
    try {
        const bool help = read_options_and_file(
            args, {{"--algorithm", &algorithm}, {"--params", &params}, {"--x", &x}, {"--y", &y}, {"--out", &out}}, file);
        if (help) {
            std::cout << cluster_usage();
            return kExitOk;
        }
        if (!algorithm) throw UsageProblem{"--algorithm NAME is required"};
        if (!x || !y) throw UsageProblem{"--x COLUMN and --y COLUMN are required"};
        if (!file) throw UsageProblem{"BOOK is required"};
        if (!out) throw UsageProblem{"--out TABLE is required"};
        algo = find_cluster_algorithm(*algorithm);
        // Lists the valid names in the problem line itself, so they are seen without searching the
        // long usage text below it.
        if (!algo) throw UsageProblem{"unknown algorithm '" + *algorithm + "'. Available: " + algorithm_list()};
        check_table_path("--out", *out);
        // There is only one output, so the input workbook is the one path it could clash with.
        check_distinct_outputs({{"--out", &out}}, {*file});
    } catch (const UsageProblem& e) {
        return usage_error("cluster", cluster_usage(), e.problem);
    }

    try {
        // Runs before the workbook is read, so an unusable output folder is reported without first
        // spending time on clustering. It ends as a failure, not as a usage error.
        check_output_folders({{"--out", &out}});
        const Table df = read_spreadsheet(utf8_to_path(*file));
        // The template applies only when --params is absent; an empty text given by the user is
        // passed on as it is. The name comes from the algorithm's entry, so the letter case typed
        // does not matter from here on.
        const Table result = run_clustering(df, *x, *y, algo->name, params ? *params : algo->template_text, true);
        // Only .xlsx selects the workbook writer; every other name that passed the check above is
        // written as CSV.
        if (has_extension(*out, ".xlsx")) write_table_xlsx(utf8_to_path(*out), result);
        else write_table_csv(utf8_to_path(*out), result);
        // Ordered by label, so noise (-1) is printed before cluster 0. Labels 0, 0, 1, -1 and NaN
        // print as Noise 1, Cluster 0 with 2, Cluster 1 with 1 and Unclustered 1.
        std::map<double, std::size_t> counts;
        std::size_t unlabelled = 0;
        for (double v : result.find("cluster_id")->values) {
            // NaN marks a row without a label and must stay out of the map: it compares false with
            // everything, which breaks the ordering std::map relies on.
            if (std::isnan(v)) ++unlabelled;
            else ++counts[v];
        }
        for (const auto& [id, n] : counts)
            std::cout << (id == -1.0 ? std::string("Noise (-1)") : "Cluster " + num::integer(static_cast<std::int64_t>(id)))
                      << ": " << n << " rows\n";
        // Printed only when such rows exist, so a fully labelled sheet gets no zero line.
        if (unlabelled) std::cout << "Unclustered: " << unlabelled << " rows\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

// Follows the same two stages as cmd_cluster: mistakes in the call return kExitUsage with the
// help, while problems with the folder, the workbook or the drawing return kExitFailure.
int cmd_scatter(const std::vector<std::string>& args) {
    // Options that were not given stay unset instead of becoming empty strings, so save_scatter
    // can tell a missing label from one set to blank.
    std::optional<std::string> x, y, color, colormap, xlabel, ylabel, title, clabel, out, file;
    try {
        const bool help = read_options_and_file(args,
                                                {{"--x", &x}, {"--y", &y}, {"--color", &color}, {"--colormap", &colormap},
                                                 {"--xlabel", &xlabel}, {"--ylabel", &ylabel}, {"--title", &title},
                                                 {"--clabel", &clabel}, {"--out", &out}},
                                                file);
        if (help) {
            std::cout << kScatterUsage;
            return kExitOk;
        }
        if (!x || !y) throw UsageProblem{"--x COLUMN and --y COLUMN are required"};
        if (!file) throw UsageProblem{"BOOK is required"};
        if (!out) throw UsageProblem{"--out IMAGE is required"};
        // The suffix is checked before any file is touched, so a wrong one counts as a mistake in
        // the call.
        if (!is_figure_path(*out))
            throw UsageProblem{"--out needs a file name ending in .png, .pdf or .svg, got '" + *out + "'"};
        check_distinct_outputs({{"--out", &out}}, {*file});
    } catch (const UsageProblem& e) {
        return usage_error("scatter", kScatterUsage, e.problem);
    }

    try {
        // Done before reading and drawing, so that a missing folder is found early.
        check_output_folders({{"--out", &out}});
        const Table df = read_spreadsheet(utf8_to_path(*file));
        // The fields are filled by position and most have the same type, so swapping two of them
        // would still compile; keep this order equal to that of ScatterCall. Only x and y are
        // unwrapped, having been checked above.
        save_scatter(*out, df, ScatterCall{*x, *y, color, colormap, xlabel, ylabel, title, clabel});
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace varelix::cli
