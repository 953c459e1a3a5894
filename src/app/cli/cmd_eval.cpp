// `varelix-cli eval`: a model file evaluated with its stored values on a grid of x.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/commands.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/model/component.h"
#include "core/model/model_file.h"

namespace varelix::cli {

namespace {

constexpr const char* kEvalUsage =
    "usage: varelix-cli eval --model MODEL.json (--x START:STOP:N | --x-file FILE)\n"
    "\n"
    "Evaluates the model file MODEL.json (as written by Model > Save Model) with the\n"
    "Components' stored parameter values (a missing parameter counts as 0) and prints\n"
    "a tab-separated table: a header line \"x\", \"composite\" and one column per\n"
    "Component (its label, or its shape name), then one line per x value.\n"
    "\n"
    "Options:\n"
    "  --model FILE           the model file\n"
    "  --x START:STOP:N       N evenly spaced points from START to STOP, both included\n"
    "  --x-file FILE          x values from FILE, one number per line (blank lines ignored)\n"
    "  --help                 show this text\n";

// Enough for any grid worth printing; beyond it a typo would only exhaust memory.
constexpr std::int64_t kMaxPoints = 100000000;

int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli eval: " << problem << "\n\n" << kEvalUsage;
    return kExitUsage;
}

// Returns a view into the caller's text, so that text must outlive the result. A text of blanks
// only gives an empty view.
std::string_view trim(std::string_view s) {
    // Including '\r' lets files with Windows line ends be read, since read_x_file splits at '\n'
    // alone.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// START:STOP:N -> the points of numpy.linspace(START, STOP, N): i*step + START, the last one
// STOP exactly. nullopt (with `problem` set) when the text is not of that form.
std::optional<std::vector<double>> parse_grid(std::string_view grid_text, std::string& problem) {
    const std::size_t a = grid_text.find(':');
    // Without a first colon the second search is skipped and b is npos too, so one test below
    // covers both cases. Exactly two colons pass: "0:10:5" gives a = 1 and b = 4, while "0:10" and
    // "0:10:5:1" are refused.
    const std::size_t b = a == std::string_view::npos ? a : grid_text.find(':', a + 1);
    if (b == std::string_view::npos || grid_text.find(':', b + 1) != std::string_view::npos) {
        problem = "--x needs START:STOP:N, got '" + std::string(grid_text) + "'";
        return std::nullopt;
    }
    const std::optional<double> start = num::parse_double(grid_text.substr(0, a));
    const std::optional<double> stop = num::parse_double(grid_text.substr(a + 1, b - a - 1));
    if (!start || !stop || !std::isfinite(*start) || !std::isfinite(*stop)) {
        problem = "--x: START and STOP must be finite numbers, got '" + std::string(grid_text) + "'";
        return std::nullopt;
    }
    // Trimmed because std::from_chars does not skip blanks; "0:10: 5" is accepted this way.
    const std::string_view count_text = trim(grid_text.substr(b + 1));
    std::int64_t n = -1;
    const auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), n);
    // The whole text must be consumed: "5.5" stops at the dot and is refused, as is a number too
    // large for 64 bits. Empty text fails as well.
    if (ec != std::errc() || end != count_text.data() + count_text.size() || n < 0 ||
        n > kMaxPoints) {
        problem = "--x: N must be a whole number from 0 to " + std::to_string(kMaxPoints) +
                  ", got '" + std::string(count_text) + "'";
        return std::nullopt;
    }
    // N = 0 leaves this empty, and the command then prints the header line alone.
    std::vector<double> x(static_cast<std::size_t>(n));
    // Handled apart because the step below divides by n - 1; the single point is START and STOP
    // has no effect.
    if (n == 1) x[0] = *start;
    if (n > 1) {
        // 0:10:5 gives a step of 2.5 and the points 0, 2.5, 5, 7.5, 10. With START above STOP the
        // step is negative and the grid descends.
        const double step = (*stop - *start) / static_cast<double>(n - 1);
        for (std::int64_t i = 0; i < n; ++i) x[i] = static_cast<double>(i) * step + *start;
        // Rounding in the multiplication could leave the last point slightly off STOP, so it is
        // set directly.
        x.back() = *stop;
    }
    return x;
}

