// `varelix-cli baseline`: the fitted baseline of one spectrum file, printed beside the spectrum.
#include <algorithm>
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
#include "core/base/platform.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"

namespace varelix::cli {

namespace {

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

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli baseline: " << problem << "\n\n" << baseline_usage();
    return kExitUsage;
}

}  // namespace

int cmd_baseline(const std::vector<std::string>& args) {
    std::optional<std::string> method, profile, file, param;
    std::vector<std::pair<std::string, std::string>> given;
    CorrectionCall call;
    try {
        const bool help = read_options_and_file(args, {{"--method", &method}, {"--profile", &profile}}, file,
                                                [&](std::size_t& i) {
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
        Baseline::check(*method, call.values);
    } catch (const UsageProblem& e) {
        return usage_error(e.problem);
    } catch (const Error& e) {
        return usage_error(e.what());
    }

    // One buffer written at once: 300,000 numbers as separate strings cost more than the fit.
    std::unique_ptr<char[]> text;
    std::size_t length = 0;
    try {
        const auto path = utf8_to_path(*file);
        const LoadResult loaded = Loading::load_by_profile(path, profile_for_file(profile, path, std::cerr));
        const Spectrum& s = loaded.data;
        const std::vector<double> base = Baseline::compute(*method, call.values, s.x.values, s.y.values);
        const std::string_view line_end = kLineEnd;
        text.reset(new char[s.size() * (3 * num::kMaxNumberChars + 2 + line_end.size())]);
        char* out = text.get();
        for (std::size_t i = 0; i < s.size(); ++i) {
            out = num::write_column_cell(out, s.x[i], s.x.is_integer);
            *out++ = '\t';
            out = num::write_column_cell(out, s.y[i], s.y.is_integer);
            *out++ = '\t';
            out = num::write_shortest(out, base[i]);
            out = std::copy(line_end.begin(), line_end.end(), out);
        }
        length = static_cast<std::size_t>(out - text.get());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << profile_hint(profile);
        return kExitFailure;
    }
    std::cout.write(text.get(), static_cast<std::streamsize>(length)) << std::flush;
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
