// `varelix-cli baseline`: the fitted baseline of one spectrum file, printed beside the spectrum.
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/cli_profiles.h"
#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/parallel.h"
#include "core/base/platform.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"

namespace varelix::cli {

namespace {

// Built on each call from Baseline::methods(), so a method or parameter added there shows up in
// the help without an edit here.
std::string baseline_usage() {
    std::string text =
        "usage: varelix-cli baseline --method NAME [--param KEY=VALUE]... [--profile NAME] FILE\n"
        "\n"
        "Reads FILE through a loader profile, fits the baseline NAME and prints one line per\n"
        "point, no header: X, a tab, Y (both as read) a tab and the baseline. The corrected\n"
        "spectrum is Y - baseline. als and arpls penalise second differences by point index.\n"
        "\n"
        "Methods and their parameters (default):\n";
    for (const BaselineMethod& m : Baseline::methods()) {
        text += "  " + m.name + "\n";
        for (const CorrectionParam& p : m.params) {
            std::string line = "      " + p.name + " (" + num::general(p.default_value, 6) + ")";
            // Pads the name and default to 26 columns so that the help texts line up. A line of 18
            // characters grows to 26; one of 30 becomes 31, so at least one blank stays before the
            // help.
            line.resize(std::max<std::size_t>(line.size() + 1, 26), ' ');
            text += line + p.help + "\n";
        }
    }
    text +=
        "\n"
        "Options:\n"
        "  --method NAME      the method, by its name above\n"
        "  --param KEY=VALUE  one parameter, repeated for each; any number form (lam=1e5)\n"
        "  --profile NAME     the loader profile (default: the first in case-insensitive\n"
        "                     order whose file type matches FILE's extension)\n"
        "  --help             show this text\n";
    return text;
}

// The text of rows [0, n), each written by row(i, out) (at most longest_line characters, the
// end returned), in blocks of rows; `blocks` receives the pieces of the returned buffer, in row
// order. A long spectrum is formatted by the worker pool: 300,000 numbers take longer to write
// than the fit. A short one stays on this thread, where starting the pool would cost more.
std::unique_ptr<char[]> format_rows(std::size_t n, std::size_t longest_line,
                                    std::vector<std::pair<const char*, std::size_t>>& blocks,
                                    const std::function<char*(std::size_t, char*)>& row) {
    constexpr std::size_t kRowsPerBlock = 1024, kLeastBlocksForPool = 4;
    // The characters start uninitialised and blocks leave gaps between them, so only the ranges
    // recorded in `blocks` may be read. With n = 0 a single line's room is allocated and `blocks`
    // stays empty.
    std::unique_ptr<char[]> text(new char[std::max<std::size_t>(n, 1) * longest_line]);
    // Rounds up: 2500 rows give 3 blocks, the last of 452 rows, and run on one thread; 3073 rows
    // give 4 and go to the pool.
    const std::size_t count = (n + kRowsPerBlock - 1) / kRowsPerBlock;
    // Sized before the loop starts, so each block writes only its own slot and needs no lock.
    blocks.assign(count, {nullptr, 0});
    ParallelOptions options;
    options.threads = count < kLeastBlocksForPool ? 1 : 0;
    parallel_for(
        count,
        [&](std::size_t b, std::size_t) {
            // Each block starts where it would if all earlier rows had the greatest length, so its
            // place is known without waiting for them. At 80 characters a row, block 2 starts at
            // 163840. A row longer than longest_line could run into the next block.
            char* const start = text.get() + b * kRowsPerBlock * longest_line;
            char* out = start;
            for (std::size_t i = b * kRowsPerBlock; i < std::min(n, (b + 1) * kRowsPerBlock); ++i) out = row(i, out);
            blocks[b] = {start, static_cast<std::size_t>(out - start)};
        },
        options);
    return text;
}

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli baseline: " << problem << "\n\n" << baseline_usage();
    return kExitUsage;
}

}  // namespace

int cmd_baseline(const std::vector<std::string>& args) {
    // `param` only holds the latest --param value until it is split; the whole list gathers in
    // `given`.
    std::optional<std::string> method, profile, file, param;
    std::vector<std::pair<std::string, std::string>> given;
    CorrectionCall call;
    try {
        const bool help = read_options_and_file(args, {{"--method", &method}, {"--profile", &profile}}, file,
                                                [&](std::size_t& i) {
                                                    // False tells the option reader that this argument
                                                    // is not a --param, so it can treat it as something
                                                    // else.
                                                    if (!take_option(args, i, "--param", param)) return false;
                                                    given.push_back(split_param(*param));
                                                    return true;
                                                });
        if (help) {
            std::cout << baseline_usage();
            return kExitOk;
        }
        if (!method) throw UsageProblem{"--method NAME is required"};
        if (!file) throw UsageProblem{"FILE is required"};
        call = correction_params(given);
        // Checked before the file is opened, so a wrong method or parameter ends with the usage
        // text and kExitUsage, not as a failure of the work.
        Baseline::check(*method, call.values);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    } catch (const Error& e) {
        return usage_error(e.what());
    }

    // `blocks` points into `text`, so both are declared outside the try block and live until the
    // output is written.
    std::unique_ptr<char[]> text;
    std::vector<std::pair<const char*, std::size_t>> blocks;
    try {
        const auto path = utf8_to_path(*file);
        // The note about a profile chosen here goes to standard error, which keeps standard output
        // to the table alone.
        const LoadResult loaded = Loading::load_by_profile(path, profile_for_file(profile, path, std::cerr));
        const Spectrum& s = loaded.data;
        const std::vector<double> base = Baseline::compute(*method, call.values, s.x.values, s.y.values);
        const std::string_view line_end = kLineEnd;
        // Three numbers, two tabs and the line end. Another column or separator in the lambda
        // below needs its room added here, as format_rows does not check the bound.
        const std::size_t longest_line = 3 * num::kMaxNumberChars + 2 + line_end.size();
        // May run on several threads at once, so it only reads the spectrum and the baseline and
        // writes through `out`.
        text = format_rows(s.size(), longest_line, blocks, [&](std::size_t i, char* out) {
            out = num::write_column_cell(out, s.x[i], s.x.is_integer);
            *out++ = '\t';
            out = num::write_column_cell(out, s.y[i], s.y.is_integer);
            *out++ = '\t';
            out = num::write_shortest(out, base[i]);
            return std::copy(line_end.begin(), line_end.end(), out);
        });
    } catch (const std::exception& e) {
        // Formatting ends before the first write, so a failure leaves standard output empty. The
        // hint adds text only for a given profile name that is unknown but close to a known one.
        std::cerr << e.what() << "\n" << profile_hint(profile);
        return kExitFailure;
    }
    for (const auto& [start, length] : blocks) std::cout.write(start, static_cast<std::streamsize>(length));
    // Flushing first lets a write error, such as a full disk, show in the stream state that picks
    // the exit status.
    std::cout << std::flush;
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