// One number per line; blank lines are skipped. Throws varelix::Error naming the bad line.
std::vector<double> read_x_file(const std::string& file) {
    // The views below point into this string, so it has to live as long as the loop.
    const std::string bytes = read_file_bytes(utf8_to_path(file));
    std::string_view text = bytes;
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first number and make it
    // unreadable.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<double> x;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        // A last line without '\n' takes all the remaining text, which empties the view and ends
        // the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before blank lines are skipped, so the number in an error message matches what
        // an editor shows.
        ++line_no;
        if (line.empty()) continue;
        const std::optional<double> v = num::parse_double(line);
        if (!v)
            throw Error(file + ": line " + std::to_string(line_no) + " is not a number: '" +
                        std::string(line) + "'");
        x.push_back(*v);
    }
    return x;
}

// A header cell: a tab or line break in a label would break the table, so they become spaces.
std::string header_cell(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

// Walks the arguments itself. Mistakes in the call, including a malformed grid, return kExitUsage;
// a model or x file that cannot be read returns kExitFailure.
int cmd_eval(const std::vector<std::string>& args) {
    std::optional<std::string> model_path, grid, x_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kEvalUsage;
            return kExitOk;
        }
        std::optional<std::string>* target = nullptr;
        std::string name;
        for (auto [opt, slot] : {std::pair{"--model", &model_path}, std::pair{"--x", &grid},
                                 std::pair{"--x-file", &x_file}}) {
            const std::string o = opt;
            // Names are compared whole or up to "=", so --x-file is not mistaken for --x.
            if (a == o) {
                // The next argument is taken whatever it starts with, so "--x -5:5:11" works with
                // its leading minus.
                if (i + 1 >= args.size()) return usage_error(o + " needs a value");
                target = slot;
                name = o;
                *slot = args[++i];
            } else if (a.rfind(o + "=", 0) == 0) {
                target = slot;
                name = o;
                *slot = a.substr(o.size() + 1);
            }
            if (target) break;
        }
        if (!target) {
            // A lone "-" is not treated as an option and gets the second message.
            if (a.size() > 1 && a[0] == '-') return usage_error("unknown option '" + a + "'");
            return usage_error("unexpected argument '" + a + "'");
        }
    }
    if (!model_path) return usage_error("--model FILE is required");
    if (grid && x_file) return usage_error("give either --x or --x-file, not both");
    if (!grid && !x_file) return usage_error("--x START:STOP:N or --x-file FILE is required");

    std::vector<double> x;
    // Parsed before the model is loaded, so a mistake in the grid is reported with the usage text
    // even if the model file is bad too.
    if (grid) {
        std::string problem;
        std::optional<std::vector<double>> points = parse_grid(*grid, problem);
        if (!points) return usage_error(problem);
        x = std::move(*points);
    }

    std::vector<Component> model;
    try {
        model = load_model_file(utf8_to_path(*model_path));
    } catch (const std::exception& e) {
        std::cerr << "Could not load model:\n" << e.what() << "\n";
        return kExitFailure;
    }
    try {
        if (x_file) x = read_x_file(*x_file);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }

    std::vector<std::vector<double>> columns;
    columns.reserve(model.size());
    // Starts at zero and is summed in the model's order, so a model without components prints a
    // composite of 0.
    std::vector<double> composite(x.size(), 0.0);
    for (const Component& c : model) {
        columns.push_back(evaluate_component(c, x));
        // Relies on evaluate_component returning one value per x; the row loop below indexes the
        // columns the same way.
        for (std::size_t i = 0; i < x.size(); ++i) composite[i] += columns.back()[i];
    }

    std::string out = "x\tcomposite";
    for (const Component& c : model) out += "\t" + header_cell(c.display_label());
    out += '\n';
    // Room for about 20 characters per cell, only to avoid regrowth: 1000 points and 3 components
    // reserve about 100,000. Longer numbers still fit, as the string grows.
    out.reserve(out.size() + x.size() * (model.size() + 2) * 20);
    for (std::size_t i = 0; i < x.size(); ++i) {
        out += num::shortest(x[i]);
        out += '\t';
        out += num::shortest(composite[i]);
        for (const std::vector<double>& col : columns) {
            out += '\t';
            out += num::shortest(col[i]);
        }
        out += '\n';
    }
    // The table is written in one piece after all values are computed, and flushed so that the
    // status tells whether it was really written.
    std::cout << out << std::flush;
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli
